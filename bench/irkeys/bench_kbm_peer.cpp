// The benchmark's other process: a foreground window whose focused child posts back each key-down's time.
#include <time.h>

#include <cstdlib>

#include "win/keyboard.h"
#include "win/message.h"
#include "win/window.h"

namespace {
// Window of the benchmark process, parsed from argv[1] before any window exists here, so proc can
// post to it from the first message on.
HWND gBench = nullptr;
HWND gEdit = nullptr;

// Both windows share this procedure, so the handle test limits timing to the child. gEdit is still
// null while the windows are being created, and those messages fall through to the default.
LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (h == gEdit && msg == WM_KEYDOWN) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Nanoseconds in one 64-bit value: 2 s and 5 ns give 2000000005. CLOCK_MONOTONIC is
        // system-wide, so the other process can subtract its own reading.
        PostMessageA(gBench, WM_APP, w, static_cast<LPARAM>(ts.tv_sec * 1000000000LL + ts.tv_nsec));
        return 0;
    }
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gBench = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    WNDCLASSA c{};
    c.lpfnWndProc = proc;
    c.lpszClassName = "KbmBenchPeer";
    RegisterClassA(&c);
    HWND top = CreateWindowExA(0, "KbmBenchPeer", "Bench Peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               100, nullptr, nullptr, nullptr, nullptr);
    gEdit = CreateWindowExA(0, "KbmBenchPeer", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, top, nullptr,
                            nullptr, nullptr);
    SendMessageA(gEdit, WM_SETFOCUS, 0, 0);
    SetForegroundWindow(top);
    // Sent last, once the child has its focus message and the window was asked to the foreground,
    // so its arrival tells the benchmark that the setup calls are done.
    PostMessageA(gBench, WM_APP + 1, 0, reinterpret_cast<LPARAM>(top));
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
