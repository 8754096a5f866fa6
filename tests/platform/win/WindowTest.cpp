// Window classes, procedures, captions, states and lookups within one process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/input_keys.h"
#include "win/window.h"

namespace {

// Drives the window functions within one process and checks both their results and the messages
// that windows receive. The fixture registers a class whose procedure, recordingProc, appends each
// message to g_seen and then hands it to DefWindowProcA, so default behaviour still applies while
// tests compare the order of arrival. Tests create windows through make and clear g_seen when they
// want just the messages of a later step. The log is a plain global written on whichever thread
// runs the procedure, so a test using a second thread joins it before going on.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
};
std::vector<Seen> g_seen;
// Holds the parameter from the latest creation message. SetUp does not clear it, so it is
// meaningful just after a creation.
void* g_createParam = nullptr;

// Recording comes before forwarding, so messages that the default procedure sends in turn appear
// after the one that caused them. For both creation messages lParam points to a CREATESTRUCTA,
// which carries the last argument of CreateWindowExA.
LRESULT CALLBACK recordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({h, msg, wParam});
    if (msg == WM_NCCREATE || msg == WM_CREATE)
        g_createParam = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
    return DefWindowProcA(h, msg, wParam, lParam);
}

// Returning -1 from WM_CREATE refuses the window. That message is not recorded, but the others
// are, so the teardown that follows can be seen in g_seen.
LRESULT CALLBACK failingCreateProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return -1;
    return recordingProc(h, msg, wParam, lParam);
}

LRESULT CALLBACK wideProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(h, msg, wParam, lParam);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        wc.cbWndExtra = 16;
        wc.lpszClassName = "TKivoForm";
        atom_ = RegisterClassA(&wc);
        ASSERT_NE(atom_, 0);
    }
    // Tests leave windows and classes behind. Without this reset the next SetUp would try to
    // register a class name that is still taken, and its assertion would fail.
    void TearDown() override { kivo::win::testing::resetWindows(); }

    // Windows start hidden, because the default style lacks WS_VISIBLE. The parent may also be
    // HWND_MESSAGE, which makes a message-only window.
    HWND make(const char* caption, HWND parent = nullptr, DWORD style = 0, const char* cls = "TKivoForm") {
        return CreateWindowExA(0, cls, caption, style, 0, 0, 100, 50, parent, nullptr, nullptr, nullptr);
    }

    std::vector<UINT> messagesOf(HWND h) const {
        std::vector<UINT> out;
        for (const Seen& s : g_seen)
            if (s.hwnd == h) out.push_back(s.msg);
        return out;
    }

    ATOM atom_ = 0;
};

