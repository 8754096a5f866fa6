// Key strokes, key state and what the message loop makes of them, in one process.
#include <gtest/gtest.h>

#include "KeyTarget.h"
#include "win/keyboard.h"

namespace {

using kivo::test::KeyTarget;

// Key state belongs to the machine and not to a window, so it is reset before and after each test;
// a toggled Caps Lock would otherwise change the characters of the next one.
class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { kivo::win::testing::resetKeyboard(); }
    void TearDown() override { kivo::win::testing::resetKeyboard(); }
};

// Keeps the low 32 bits, so that a value with its top bit set, such as 0xC01E0001, compares equal
// even if the wider LPARAM was sign-extended.
uint32_t bits(LPARAM l) {
    return static_cast<uint32_t>(l);
}

TEST_F(Keyboard, KeyStrokeReachesTheFocusedChildWithTheKeyboardsParameterBits) {
    KeyTarget t;
    keybd_event('A', 0, 0, 0);
    keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
    // The strokes only wait in the queue until here; pump translates them, which makes the WM_CHAR
    // that fills t.text.
    t.pump();
    auto downs = t.of(t.edit, WM_KEYDOWN), ups = t.of(t.edit, WM_KEYUP);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_TRUE(t.of(t.top, WM_KEYDOWN).empty());
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(bits(downs[0].lParam), 0x001E0001u);  // one stroke, scan code 0x1E, was up
    EXPECT_EQ(bits(ups[0].lParam), 0xC01E0001u);    // was down, going up
    EXPECT_EQ(t.text, "a");
}

TEST_F(Keyboard, TranslationFollowsShiftCtrlAndCapsLockOfTheThreadsKeyState) {
    struct Case {
        std::vector<BYTE> held;
        BYTE key;
        bool capsOn;
        WPARAM expected;  // WM_CHAR, 0: none
    } cases[] = {
        {{}, 'Q', false, 'q'},
        {{VK_SHIFT}, 'Q', false, 'Q'},
        {{VK_RSHIFT}, '1', false, '!'},
        {{VK_SHIFT}, VK_OEM_MINUS, false, '_'},
        {{}, 'Q', true, 'Q'},
        {{VK_SHIFT}, 'Q', true, 'q'},
        {{VK_CONTROL}, 'A', false, 0x01},
        {{VK_CONTROL}, '5', false, 0},
    };
    for (const Case& c : cases) {
        kivo::win::testing::resetKeyboard();
        KeyTarget t;
        // One tap of Caps Lock leaves it switched on, and the reset at the top of the loop
        // switches it off for the next case.
        if (c.capsOn) kivo::win::testing::pressKeys({VK_CAPITAL});
        // The whole sequence, with the release of the held keys, is queued before anything is
        // pumped. The right character still comes out, because the thread's key state moves on
        // with each message taken and not with the machine's state. For Shift and Q, Shift still
        // counts as down when Q is translated.
        for (BYTE k : c.held) keybd_event(k, 0, 0, 0);
        kivo::win::testing::pressKeys({c.key});
        for (BYTE k : c.held) keybd_event(k, 0, KEYEVENTF_KEYUP, 0);
        t.pump();
        auto chars = t.of(t.edit, WM_CHAR);
        if (!c.expected) {
            EXPECT_TRUE(chars.empty()) << "key " << int(c.key);
        } else {
            ASSERT_EQ(chars.size(), 1u) << "key " << int(c.key);
            EXPECT_EQ(chars[0].wParam, c.expected) << "key " << int(c.key);
        }
    }
}

