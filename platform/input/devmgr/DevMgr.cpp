// devmgr.dll's device-properties entry: there is no device manager to open, so each call is
// recorded for whoever looks (tests through kivo::input::testing::devicePropertiesCalls).
#include "win/types.h"

namespace kivo::input::detail {
void recordDeviceProperties(HWND owner, const wchar_t* command, int show);
}

extern "C" __attribute__((visibility("default"))) void WINAPI DeviceProperties_RunDLLW(HWND hwndStub,
                                                                                       HINSTANCE,
                                                                                       LPWSTR lpCmdLine,
                                                                                       int nCmdShow) {
    kivo::input::detail::recordDeviceProperties(hwndStub, lpCmdLine, nCmdShow);
}
