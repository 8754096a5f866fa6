// A tray icon on a display that has a notification area: it docks there showing its own picture,
// and the mouse on it comes back to its window as the icon's callback message.
#include <gtest/gtest.h>

#include <cstdlib>

#include "XDisplay.h"

namespace {

TEST(TrayIconOnDisplay, DocksWithItsPictureAndClicksComeBackAsItsCallbackMessage) {
    xdisplay::Program host("tray_host_app");
    ASSERT_TRUE(host.waitForLine("managing"));
    xdisplay::Program app("tray_icon_app");
    ASSERT_TRUE(app.waitForLine("tray added 1"));
    std::string line;
    ASSERT_TRUE(host.readLine(&line));
    ASSERT_EQ(line.rfind("docked ", 0), 0u) << line;
    unsigned long icon = std::strtoul(line.c_str() + 7, nullptr, 10);
    xdisplay::Geometry g = xdisplay::windowGeometry(icon);
    ASSERT_GT(g.width, 0);
    // The icon's orange is drawn in the tray.
    xdisplay::Shot shot;
    EXPECT_TRUE(xdisplay::waitForShot(
        g.x, g.y, g.width, g.height,
        [](const xdisplay::Shot& s) { return s.count(0xFF8000u) > s.width * s.height / 4; }, &shot))
        << std::hex << shot.at(g.x + g.width / 2, g.y + g.height / 2);

    std::string at =
        "mousemove --sync " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + g.height / 2);
    ASSERT_TRUE(xdisplay::xdotool(at + " click 3"));
    EXPECT_TRUE(app.waitForLine("tray 1005 517"));  // WM_RBUTTONUP
    ASSERT_TRUE(xdisplay::xdotool("click 1"));
    EXPECT_TRUE(app.waitForLine("tray 1005 513"));  // WM_LBUTTONDOWN
    EXPECT_TRUE(app.waitForLine("tray 1005 514"));  // WM_LBUTTONUP
}

}  // namespace
