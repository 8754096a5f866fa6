// Key strokes made in one process reach the focused edit of another process's foreground window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kivotest/TestEnv.h"
#include "win/keyboard.h"
#include "win/message.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

// Starts a second process with the receiver window's handle as its argument and waits for two
// messages back: WM_APP brings the other top-level window, WM_COPYDATA the text typed there.
// receiverProc stores both in these globals, and pumpUntil dispatches messages until the one it
// waits for has arrived. Keys are made only after the first message, since the target window may
// not exist before it.
HWND gTargetTop = nullptr;
std::string gTyped;
bool gGotText = false;

LRESULT CALLBACK receiverProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_APP) {
        gTargetTop = reinterpret_cast<HWND>(l);
        return 0;
    }
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
        // The sender's memory can be read only while this message is handled, so the text is
        // copied; cbData counts no terminator.
        gTyped.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        gGotText = true;
        return TRUE;
    }
    return DefWindowProcA(h, msg, w, l);
}

// Handles messages until `done` or the other process ends; false when it ended first.
template <class Done>
bool pumpUntil(HANDLE process, Done done) {
    while (!done()) {
        // With one handle, WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 that
        // messages are waiting.
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        // Asked again after the queue is drained, so a message that came just before the process
        // ended still counts.
        if (r == WAIT_OBJECT_0 && !done()) return false;
    }
    return true;
}

TEST(KeysAcrossProcesses, KeysFromOneProcessReachAnothersFocusedEdit) {
    kivo::win::testing::resetKeyboard();
    WNDCLASSA c{};
    c.lpfnWndProc = receiverProc;
    c.lpszClassName = "KivoKeyTestReceiver";
    ASSERT_TRUE(RegisterClassA(&c));
    HWND receiver = CreateWindowExA(0, "KivoKeyTestReceiver", "receiver", 0, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(receiver);

    char arg[32];
    std::snprintf(arg, sizeof arg, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(receiver)));
    std::string cmd = "\"" + kivo::test::testProgram("key_target") + "\" " + arg;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));

    ASSERT_TRUE(pumpUntil(pi.hProcess, [] { return gTargetTop != nullptr; }));
    EXPECT_EQ(GetForegroundWindow(), gTargetTop);

    // "Hi!" and Return: shifted letters and a shifted digit, decided by the other process's state.
    keybd_event(VK_SHIFT, 0, 0, 0);
    kivo::win::testing::pressKeys({'H'});
    keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    kivo::win::testing::pressKeys({'I'});
    kivo::win::testing::pressKeys({VK_LSHIFT, '1'});
    kivo::win::testing::pressKeys({VK_RETURN});

    ASSERT_TRUE(pumpUntil(pi.hProcess, [] { return gGotText; }));
    EXPECT_EQ(gTyped, "Hi!");
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);

    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // Starts as a failure, so an exit code that could not be read does not pass for 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    DestroyWindow(receiver);
}

}  // namespace
