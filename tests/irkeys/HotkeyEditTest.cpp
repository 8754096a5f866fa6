// The key-capture edit: the commands it accepts, the mode a text puts it in, and a captured
// combination's display and instruction texts (keys pressed machine-wide, names from KEYCODE.xml).
#include <gtest/gtest.h>

#include "HotkeyEdit.h"
#include "KbmTestFixture.h"
#include "KeyBeam.h"
#include "win/keyboard.h"

namespace {

TEST(HotkeyEdit, OnlyRunCommandsOfTwoPiecesAreValidAndComeBackQuoted) {
    struct Case {
        const wchar_t* text;
        BOOL valid;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"", TRUE, L"unchanged"},
        {L"\"\"", TRUE, L"unchanged"},
        {L"RUN", FALSE, L"unchanged"},
        {L"RUN,/usr/bin/true", FALSE, L"unchanged"},
        {L"RUN,/usr/bin/true;DELAY,5", TRUE, L"\"RUN,/usr/bin/true;DELAY,5\""},
        {L"\"run,x;DELAY,1\"", TRUE, L"\"run,x;DELAY,1\""},
        {L"RUNDLL32,a.dll,F;DELAY,1", TRUE, L"\"RUNDLL32,a.dll,F;DELAY,1\""},
        {L"KEY_DOWN,A;KEY_UP,A", FALSE, L"Command is not valid."},
    };
    for (const Case& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(c.valid, CHotkeyEdit::ValidCommand(out, c.text)) << c.text;
        EXPECT_EQ(c.out, out) << c.text;
    }
}

class HotkeyCapture : public kivo::test::KbmTest {};

TEST_F(HotkeyCapture, TextsChooseTheModeAndACombinationIsCapturedInPressOrder) {
    copyShippedData();
    CKeyBeam engine;
    // Its device manager is the program's (listed nothing yet, its change count at its start value).
    EXPECT_EQ(63, engine.GetDevMgmt().GetChangeCount());
    engine.m_strXMLKeyCodePath = L"KEYCODE.xml";
    engine.m_strRCCodePath = L"RC.xml";
    ASSERT_EQ(KBM_OK, engine.LoadXMLData());
    CHotkeyEdit edit(&engine);
    edit.SetInstruction(L"\"RUN,x;DELAY,1\"");
    EXPECT_FALSE(edit.IsKeyMode());
    edit.SetInstruction(L"LCONTROL + A");
    EXPECT_TRUE(edit.IsKeyMode());

    kivo::win::testing::resetKeyboard();
    keybd_event(0xA2, 0, 0, 0);  // left Control
    keybd_event('A', 0, 0, 0);
    keybd_event(0x5E, 0, 0, 0);  // no name in KEYCODE.xml: left out
    edit.BuildKeyCommand();
    kivo::win::testing::resetKeyboard();
    EXPECT_EQ(L"LCONTROL + A", edit.Display());
    EXPECT_EQ(L"KEY_DOWN,LCONTROL;KEY_DOWN,A;KEY_UP,A;KEY_UP,LCONTROL", edit.Instruction());
    std::wstring display, instruction;
    EXPECT_TRUE(edit.GetCommand(display, instruction));
    EXPECT_EQ(L"KEY_DOWN,LCONTROL;KEY_DOWN,A;KEY_UP,A;KEY_UP,LCONTROL", instruction);
}

}  // namespace
