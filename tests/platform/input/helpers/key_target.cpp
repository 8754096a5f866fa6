// A second process with a focused edit in the foreground: it tells the test its window, types
// the keys it gets, and on Return sends its text back (WM_COPYDATA) and ends.
#include <cstdlib>
#include <string>

#include "../KeyTarget.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    kivo::test::KeyTarget t;
    PostMessageA(parent, WM_APP, 0, reinterpret_cast<LPARAM>(t.top));
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        if (m.message == WM_CHAR && m.wParam == '\r' && m.hwnd == t.edit) {
            COPYDATASTRUCT cds{1, static_cast<DWORD>(t.text.size()), t.text.data()};
            SendMessageA(parent, WM_COPYDATA, reinterpret_cast<WPARAM>(t.top),
                         reinterpret_cast<LPARAM>(&cds));
            break;
        }
    }
    return 0;
}
