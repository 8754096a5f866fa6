// Closing a running viewer or test program before the settings change under it.
#include "SuiteWindowCloser.h"

#include <vcl.h>

#include "UiRegData.h"
#include "win/clock.h"

bool closeRunningSuiteWindow() {
    HWND window = UiRegData::findSuiteMainWindow();
    if (!window) return true;
    PostMessageA(window, WM_CLOSE, 0, 0);
    Sleep(SUITE_CLOSE_POLL_MS);
    for (int i = 0; i < SUITE_CLOSE_POLLS; ++i) {
        Sleep(SUITE_CLOSE_POLL_MS);
        if (!UiRegData::findSuiteMainWindow()) break;
    }
    Sleep(SUITE_CLOSE_POLL_MS);
    if (!UiRegData::findSuiteMainWindow()) return true;
    // A viewer that closes later saves its own properties over the new settings.
    MessageBoxA(nullptr, VIEWER_STILL_RUNNING_TEXT, "Message", MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
    return false;
}
