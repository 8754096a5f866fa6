// A plain window with an edit-like child for key tests: the child takes the focus, records every
// message it gets and types the characters it receives into its text.
#pragma once

#include <string>
#include <vector>

#include "win/keyboard.h"
#include "win/message.h"
#include "win/window.h"

namespace kivo::test {

struct SeenMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class KeyTarget {
  public:
    KeyTarget() {
        WNDCLASSA c{};
        c.lpfnWndProc = &KeyTarget::proc;
        c.lpszClassName = "KivoKeyTargetTop";
        RegisterClassA(&c);
        c.lpszClassName = "KivoKeyTargetEdit";
        RegisterClassA(&c);
        self() = this;
        top = CreateWindowExA(0, "KivoKeyTargetTop", "Key Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              300, 200, nullptr, nullptr, nullptr, nullptr);
        edit = CreateWindowExA(0, "KivoKeyTargetEdit", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, top,
                               nullptr, nullptr, nullptr);
        // What a focus change sends the window that takes the keys.
        SendMessageA(edit, WM_SETFOCUS, 0, 0);
        SetForegroundWindow(top);
    }
    ~KeyTarget() {
        if (IsWindow(top)) DestroyWindow(top);
        self() = nullptr;
    }

    // Handles what is queued now, as a program's loop does.
    void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    std::vector<SeenMessage> of(HWND h, UINT msg) const {
        std::vector<SeenMessage> out;
        for (const auto& s : seen)
            if (s.hwnd == h && s.msg == msg) out.push_back(s);
        return out;
    }

    HWND top = nullptr;
    HWND edit = nullptr;
    std::vector<SeenMessage> seen;
    std::string text;

  private:
    static KeyTarget*& self() {
        static KeyTarget* t = nullptr;
        return t;
    }
    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        KeyTarget* t = self();
        if (t && msg != WM_GETTEXT && msg != WM_GETTEXTLENGTH) t->seen.push_back({h, msg, w, l});
        if (t && h == t->edit && msg == WM_CHAR && w >= 0x20) {
            t->text += static_cast<char>(w);
            return 0;
        }
        return DefWindowProcA(h, msg, w, l);
    }
};

}  // namespace kivo::test