TEST_F(WindowTest, ClassRegistrationRules) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "tkivoform";  // names compare without case
    // Clears the thread's last error, so the code checked below must come from the failing call
    // and not from an earlier one.
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    HWND h = make("One");
    ASSERT_TRUE(h);
    // A class cannot go while one of its windows lives. Destroying the window lets the same call
    // succeed, and a third call then finds no class.
    EXPECT_FALSE(UnregisterClassA("TKivoForm", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(UnregisterClassA("TKivoForm", nullptr));
    EXPECT_FALSE(UnregisterClassA("TKivoForm", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

    SetLastError(0);
    EXPECT_EQ(make("Two", nullptr, 0, "NoSuchClass"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // The dialog class exists without registering it.
    HWND dialog = make("KeyBeam", nullptr, 0, "#32770");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(FindWindowA("#32770", "KeyBeam"), dialog);
}

TEST_F(WindowTest, CreationSendsNcCreateThenCreateWithTheCallersParameter) {
    int marker = 0;
    // The atom returned by RegisterClassA stands in for the class name. The address of marker is
    // what has to reach the procedure; its value does not matter.
    HWND h = CreateWindowExA(0, MAKEINTATOM(atom_), "Main Form", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             &marker);
    ASSERT_TRUE(h);
    std::vector<UINT> m = messagesOf(h);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(m[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(g_createParam, &marker);
    // DefWindowProc's WM_NCCREATE took the caption.
    char text[32];
    // The returned length leaves out the terminator: both "Main Form" and "TKivoForm" are 9
    // characters.
    EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 9);
    EXPECT_STREQ(text, "Main Form");
    EXPECT_EQ(GetClassNameA(h, text, sizeof text), 9);
    EXPECT_STREQ(text, "TKivoForm");

    WNDCLASSA wc{};
    wc.lpfnWndProc = failingCreateProc;
    wc.lpszClassName = "Refuser";
    ASSERT_TRUE(RegisterClassA(&wc));
    // Drops the first window's messages, so the last entry belongs to the refused window.
    g_seen.clear();
    EXPECT_EQ(make("No", nullptr, 0, "Refuser"), nullptr);
    ASSERT_FALSE(g_seen.empty());
    // A refused window is still torn down through its procedure, so cleanup done in WM_NCDESTROY
    // also runs when creation fails.
    EXPECT_EQ(g_seen.back().msg, static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(FindWindowA("Refuser", nullptr), nullptr);
}

TEST_F(WindowTest, DestroyReachesTheWindowThenItsChildrenAndEndsChildrenFirst) {
    HWND parent = make("Parent");
    HWND child = make("Child", parent, WS_CHILD);
    HWND grandchild = make("Grandchild", child, WS_CHILD);
    ASSERT_TRUE(parent && child && grandchild);
    // Leaves a message pending for the child, so that the check after the destruction has
    // something that must have been dropped.
    ASSERT_TRUE(PostMessageA(child, WM_USER, 0, 0));
    g_seen.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : g_seen)
        if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.emplace_back(s.hwnd, s.msg);
    // WM_DESTROY travels from parent to grandchild, then WM_NCDESTROY comes back from grandchild
    // to parent. A parent can thus still reach its children in the first message, and they have
    // finished by the time it gets the second.
    std::vector<std::pair<HWND, UINT>> expected{{parent, WM_DESTROY},     {child, WM_DESTROY},
                                                {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
                                                {child, WM_NCDESTROY},    {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(grandchild));
    // What was posted to a destroyed window is gone with it.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

LRESULT CALLBACK subclassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The user data slot must hold the replaced procedure by the time a message arrives, because
    // the calls below go through it.
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_USERDATA));
    // The added 1000 shows that the message went through both procedures: with wParam 7, baseProc
    // returns 7 and the sender gets 1007.
    if (msg == WM_USER + 1) return 1000 + CallWindowProcA(previous, h, msg, wParam, lParam);
    return CallWindowProcA(previous, h, msg, wParam, lParam);
}

LRESULT CALLBACK baseProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam);
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(WindowTest, SubclassingThroughTheWindowProcedureSlot) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = baseProc;
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = "VideoRenderer";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND h = make("VideoWindow", nullptr, 0, "VideoRenderer");
    ASSERT_TRUE(h);
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 7, 0), 7);
    // Returns the procedure being replaced, which is needed both for forwarding and for restoring
    // it later.
    LONG_PTR old = SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(baseProc));
    SetWindowLongPtrA(h, GWLP_USERDATA, old);
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 7, 0), 1007);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(subclassProc));
    SetWindowLongPtrA(h, GWLP_WNDPROC, old);
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 7, 0), 7);

    // Styles, ids and the class's extra bytes.
    SetWindowLongPtrA(h, GWL_EXSTYLE, WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongPtrA(h, GWL_EXSTYLE), WS_EX_TOPMOST);
    // The class asked for two pointer-sized slots, and this writes the second one. The result is
    // the previous value, 0, because extra bytes start out zeroed.
    EXPECT_EQ(SetWindowLongPtrA(h, sizeof(LONG_PTR), 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, sizeof(LONG_PTR)), 0x1234);
    // Zero is also a legal stored value, so only the last error tells a failed read from a real 0.
    // The offset used next lies just past the two slots: with 8-byte pointers, 0 and 8 are valid
    // and 16 is not.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(h, 2 * sizeof(LONG_PTR)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    HWND child = make("Child", h, WS_CHILD);
    SetWindowLongPtrA(child, GWLP_ID, 42);
    EXPECT_EQ(GetWindowLongA(child, GWLP_ID), 42);
    EXPECT_EQ(GetWindowLongA(h, GWLP_WNDPROC), 0);  // a pointer needs the Ptr form
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

