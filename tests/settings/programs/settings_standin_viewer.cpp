// Stands in for a running viewer: its main window ("Tkel471BForm", "KivoKel471BMain") takes the
// close request and goes away only 3 s later, as a viewer saving its state would.
#include <cstdio>
#include <string>

#include "win/clock.h"
#include "win/message.h"
#include "win/window.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseDelayMs = 3000;
std::string g_log;

void report(const char* what) {
    if (FILE* f = std::fopen(g_log.c_str(), "a")) {
        std::fprintf(f, "%s %llu\n", what, static_cast<unsigned long long>(kivo::win::clockNowMs()));
        std::fclose(f);
    }
}

LRESULT CALLBACK viewerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CLOSE) {
        report("close_asked");
        SetTimer(h, kCloseTimer, kCloseDelayMs, nullptr);
        return 0;
    }
    if (m == WM_TIMER && w == kCloseTimer) {
        KillTimer(h, kCloseTimer);
        report("closed");
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = argv[1];
    WNDCLASSA wc{};
    wc.lpfnWndProc = viewerProc;
    wc.lpszClassName = "Tkel471BForm";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "Tkel471BForm", "KivoKel471BMain", WS_OVERLAPPED, 0, 0, 320, 240,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    report("shown");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
