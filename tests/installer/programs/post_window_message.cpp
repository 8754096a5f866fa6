// Posts one message to another program's top-level window: post_window_message CLASS MSG WPARAM.
#include <cstdio>
#include <cstdlib>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    HWND target = FindWindowA(argv[1], nullptr);
    if (!target) return 3;
    UINT msg = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
    WPARAM w = static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 0));
    return PostMessageA(target, msg, w, 0) ? 0 : 1;
}
