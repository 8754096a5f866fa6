// A second process that owns a window of the suite (the tray scheduler's, the IR tool's) and posts
// one message to the running viewer as that program does:
//   viewer_window_owner LOG CLASS CAPTION MESSAGE WPARAM LPARAM
// WPARAM "self" is its own window. Every WM_SCHEDULE_TRAY_CMD it gets is appended to LOG as
// "wParam lParam". It ends on WM_CLOSE or after two minutes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UiMessages.h"
#include "win/message.h"
#include "win/window.h"

namespace {
const char* g_log = nullptr;

LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
    if (argc < 7) return 2;
    g_log = argv[1];
    WNDCLASSA wc{};
    wc.lpfnWndProc = ownerProc;
    wc.lpszClassName = argv[2];
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, argv[2], argv[3], 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 3;
    HWND viewer = FindWindowA("Tkel471BForm", "KivoKel471BMain");
    if (viewer == nullptr) return 4;
    const WPARAM w = std::string(argv[5]) == "self" ? reinterpret_cast<WPARAM>(window)
                                                    : static_cast<WPARAM>(std::strtoul(argv[5], nullptr, 0));
    PostMessageA(viewer, static_cast<UINT>(std::strtoul(argv[4], nullptr, 0)), w,
                 static_cast<LPARAM>(std::strtol(argv[6], nullptr, 0)));
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    return 0;
}
