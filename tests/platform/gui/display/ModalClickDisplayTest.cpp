// Modal forms on a real display, driven with xdotool's mouse: a form opened modally from a
// button's click takes clicks of its own (its handler runs and it closes), also one opened from
// inside another modal form, and one opened by a key.
#include <gtest/gtest.h>

#include "XDisplay.h"

namespace {

struct Step {
    enum Kind { Click, Key, Wait } kind;
    const char* window;  // the title of the form it goes to (Wait: none)
    int button;          // Click: the button's place, 0 or 1 (80 x 30 at 10 + 100 i, 10)
    const char* key;     // Key: xdotool's key name
    const char* want;    // the program's next line
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The forms closed by the end, each a line of its own after its handler's.
    std::vector<const char*> closed;
};

bool clickButton(const std::string& title, int button) {
    unsigned long window = xdisplay::waitForWindow(title);
    if (!window) return false;
    xdisplay::Geometry g = xdisplay::windowGeometry(window);
    return xdisplay::xdotool("mousemove --sync " + std::to_string(g.x + 50 + 100 * button) + " " +
                             std::to_string(g.y + 25) + " click 1");
}

const char* kMain = "Modal Click Main";
const char* kFirst = "Modal Click First";
const char* kSecond = "Modal Click Second";

TEST(ModalClickOnDisplay, AModalFormTakesClicksWhetherAClickAModalOrAKeyOpenedIt) {
    const std::vector<Case> cases{
        {"from a click",
         {{Step::Click, kMain, 0, nullptr, "Open clicked"},
          {Step::Click, kFirst, 0, nullptr, "First/Done clicked"},
          {Step::Wait, nullptr, 0, nullptr, "First result 1"}},
         {kFirst}},
        {"from a modal form's click",
         {{Step::Click, kMain, 0, nullptr, "Open clicked"},
          {Step::Click, kFirst, 1, nullptr, "Nested clicked"},
          {Step::Click, kSecond, 0, nullptr, "Second/Done clicked"},
          {Step::Wait, nullptr, 0, nullptr, "Second result 6"},
          {Step::Click, kFirst, 0, nullptr, "First/Done clicked"},
          {Step::Wait, nullptr, 0, nullptr, "First result 1"}},
         {kFirst, kSecond}},
        {"from a key",
         {{Step::Key, kMain, 0, "F2", "F2 pressed"},
          {Step::Click, kFirst, 0, nullptr, "First/Done clicked"},
          {Step::Wait, nullptr, 0, nullptr, "First result 1"}},
         {kFirst}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xdisplay::Program app("modal_click_app");
        ASSERT_TRUE(app.waitForLine("ready"));
        unsigned long main = xdisplay::waitForWindow(kMain);
        ASSERT_NE(main, 0u);
        for (const Step& s : c.steps) {
            if (s.kind == Step::Click) {
                ASSERT_TRUE(clickButton(s.window, s.button)) << s.window;
            } else if (s.kind == Step::Key) {
                // A click beside the buttons gives the form the keyboard.
                unsigned long window = xdisplay::waitForWindow(s.window);
                xdisplay::Geometry g = xdisplay::windowGeometry(window);
                ASSERT_TRUE(xdisplay::xdotool("mousemove --sync " + std::to_string(g.x + 205) + " " +
                                              std::to_string(g.y + 50) + " click 1"));
                ASSERT_TRUE(xdisplay::waitForFocus(window));
                ASSERT_TRUE(xdisplay::xdotool(std::string("key ") + s.key));
            }
            std::vector<std::string> other;
            ASSERT_TRUE(app.waitForLine(s.want, &other)) << "no " << s.want;
            EXPECT_TRUE(other.empty()) << "before " << s.want << ": " << other.front();
        }
        for (const char* title : c.closed) EXPECT_TRUE(xdisplay::waitForWindowGone(title)) << title;
        // The main form takes clicks again: the modal forms gave it back.
        ASSERT_TRUE(clickButton(kMain, 0));
        ASSERT_TRUE(app.waitForLine("Open clicked"));
        ASSERT_TRUE(clickButton(kFirst, 0));
        ASSERT_TRUE(app.waitForLine("First result 1"));
        ASSERT_TRUE(clickButton(kMain, 1));
        ASSERT_TRUE(app.waitForLine("close"));
        EXPECT_EQ(app.waitExit(), 0);
    }
}

}  // namespace
