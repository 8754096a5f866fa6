// Closing a running viewer or test program before the settings change under it.
#include "SuiteWindowCloser.h"

#include <vcl.h>

#include "UiRegData.h"
#include "win/clock.h"

bool closeRunningSuiteWindow(const std::function<void(unsigned)>& sleepFor) {
    auto sleep = [&](unsigned ms) { sleepFor ? sleepFor(ms) : Sleep(ms); };
    HWND window = UiRegData::findSuiteMainWindow();
    if (!window) return true;
    PostMessageA(window, WM_CLOSE, 0, 0);
    sleep(SUITE_CLOSE_POLL_MS);
    for (int i = 0; i < SUITE_CLOSE_POLLS; ++i) {
        sleep(SUITE_CLOSE_POLL_MS);
        if (!UiRegData::findSuiteMainWindow()) break;
    }
    sleep(SUITE_CLOSE_POLL_MS);
    if (!UiRegData::findSuiteMainWindow()) return true;
    // A viewer that closes later saves its own properties over the new settings.
    MessageBoxA(nullptr, VIEWER_STILL_RUNNING_TEXT, "Message",
                MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
    return false;
}
