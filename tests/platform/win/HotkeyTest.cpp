// Hot keys within one process: registration, conflicts, release and delivery.
#include <gtest/gtest.h>

#include "win/error.h"
#include "win/input_keys.h"
#include "win/window.h"

namespace {

// Checks who owns a hot key and where its message goes, with simulated presses. The fixture
// registers a class, creates one window as owner and resets the window layer at the end. A press
// queues WM_HOTKEY for the owning window, or for the thread if the key was registered without one,
// and PeekMessageA takes it out again.
class HotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "HotKeyForm";
        ASSERT_TRUE(RegisterClassA(&wc));
        h_ = CreateWindowExA(0, "HotKeyForm", "H", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(h_);
    }
    void TearDown() override { kivo::win::testing::resetWindows(); }
    HWND h_ = nullptr;
};

TEST_F(HotKeyTest, PressDeliversToTheOwnerAndTheKeyHasOneOwner) {
    ASSERT_TRUE(RegisterHotKey(h_, 0xF01, MOD_CONTROL, 'H'));
    SetLastError(0);
    // Ownership goes by modifiers and key, so a different id does not help.
    EXPECT_FALSE(RegisterHotKey(h_, 0xF02, MOD_CONTROL | MOD_NOREPEAT, 'H'));  // no-repeat is no other key
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_ALT, VK_F2));  // to the thread's queue

    // Nobody owns this combination, so the press reports false and leaves no message in front of
    // those read below.
    EXPECT_FALSE(kivo::win::testing::pressHotKey(MOD_SHIFT, 'H'));
    ASSERT_TRUE(kivo::win::testing::pressHotKey(MOD_CONTROL, 'H'));
    ASSERT_TRUE(kivo::win::testing::pressHotKey(MOD_ALT, VK_F2));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, h_);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_HOTKEY));
    EXPECT_EQ(m.wParam, 0xF01u);
    // The low word holds the modifiers and the high word the key: 2 and 0x48 give 0x00480002.
    EXPECT_EQ(m.lParam, MAKELPARAM(MOD_CONTROL, 'H'));
    EXPECT_FALSE(kivo::win::messageFromOtherProcess(m));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, 7u);

    ASSERT_TRUE(UnregisterHotKey(h_, 0xF01));
    EXPECT_FALSE(UnregisterHotKey(h_, 0xF01));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_NOT_REGISTERED));
    EXPECT_FALSE(kivo::win::testing::pressHotKey(MOD_CONTROL, 'H'));
    // Registered anew so that the window owns a key when it is destroyed.
    ASSERT_TRUE(RegisterHotKey(h_, 0xF01, MOD_CONTROL, 'H'));
    // Destroying the window frees its keys.
    ASSERT_TRUE(DestroyWindow(h_));
    HWND again = CreateWindowExA(0, "HotKeyForm", "H2", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // This would fail as already registered if the key still belonged to the destroyed window.
    EXPECT_TRUE(RegisterHotKey(again, 1, MOD_CONTROL, 'H'));
}

}  // namespace
