// A dialog of the layer's controls on a real display: Tab and Shift+Tab walk its tab order
// (into a group box, past hidden and disabled controls, round the end), typing goes to the focused
// edit, and a hot key registered with RegisterHotKey fires from the keyboard without typing.
#include <gtest/gtest.h>

#include "XDisplay.h"

namespace {

TEST(FocusDialogOnDisplay, TabWalksTheTabOrderAndAHotKeyFiresFromTheKeyboard) {
    xdisplay::Program app("focus_dialog_app");
    ASSERT_TRUE(app.waitForLine("ready"));
    unsigned long window = xdisplay::waitForWindow("Focus Dialog");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(app.waitForLine("enter Name"));
    // The pointer over the dialog, as a person's would be; the dialog has the keyboard.
    xdisplay::Geometry g = xdisplay::windowGeometry(window);
    ASSERT_TRUE(
        xdisplay::xdotool("mousemove --sync " + std::to_string(g.x + 250) + " " + std::to_string(g.y + 100)));

    struct Step {
        const char* keys;
        const char* want;
    };
    for (const Step& s : {Step{"Tab", "enter Loop"}, Step{"Tab", "enter Mute"}, Step{"Tab", "enter Folder"},
                          Step{"Tab", "enter OK"}, Step{"Tab", "enter Name"}, Step{"shift+Tab", "enter OK"},
                          Step{"shift+Tab", "enter Folder"}}) {
        ASSERT_TRUE(xdisplay::xdotool(std::string("key ") + s.keys));
        std::vector<std::string> other;
        ASSERT_TRUE(app.waitForLine(s.want, &other)) << s.keys << " did not give " << s.want;
        EXPECT_TRUE(other.empty()) << s.keys << " also gave " << other.front();
    }
    ASSERT_TRUE(xdisplay::xdotool("type x"));
    ASSERT_TRUE(app.waitForLine("text Folder x"));

    ASSERT_TRUE(xdisplay::xdotool("key ctrl+alt+k"));
    std::vector<std::string> other;
    ASSERT_TRUE(app.waitForLine("hotkey 7", &other));
    EXPECT_TRUE(other.empty()) << other.front();
    // The hot key's letter was not typed.
    ASSERT_TRUE(xdisplay::xdotool("type y"));
    ASSERT_TRUE(app.waitForLine("text Folder xy", &other));
    EXPECT_TRUE(other.empty()) << other.front();

    ASSERT_TRUE(xdisplay::xdotool("key alt+F4"));
    EXPECT_EQ(app.waitExit(), 0);
}

}  // namespace