TEST_F(WindowTest, CaptionsConvertBetweenNarrowAndWideCallersAndProcedures) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = wideProc;
    wc.lpszClassName = L"WideForm";
    ASSERT_TRUE(RegisterClassW(&wc));
    // Five wide characters, two of which take two bytes each in UTF-8, so the narrow caller reads
    // 3 + 2 * 2 = 7 bytes.
    HWND h = CreateWindowExW(0, L"WideForm", L"Gr\u00fc\u00dfe", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(h);
    char narrow[32];
    EXPECT_EQ(GetWindowTextA(h, narrow, sizeof narrow), 7);  // UTF-8 bytes
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // final "e" would otherwise become part of \x9F.
    EXPECT_STREQ(narrow,
                 "Gr\xC3\xBC\xC3\x9F"
                 "e");
    wchar_t wide[32];
    EXPECT_EQ(GetWindowTextW(h, wide, 32), 5);
    EXPECT_EQ(std::wstring(wide), L"Gr\u00fc\u00dfe");
    ASSERT_TRUE(SetWindowTextA(h, "Tunely"));
    EXPECT_EQ(GetWindowTextLengthW(h), 6);
    // Neither the class name nor the caption is compared by case.
    EXPECT_EQ(FindWindowW(L"wideform", L"TUNELY"), h);
    // Truncation keeps whole characters and the terminator.
    HWND n = make("abcdef");
    // The size counts the terminator, so a buffer of 4 holds three characters.
    EXPECT_EQ(GetWindowTextA(n, narrow, 4), 3);
    EXPECT_STREQ(narrow, "abc");
    ASSERT_TRUE(SetWindowTextW(n, L"\u00fc\u00fc"));
    EXPECT_EQ(GetWindowTextA(n, narrow, 4), 2);  // a two-byte character does not fit twice
    // The stored caption is not shortened by the truncated read: it keeps 2 * 2 = 4 bytes. The
    // read above had room for 3, so it took one character of 2 bytes and left out the second,
    // which would have needed 4.
    EXPECT_EQ(GetWindowTextLengthA(n), 4);
}

TEST_F(WindowTest, LookupsByClassCaptionParentAndMessageOnly) {
    // The first two captions differ just by case, so both match the same search and the order of
    // results can be checked. The fourth has the same caption but is message-only.
    HWND main = make("Tunely");
    HWND other = make("tunely");
    HWND renderer = make("VideoWindow", main, WS_CHILD);
    HWND hidden = make("Tunely", HWND_MESSAGE);
    ASSERT_TRUE(main && other && renderer && hidden);
    EXPECT_EQ(FindWindowA("tkivoform", "TUNELY"), main);
    // The second argument is the window to continue after, so passing each result back in walks
    // through the matches. The search ends after the second window, since the message-only one is
    // not among the top-level windows.
    EXPECT_EQ(FindWindowExA(nullptr, main, "TKivoForm", "Tunely"), other);
    EXPECT_EQ(FindWindowExA(nullptr, other, "TKivoForm", "Tunely"), nullptr);
    EXPECT_EQ(FindWindowA(MAKEINTATOM(atom_), "VideoWindow"), nullptr);  // children are not top-level
    EXPECT_EQ(FindWindowExA(main, nullptr, "TKivoForm", "VideoWindow"), renderer);
    // A null class name matches windows of any class, and HWND_MESSAGE as parent searches the
    // message-only windows.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, nullptr, "Tunely"), hidden);
    EXPECT_EQ(FindWindowA("TKivoForm", ""), nullptr);

    std::vector<HWND> top;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            // The callback captures nothing, as it must convert to a plain function pointer, so
            // the vector travels through lParam. Returning TRUE keeps the enumeration going.
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&top));
    // Neither the child nor the message-only window is listed.
    EXPECT_EQ(top, (std::vector<HWND>{main, other}));
    std::vector<HWND> kids;
    EnumChildWindows(
        main,
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&kids));
    EXPECT_EQ(kids, (std::vector<HWND>{renderer}));
    EXPECT_EQ(GetParent(renderer), main);
    EXPECT_EQ(GetAncestor(renderer, GA_ROOT), main);
    EXPECT_TRUE(IsChild(main, renderer));
    EXPECT_EQ(GetWindow(main, GW_CHILD), renderer);
    EXPECT_EQ(GetWindow(main, GW_HWNDNEXT), other);
    DWORD pid = 0;
    // The return value is the id of the thread that created the window, the same for both here.
    // The process id comes back through the pointer, which may be null.
    EXPECT_EQ(GetWindowThreadProcessId(main, &pid), GetWindowThreadProcessId(renderer, nullptr));
    EXPECT_NE(pid, 0u);
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

