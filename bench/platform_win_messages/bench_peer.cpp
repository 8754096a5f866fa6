// The other process of the message benchmark: answers each post with the latency it saw.
//
// bench_win_msg_peer <bench window, hex>: posts WM_USER+100 (its window in wParam) when ready;
// for each WM_USER+1 (lParam: CLOCK_MONOTONIC ns at posting) posts WM_USER+2 with the latency;
// answers WM_USER+3 (sent) at once.
#include <time.h>

#include <cstdlib>

#include "win/window.h"

namespace {

HWND g_bench = nullptr;

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

LRESULT CALLBACK peerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) {
        PostMessageA(g_bench, WM_USER + 2, 0, static_cast<LPARAM>(nowNs() - lParam));
        return 0;
    }
    if (msg == WM_USER + 3) return 1;  // a send: the answer is all
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_bench = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    WNDCLASSA wc{};
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = "KivoBenchPeer";
    RegisterClassA(&wc);
    HWND h =
        CreateWindowExA(0, "KivoBenchPeer", "Bench Peer", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!h || !PostMessageA(g_bench, WM_USER + 100, reinterpret_cast<WPARAM>(h), 0)) return 3;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
