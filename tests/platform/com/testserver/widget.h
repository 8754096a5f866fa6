// The interface and classes of the test COM server, shared by the server module and the tests.
#pragma once

#include <objbase.h>

DEFINE_GUID(IID_IKivoTestWidget, 0x3F2A9C11, 0x7D45, 0x4E8B, 0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4);
// Served by the module (registered through kivoregsvr).
DEFINE_GUID(CLSID_KivoTestWidget, 0x3F2A9C12, 0x7D45, 0x4E8B, 0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4);
// Served by the module; can be aggregated.
DEFINE_GUID(CLSID_KivoTestInner, 0x3F2A9C13, 0x7D45, 0x4E8B, 0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4);

enum : LONG { kFromModule = 1, kFromProcess = 2 };

struct IKivoTestWidget : IUnknown {
    STDMETHOD(GetValue)(LONG* value) = 0;
    STDMETHOD(SetValue)(LONG value) = 0;
    // kFromModule or kFromProcess: which implementation answered.
    STDMETHOD(Origin)(LONG* origin) = 0;
};
KIVO_INTERFACE_IID(IKivoTestWidget, IID_IKivoTestWidget)

// The registry value the server's registration hook writes under HKEY_CLASSES_ROOT.
#define KIVO_TEST_HOOK_KEY "KivoTestServer.Hook"
