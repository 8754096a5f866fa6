// The benchmarks' other process: bench_kbm_peer's focused window reports each key-down's time back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "win/message.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/window.h"

class BenchPeer {
  public:
    // Starts the peer with a window of this thread for its reports; false when it did not start.
    bool start(const char* program) {
        WNDCLASSA c{};
        c.lpfnWndProc = DefWindowProcA;
        c.lpszClassName = "KbmBenchSelf";
        RegisterClassA(&c);
        self_ = CreateWindowExA(0, "KbmBenchSelf", "bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        char arg[32];
        std::snprintf(arg, sizeof arg, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(self_)));
        std::string cmd = std::string("\"") + program + "\" " + arg;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return false;
        for (MSG m; !peer_ && GetMessageA(&m, nullptr, 0, 0) > 0;)
            if (m.message == WM_APP + 1) peer_ = reinterpret_cast<HWND>(m.lParam);
        return peer_ != nullptr;
    }
    ~BenchPeer() {
        if (peer_) PostMessageA(peer_, WM_CLOSE, 0, 0);
        if (pi_.hProcess) {
            WaitForSingleObject(pi_.hProcess, 5000);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        if (self_) DestroyWindow(self_);
    }
    // Waits, handling this thread's messages, for the peer's report of a key-down: its monotonic time
    // in nanoseconds, 0 after 5 s without one.
    static int64_t waitForKeyDown(int64_t (*now)()) {
        const int64_t deadline = now() + 5000000000LL;
        for (;;) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                if (m.message == WM_APP) return static_cast<int64_t>(m.lParam);
            if (now() > deadline) return 0;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

  private:
    HWND self_ = nullptr;
    HWND peer_ = nullptr;
    PROCESS_INFORMATION pi_{};
};
