// A stand-in of the IR keystroke tool's window in a process of its own: a "#32770" window captioned
// "KeyBeam" that appends every registration it receives ("wParam lParam") to the file named by its
// argument and ends on WM_CLOSE or after two minutes.
#include <cstdio>

#include "win/message.h"
#include "win/window.h"

namespace {
const char* g_log = nullptr;
WNDPROC g_dialogProc = nullptr;

LRESULT CALLBACK toolProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 1235) {
        if (FILE* f = std::fopen(g_log, "a")) {
            std::fprintf(f, "%lu %lu\n", static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
            std::fclose(f);
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return CallWindowProcA(g_dialogProc, window, message, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = argv[1];
    HWND window = CreateWindowExA(0, "#32770", "KeyBeam", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 3;
    g_dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&toolProc)));
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    return 0;
}