TEST_F(Keyboard, AltMakesSystemKeysWithTheContextBit) {
    KeyTarget t;
    kivo::win::testing::pressKeys({VK_MENU, 'X'});
    t.pump();
    auto sysDowns = t.of(t.edit, WM_SYSKEYDOWN);
    ASSERT_EQ(sysDowns.size(), 2u);  // Alt, then X
    EXPECT_EQ(sysDowns[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(sysDowns[1].wParam, static_cast<WPARAM>('X'));
    // Bit 29 is the context bit, set when Alt is down during the stroke.
    EXPECT_TRUE(bits(sysDowns[1].lParam) & (1u << 29));
    auto sysChars = t.of(t.edit, WM_SYSCHAR);
    ASSERT_EQ(sysChars.size(), 1u);
    EXPECT_EQ(sysChars[0].wParam, static_cast<WPARAM>('x'));
    EXPECT_TRUE(t.of(t.edit, WM_KEYDOWN).empty());
    EXPECT_EQ(t.of(t.edit, WM_SYSKEYUP).size(), 2u);
}

TEST_F(Keyboard, ThreadStateFollowsRetrievedMessagesWhileTheMachineStateIsAtOnce) {
    KeyTarget t;
    keybd_event(VK_RSHIFT, 0, 0, 0);
    // Nothing retrieved yet: the machine knows, the thread does not.
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
    // The thread's state changes only when the message is taken from the queue, so Shift still
    // counts as up here and as down after the pump.
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    t.pump();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
    auto downs = t.of(t.edit, WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(VK_SHIFT));  // messages carry the generic key
    keybd_event(VK_RSHIFT, 0, KEYEVENTF_KEYUP, 0);
    t.pump();
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
}

TEST_F(Keyboard, KeyboardStateCarriesDownAndToggleBits) {
    BYTE keys[256];
    kivo::win::testing::pressKeys({VK_CAPITAL});
    keybd_event('Z', 0, 0, 0);
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_CAPITAL], 0x01);  // up, toggled on
    EXPECT_EQ(keys['Z'] & 0x80, 0x80);
    keybd_event('Z', 0, KEYEVENTF_KEYUP, 0);
    // The second tap switches the toggle off again, so the low bit goes from 1 to 0.
    kivo::win::testing::pressKeys({VK_CAPITAL});
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_CAPITAL], 0x00);
    EXPECT_EQ(keys['Z'] & 0x80, 0);
    EXPECT_FALSE(GetKeyboardState(nullptr));
}

TEST_F(Keyboard, RegisteredCombinationGivesHotKeyInsteadOfTheKey) {
    KeyTarget t;
    ASSERT_TRUE(RegisterHotKey(t.top, 7, MOD_CONTROL | MOD_SHIFT, 'K'));
    kivo::win::testing::pressKeys({VK_CONTROL, VK_SHIFT, 'K'});
    // Without Shift the modifiers don't match exactly, so this K must arrive as a normal key.
    kivo::win::testing::pressKeys({VK_CONTROL, 'K'});  // not the registered combination
    t.pump();
    auto hot = t.of(t.top, WM_HOTKEY);
    ASSERT_EQ(hot.size(), 1u);
    EXPECT_EQ(hot[0].wParam, 7u);
    EXPECT_EQ(bits(hot[0].lParam), static_cast<uint32_t>(MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'K')));
    auto kDowns = t.of(t.edit, WM_KEYDOWN);
    int ks = 0;
    // The list also holds the strokes of Ctrl and Shift, so only those with K are counted; each
    // match adds 1.
    for (const auto& m : kDowns) ks += m.wParam == 'K';
    EXPECT_EQ(ks, 1);  // only the Ctrl+K that no one registered
    UnregisterHotKey(t.top, 7);
}

