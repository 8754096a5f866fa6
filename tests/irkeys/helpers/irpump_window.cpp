// Stands in for the older IR program: a window "IRPUMPCLS" that writes a mark file and ends on WM_DESTROY.
#include <cstdio>

#include "win/message.h"
#include "win/window.h"

namespace {
const char* gMark = nullptr;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DESTROY) {
        if (FILE* f = std::fopen(gMark, "w")) {
            std::fputs("destroyed", f);
            std::fclose(f);
        }
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gMark = argv[1];
    WNDCLASSA c{};
    c.lpfnWndProc = proc;
    c.lpszClassName = "IRPUMPCLS";
    RegisterClassA(&c);
    if (!CreateWindowExA(0, "IRPUMPCLS", "IRPUMPCLS", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr))
        return 3;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
