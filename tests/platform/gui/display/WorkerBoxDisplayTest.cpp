// A message box that a worker thread raises while the UI thread waits in a send to that worker:
// it shows on the display, Enter answers its default button, and both threads get the answer.
// Escape answers a box that has a Cancel button with Cancel; while a worker's box is up and the
// UI thread is free, that thread keeps handling its messages.
#include <gtest/gtest.h>

#include <set>

#include "XDisplay.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

TEST(WorkerBoxOnDisplay, ShowsWhileTheUiThreadWaitsInASendAndEnterAnswersTheDefault) {
    xdisplay::Program app("worker_box_app");
    ASSERT_TRUE(app.waitForLine("asking"));
    unsigned long box = xdisplay::waitForWindow("Worker Question");
    ASSERT_NE(box, 0u) << "the box never showed";
    xdisplay::Geometry g = xdisplay::windowGeometry(box);
    ASSERT_GT(g.width, 50);
    // Drawn: its text and buttons, not an empty window.
    xdisplay::Shot shot;
    EXPECT_TRUE(xdisplay::waitForShot(
        g.x, g.y, g.width, g.height,
        [](const xdisplay::Shot& s) {
            std::set<uint32_t> colours;
            for (int y = s.y; y < s.y + s.height; y += 2)
                for (int x = s.x; x < s.x + s.width; x += 2) colours.insert(s.at(x, y));
            return colours.size() > 8;
        },
        &shot));
    // The box takes the keyboard wherever the pointer is: a person just presses Enter.
    ASSERT_TRUE(xdisplay::xdotool("mousemove --sync 2 2"));
    ASSERT_TRUE(xdisplay::waitForFocus(box));
    ASSERT_TRUE(xdisplay::xdotool("key Return"));
    std::vector<std::string> before;
    ASSERT_TRUE(app.waitForLine("worker got 7", &before)) << (before.empty() ? "" : before.back());
    ASSERT_TRUE(app.waitForLine("answer 7"));

    // Escape answers Cancel.
    unsigned long second = xdisplay::waitForWindow("UI Question");
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(xdisplay::waitForFocus(second));
    ASSERT_TRUE(xdisplay::xdotool("key Escape"));
    ASSERT_TRUE(app.waitForLine("ui answer 2"));

    // A worker's box while the UI thread is free: that thread's messages are handled meanwhile.
    ASSERT_TRUE(app.waitForLine("notice ready"));
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "WorkerNoticeGo");
    ASSERT_NE(go, nullptr);
    SetEvent(go);
    unsigned long notice = xdisplay::waitForWindow("Worker Notice");
    ASSERT_NE(notice, 0u);
    HWND form = FindWindowA(nullptr, "Worker Box Form");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(PostMessageA(form, WM_USER + 7, 0, 0));
    ASSERT_TRUE(app.waitForLine("poked")) << "the UI thread stopped while the worker's box was up";
    ASSERT_TRUE(xdisplay::waitForFocus(notice));
    ASSERT_TRUE(xdisplay::xdotool("key Return"));
    ASSERT_TRUE(app.waitForLine("worker notice 1"));
    CloseHandle(go);
    ASSERT_TRUE(app.waitForLine("ended"));
    EXPECT_EQ(app.waitExit(), 0);
}

}  // namespace
