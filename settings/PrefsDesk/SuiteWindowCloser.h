// The settings program's start: a running viewer or factory test program is asked to close first.
#pragma once

#include <functional>

inline constexpr unsigned SUITE_CLOSE_POLL_MS = 500;
inline constexpr int SUITE_CLOSE_POLLS = 21;
inline constexpr const char* VIEWER_STILL_RUNNING_TEXT =
    "The viewer or the test program is still running. Close it before you change the settings, "
    "or it may overwrite them when it closes.";

// Posts WM_CLOSE to the suite's window, when one runs, and waits at most about 11.5 s for it to go.
// True when no suite window is left; otherwise the user is told so in a box.
// The sleeps go through `sleep` (the platform's Sleep unless a test passes its own).
bool closeRunningSuiteWindow(const std::function<void(unsigned)>& sleep = {});
