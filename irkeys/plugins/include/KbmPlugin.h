// The contract of KeyBeam's receiver plug-ins: the two flavours' exports, the key-code layout, and the
// export guard that keeps a raised exception on the plug-in's side of its C interface.
//
// Calling order, per device-list build: the name export once (33 characters), the support export per
// filter or HID interface, Start (HIDStart) at once for each supported one, the key export on every
// poll while enabled, Stop (HIDStop) on disable and at the next build, then the module is unloaded.
#pragma once

#include <windows.h>

#include "com/unknown.h"
#include "win/exception.h"

// Key codes: key byte, custom code in bits 8-15, bit 31 for a repeat (key byte's own bit 7 cleared).
constexpr DWORD KBM_KEY_MASK = 0x000000FFu;
constexpr DWORD KBM_CUSTOM_MASK = 0x0000FF00u;
constexpr int KBM_CUSTOM_SHIFT = 8;
constexpr DWORD KBM_KEY_REPEAT = 0x80000000u;
// A SAA713x key whose custom code could never be read.
constexpr DWORD KBM_KEY_NO_CUSTOM = 0x01000000u;
constexpr UINT KBM_PLUGIN_NAME_CHARS = 33;

// Capture-filter plug-ins (identified by GetPluginName).
typedef BOOLEAN(WINAPI* PFN_KBM_GETPLUGINNAME)(wchar_t* buffer, UINT characters);
typedef BOOLEAN(WINAPI* PFN_KBM_ISSUPPORTED)(IUnknown* filter);
typedef BOOLEAN(WINAPI* PFN_KBM_GETSKEY)(IUnknown* filter, DWORD* key);
typedef BOOLEAN(WINAPI* PFN_KBM_CONTROL)(IUnknown* filter);  // Flush, Start, Stop

// HID plug-ins (identified by HIDGetPluginName). The context's second pointer-sized field holds the
// read handle given to HIDStart; KeyBeam closes it after HIDStop.
typedef BOOLEAN(WINAPI* PFN_KBM_HIDGETPLUGINNAME)(wchar_t* buffer, UINT characters);
typedef BOOLEAN(WINAPI* PFN_KBM_HIDISSUPPORTED)(HANDLE device);
typedef BOOLEAN(WINAPI* PFN_KBM_HIDGETSKEY)(void* context, DWORD* key);
typedef BOOLEAN(WINAPI* PFN_KBM_HIDFLUSH)(void* context);
typedef BOOLEAN(WINAPI* PFN_KBM_HIDSTART)(HANDLE readHandle, void** context);
typedef BOOLEAN(WINAPI* PFN_KBM_HIDSTOP)(void* context);

#define KBM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Runs an export's body; an exception it raises is kept for the thread (the caller raises it again)
// and the export answers FALSE.
template <class Body>
BOOLEAN KbmPluginGuard(Body&& body) {
    try {
        return body();
    } catch (const kivo::win::SoftwareException& e) {
        kivo::win::holdForThread(e);
        return FALSE;
    } catch (...) {
        return FALSE;
    }
}
