// The bridge library's exports and entry point.
#include "Bridge.h"
#include "win/module.h"

namespace {
// Keeps one API object and one stream for the process and lends out pointers to them, null before
// _initDll() and after _closeDll(). Detaching the library also closes, which does nothing after an
// earlier close.
kivo::usbbridge::DoApiInterface* g_api = nullptr;
kivo::usbbridge::CUSBStream* g_stream = nullptr;
}  // namespace

#define USBBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

USBBRIDGE_EXPORT void _initDll() {
    if (g_api) return;
    g_api = new kivo::usbbridge::DoApiInterface();
    g_stream = new kivo::usbbridge::CUSBStream(&g_api->usb(), g_api);
}

USBBRIDGE_EXPORT void _closeDll() {
    // The stream goes first because it holds raw pointers into the API object.
    delete g_stream;
    g_stream = nullptr;
    delete g_api;
    g_api = nullptr;
}

USBBRIDGE_EXPORT IApiInterface* _getApiInterface() {
    return g_api;
}

USBBRIDGE_EXPORT IUsbStream* _getUsbStream() {
    return g_stream;
}

USBBRIDGE_EXPORT I2C_Interface* _getI2CTool() {
    return g_api ? g_api->tool() : nullptr;
}

USBBRIDGE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_api = nullptr;
        g_stream = nullptr;
    } else if (reason == DLL_PROCESS_DETACH) {
        _closeDll();
    }
    return TRUE;
}
