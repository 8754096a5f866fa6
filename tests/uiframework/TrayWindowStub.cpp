// A stand-in of the tray scheduler's window in a process of its own: it appends every
// WM_SCHEDULE_TRAY_CMD it receives ("wParam lParam") to the file named by its argument and ends on
// WM_CLOSE or after two minutes.
#include <cstdio>

#include "UiMessages.h"
#include "win/clock.h"
#include "win/message.h"
#include "win/window.h"

namespace {
const char* g_log = nullptr;

LRESULT CALLBACK trayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SCHEDULE_TRAY_CMD) {
        if (FILE* f = std::fopen(g_log, "a")) {
            std::fprintf(f, "%lu %ld\n", static_cast<unsigned long>(wParam), static_cast<long>(lParam));
            std::fclose(f);
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = argv[1];
    WNDCLASSA wc{};
    wc.lpfnWndProc = trayProc;
    wc.lpszClassName = TRAY_WINDOW_CLASS;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION, 0, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr) return 3;
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    return 0;
}
