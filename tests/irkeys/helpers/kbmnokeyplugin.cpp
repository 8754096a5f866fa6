// A receiver plug-in for tests that fills its whole name buffer unterminated and has no GetSKey.
#include "KbmPlugin.h"

KBM_PLUGIN_EXPORT BOOLEAN WINAPI GetPluginName(wchar_t* buffer, UINT characters) {
    for (UINT i = 0; buffer && i < characters; ++i) buffer[i] = L'N';
    return TRUE;
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI IsSupported(IUnknown*) {
    return TRUE;
}
