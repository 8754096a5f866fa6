// A skinned form on a real display, used with xdotool's mouse and keys: the bitmap button shows its
// pressed glyph while held and clicks once, typed text lands in the edit with the shift state
// read by GetKeyState, and Alt+F4 closes the form. A tray icon is refused: the display has no tray.
#include <gtest/gtest.h>

#include <algorithm>

#include "XDisplay.h"
#include "win/input_keys.h"
#include "win/keyboard.h"

namespace {

using xdisplay::Shot;

bool allOf(const Shot& s, uint32_t rgb) {
    return s.count(rgb) == s.width * s.height;
}

std::string mouseTo(int x, int y) {
    return "mousemove --sync " + std::to_string(x) + " " + std::to_string(y);
}

TEST(SkinnedFormOnDisplay, ButtonShowsItsPressedGlyphAndClicksOnceTextLandsAndAltF4Closes) {
    xdisplay::Program app("skinned_form_app");
    EXPECT_TRUE(app.waitForLine("tray 0")) << "a tray icon on a display without a tray";
    ASSERT_TRUE(app.waitForLine("ready"));
    unsigned long window = xdisplay::waitForWindow("Skinned Display Form");
    ASSERT_NE(window, 0u);
    xdisplay::Geometry g = xdisplay::windowGeometry(window);
    ASSERT_EQ(g.width, 320);
    const int bx = g.x + 20, by = g.y + 20;  // the button's 40 x 30 glyph
    Shot shot;
    ASSERT_TRUE(xdisplay::waitForShot(
        bx, by, 40, 30, [](const Shot& s) { return allOf(s, 0xFF0000); }, &shot))
        << "the up glyph never showed: " << std::hex << shot.at(bx + 5, by + 5);

    ASSERT_TRUE(xdisplay::xdotool(mouseTo(bx + 20, by + 15) + " mousedown 1"));
    EXPECT_TRUE(xdisplay::waitForShot(
        bx, by, 40, 30, [](const Shot& s) { return allOf(s, 0x00FF00); }, &shot))
        << "no pressed glyph while held: " << std::hex << shot.at(bx + 5, by + 5);
    ASSERT_TRUE(xdisplay::xdotool("mouseup 1"));
    std::vector<std::string> before;
    ASSERT_TRUE(app.waitForLine("click 1", &before));
    EXPECT_TRUE(xdisplay::waitForShot(bx, by, 40, 30, [](const Shot& s) { return allOf(s, 0xFF0000); }));

    // A click in the edit gives it the focus; what is typed lands there.
    ASSERT_TRUE(xdisplay::xdotool(mouseTo(g.x + 60, g.y + 102) + " click 1"));
    ASSERT_TRUE(xdisplay::xdotool("type --delay 40 'Ab1'"));
    std::vector<std::string> typed;
    ASSERT_TRUE(app.waitForLine("text Ab1", &typed));
    EXPECT_NE(std::find(typed.begin(), typed.end(), "keydown 65 shift 1"), typed.end());
    EXPECT_NE(std::find(typed.begin(), typed.end(), "keydown 66 shift 0"), typed.end());
    EXPECT_NE(std::find(typed.begin(), typed.end(), "text A"), typed.end());
    EXPECT_EQ(std::count_if(typed.begin(), typed.end(),
                            [](const std::string& l) { return l.rfind("text", 0) == 0; }),
              2)
        << "each character once";
    EXPECT_EQ(std::count_if(typed.begin(), typed.end(),
                            [](const std::string& l) { return l.rfind("click", 0) == 0; }),
              0)
        << "the button clicked again";

    ASSERT_TRUE(xdisplay::xdotool("key alt+F4"));
    ASSERT_TRUE(app.waitForLine("close"));
    ASSERT_TRUE(app.waitForLine("ended"));
    EXPECT_EQ(app.waitExit(), 0);
}

// A window closed by Alt+F4 never sees Alt go up: the key state shared by the user's programs keeps
// it down until the keyboard says otherwise. Typing into the next program gives text, not system keys.
TEST(SkinnedFormOnDisplay, AnAltLeftDownByAClosedProgramDoesNotTurnTypingIntoSystemKeys) {
    kivo::win::noteKeyInput(VK_MENU, true);
    xdisplay::Program app("skinned_form_app");
    ASSERT_TRUE(app.waitForLine("ready"));
    unsigned long window = xdisplay::waitForWindow("Skinned Display Form");
    ASSERT_NE(window, 0u);
    xdisplay::Geometry g = xdisplay::windowGeometry(window);
    ASSERT_TRUE(xdisplay::xdotool(mouseTo(g.x + 60, g.y + 102) + " click 1"));
    ASSERT_TRUE(xdisplay::xdotool("type --delay 40 'Ab'"));
    ASSERT_TRUE(app.waitForLine("text Ab"));
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    ASSERT_TRUE(xdisplay::xdotool("key alt+F4"));
    ASSERT_TRUE(app.waitForLine("close"));
    EXPECT_EQ(app.waitExit(), 0);
}

}  // namespace