TEST_F(WindowTest, DefaultProcedureClosesMinimisesAndKeepsState) {
    HWND h = make("Form");
    HWND child = make("Child", h, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(h && child);
    EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
    // ShowWindow returns whether the window was visible before, not whether the call worked. It is
    // false here because the form was created hidden.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(child));
    // recordingProc passes this on to DefWindowProcA, which does the minimising before
    // SendMessageA returns.
    EXPECT_EQ(SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0), 0);
    EXPECT_TRUE(IsIconic(h));
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsIconic(h));
    std::vector<UINT> m = messagesOf(h);
    EXPECT_NE(std::find(m.begin(), m.end(), static_cast<UINT>(WM_SHOWWINDOW)), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), static_cast<UINT>(WM_SIZE)), m.end());
    // EnableWindow returns whether the window was disabled before the call: false for this first
    // one, true for the one that enables it again.
    EXPECT_FALSE(EnableWindow(h, FALSE));
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_TRUE(EnableWindow(h, TRUE));
    ASSERT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), h);  // the top-level window takes the foreground
    EXPECT_EQ(SendMessageA(h, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(h, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    // The default procedure turns this into a close, which destroys the window within the call.
    // The checks below therefore need no message loop, and the foreground is empty because this
    // window held it.
    EXPECT_EQ(SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTest, AThreadThatEndsTakesItsWindowsAlong) {
    HWND orphan = nullptr;
    // The window belongs to the thread that creates it, and the lambda ends without destroying it.
    // The handle value is kept to check that later calls reject it.
    std::thread t([&] { orphan = make("Worker Window"); });
    t.join();
    ASSERT_TRUE(orphan);
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(FindWindowA("TKivoForm", "Worker Window"), nullptr);
    EXPECT_FALSE(PostMessageA(orphan, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(orphan, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, ResetLeavesACleanSlate) {
    HWND h = make("Before Reset");
    ASSERT_TRUE(h);
    // The hot key and the posted message are there for the reset to drop. Registering the same id
    // and key combination again further down succeeds only if the first registration is gone.
    ASSERT_TRUE(RegisterHotKey(h, 1, MOD_CONTROL, 'R'));
    ASSERT_TRUE(PostMessageA(h, WM_USER, 0, 0));
    kivo::win::testing::resetWindows();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(FindWindowA(nullptr, "Before Reset"), nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "TKivoForm";
    EXPECT_TRUE(RegisterClassA(&wc));
    HWND again = make("After Reset");
    ASSERT_TRUE(again);
    // A handle value from before the reset must not come back for the new window, or a stale
    // handle would refer to it.
    EXPECT_NE(again, h);
    EXPECT_TRUE(RegisterHotKey(again, 1, MOD_CONTROL, 'R'));
    EXPECT_EQ(FindWindowA(nullptr, "After Reset"), again);
}

TEST_F(WindowTest, PositionsAreRecordedAndChangesAnnounced) {
    HWND top = make("Top");
    HWND child = make("Child", top, WS_CHILD);
    ASSERT_TRUE(MoveWindow(top, 100, 50, 640, 480, TRUE));
    ASSERT_TRUE(MoveWindow(child, 10, 20, 320, 240, FALSE));
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The child was placed relative to its parent, while GetWindowRect reports screen coordinates:
    // left is 100 + 10 = 110 and top is 50 + 20 = 70. Adding the size of 320 by 240 gives 430 and
    // 310.
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right, 430);
    EXPECT_EQ(r.bottom, 310);
    ASSERT_TRUE(GetClientRect(top, &r));
    // The client area equals the full window size, so no frame is subtracted for this style.
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    g_seen.clear();
    // SWP_NOMOVE makes the call ignore the zero position, so a size message is the only one
    // expected. The left edge stays at 100 and the right one becomes 100 + 200 = 300.
    ASSERT_TRUE(SetWindowPos(top, HWND_TOPMOST, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOREDRAW));
    EXPECT_EQ(messagesOf(top), std::vector<UINT>{WM_SIZE});
    EXPECT_TRUE(GetWindowLongPtrA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(GetWindowRect(top, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 300);
    // With both flags set, the zero position and size are ignored, and just the topmost state
    // changes.
    ASSERT_TRUE(SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(GetWindowLongPtrA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace
