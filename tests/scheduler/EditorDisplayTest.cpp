// The schedule editor on a real X display, used with xdotool's mouse as a person would: its skin is
// drawn and its corners cut away, and Cancel ends the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "TrayTestSupport.h"
#include "XDisplay.h"
#include "kivotest/TestEnv.h"
#include "win/process.h"

namespace fs = std::filesystem;

namespace {

bool bluish(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return b > 90 && b > r + 30 && b > g;
}

void clickAt(int x, int y) {
    ASSERT_TRUE(xdisplay::xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(xdisplay::xdotool("mousedown 1"));
    ASSERT_TRUE(xdisplay::xdotool("mouseup 1"));
}

TEST(EditorOnDisplay, TheSkinnedEditorShowsItsShapedSkinAndEndsOnCancel) {
    xdisplay::XServer::instance();
    const std::string prog = kivo::test::makeProgramFolder();
    kivo::test::copyProgram(kivo::test::binDir() + "/timerbook", prog, "timerbook");
    fs::create_directories(prog + "Skin/timerbook");
    for (const auto& e : fs::directory_iterator(kivo::test::binDir() + "/Skin/timerbook"))
        fs::copy_file(e.path(), prog + "Skin/timerbook/" + e.path().filename().string());
    std::string command = "\"" + prog + "timerbook\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));

    const unsigned long main = xdisplay::waitForWindow("_TimerbookMain_");
    ASSERT_NE(main, 0u);
    const xdisplay::Geometry g = xdisplay::windowGeometry(main);
    EXPECT_EQ(g.width, 435);
    EXPECT_EQ(g.height, 437);
    // The title band of the skin is drawn; the rounded corner is cut away to the black root.
    xdisplay::Shot shot;
    EXPECT_TRUE(xdisplay::waitForShot(
        g.x, g.y, 40, 40,
        [](const xdisplay::Shot& s) { return bluish(s.at(s.x + 30, s.y + 8)) && s.at(s.x, s.y) == 0; },
        &shot))
        << std::hex << shot.at(g.x + 30, g.y + 8) << " " << shot.at(g.x, g.y);

    clickAt(g.x + 337 + 30, g.y + 385 + 12);  // Cancel
    EXPECT_EQ(kivo::test::exitCodeWithin(pi, xdisplay::kWaitMs), 0u);
    if (kivo::test::exitCodeWithin(pi, 0) == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

}  // namespace