TEST_F(Keyboard, MediaKeysBecomeApplicationCommandsThatRiseToTheTopWindow) {
    struct Case {
        BYTE vk;
        int command;
    } cases[] = {
        {VK_VOLUME_UP, APPCOMMAND_VOLUME_UP},
        {VK_VOLUME_MUTE, APPCOMMAND_VOLUME_MUTE},
        {VK_MEDIA_PLAY_PAUSE, APPCOMMAND_MEDIA_PLAY_PAUSE},
        {VK_MEDIA_NEXT_TRACK, APPCOMMAND_MEDIA_NEXTTRACK},
        {VK_BROWSER_BACK, APPCOMMAND_BROWSER_BACKWARD},
    };
    KeyTarget t;
    for (const Case& c : cases) {
        // One KeyTarget serves all cases, so the messages of the case before must go first for the
        // size check to hold.
        t.seen.clear();
        kivo::win::testing::pressKeys({c.vk});
        t.pump();
        // The command starts at the child; its window procedure hands it to DefWindowProcA, which
        // passes it up to the parent.
        auto atTop = t.of(t.top, WM_APPCOMMAND);
        ASSERT_EQ(atTop.size(), 1u) << int(c.vk);
        EXPECT_EQ(GET_APPCOMMAND_LPARAM(atTop[0].lParam), c.command);
        EXPECT_EQ(GET_DEVICE_LPARAM(atTop[0].lParam), FAPPCOMMAND_KEY);
        EXPECT_EQ(reinterpret_cast<HWND>(atTop[0].wParam), t.edit);  // the window the key went to
    }
    t.seen.clear();
    kivo::win::testing::pressKeys({'M'});
    t.pump();
    EXPECT_TRUE(t.of(t.top, WM_APPCOMMAND).empty());
}

TEST_F(Keyboard, AltF4OnTheFocusedChildClosesItsTopWindowAndF4AloneDoesNot) {
    KeyTarget t;
    // F4 alone has to come first, because the window is gone after Alt+F4.
    kivo::win::testing::pressKeys({VK_F4});
    t.pump();
    EXPECT_TRUE(t.of(t.top, WM_SYSCOMMAND).empty());
    kivo::win::testing::pressKeys({VK_MENU, VK_F4});
    t.pump();
    auto commands = t.of(t.top, WM_SYSCOMMAND);
    ASSERT_EQ(commands.size(), 1u);
    // The low four bits of a system command are used by Windows itself and are masked off before
    // comparing.
    EXPECT_EQ(commands[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(t.of(t.top, WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(t.top));  // closed by the default handling of WM_CLOSE
}

TEST_F(Keyboard, ScanCodesMapBothWays) {
    struct Case {
        UINT vk;
        BYTE scan;
        bool extended;
    } cases[] = {{'A', 0x1E, false},      {VK_LCONTROL, 0x1D, false}, {VK_RCONTROL, 0x1D, true},
                 {VK_UP, 0x48, true},     {VK_NUMPAD8, 0x48, false},  {VK_VOLUME_UP, 0x30, true},
                 {VK_ESCAPE, 0x01, false}};
    for (const Case& c : cases) {
        // Starts with the opposite of the expected value, so the check passes only if the call
        // really writes it.
        bool ext = !c.extended;
        EXPECT_EQ(kivo::win::keyScanCode(c.vk, &ext), c.scan) << c.vk;
        EXPECT_EQ(ext, c.extended) << c.vk;
        // The extended flag is needed for the way back: the up arrow and the 8 on the number pad
        // share scan code 0x48.
        EXPECT_EQ(kivo::win::keyOfScanCode(c.scan, c.extended), c.vk) << c.vk;
    }
    EXPECT_EQ(MapVirtualKeyA(VK_SHIFT, MAPVK_VK_TO_VSC), 0x2Au);
}

TEST_F(Keyboard, NoForegroundWindowDropsTheStrokeButKeepsTheState) {
    KeyTarget t;
    // Destroying the top window takes the child with it, so no window is left to receive the key.
    // The old handle in t.edit serves only to search the recorded messages.
    DestroyWindow(t.top);
    keybd_event('B', 0, 0, 0);
    t.pump();
    EXPECT_TRUE(t.of(t.edit, WM_KEYDOWN).empty());
    EXPECT_TRUE(GetAsyncKeyState('B') & 0x8000);
    keybd_event('B', 0, KEYEVENTF_KEYUP, 0);
}

}  // namespace
