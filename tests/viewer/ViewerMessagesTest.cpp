// The viewer's message map as other processes and the machine reach it: the tray's start of a
// scheduled recording (only from the tray itself), the Ctrl+H hot key, media keys, the suspend
// query and a board unplugged.
#include <cmath>

#include "ReservationTools.h"
#include "TrayReservation.h"
#include "UiMessages.h"
#include "ViewerProcessFixture.h"
#include "gui/sysutils.h"
#include "win/keyboard.h"
#include "win/message.h"

namespace {

using viewertest::probe;

class ViewerMessages : public viewertest::ProgramProcesses {
  protected:
    bool busy() { return ctl("enabled Tkel471BForm/StopBut") == "true"; }
    bool idle() { return ctl("enabled Tkel471BForm/PlayBut") == "true"; }
    PROCESS_INFORMATION owner(const std::string& log, const char* cls, const char* caption, UINT message,
                              const std::string& wParam, LPARAM lParam) {
        return start(kivo::test::testProgram("viewer_window_owner"),
                     "\"" + log + "\" \"" + cls + "\" \"" + caption + "\" " + std::to_string(message) + " " +
                         wParam + " " + std::to_string(lParam));
    }
};

TEST_F(ViewerMessages, OnlyTheTrayItselfStartsTheScheduledRecordingWhichIsAnsweredAndRecorded) {
    const std::string log = kivo::test::testDir() + "/tray.log";
    ReservationUiItem item = channel4DvdReservation(7, kivo::vcl::Now(), 8, "sched.mpg");
    ASSERT_TRUE(writeReservationValue(NEXT_SCHEDULE_ITEM_VALUE, formatReservationLine(&item)));
    startViewer();

    // From a process without the tray's window, and naming a tray window it does not own.
    PostMessageA(viewerWindow(), WM_SCHEDULE_START_RECORD, 0, SCHEDULE_START_MAGIC);
    const PROCESS_INFORMATION silent = owner(log, TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION, WM_NULL, "0", 0);
    ASSERT_TRUE(waitUntil([] { return FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION) != nullptr; }));
    PostMessageA(viewerWindow(), WM_SCHEDULE_START_RECORD,
                 reinterpret_cast<WPARAM>(FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION)),
                 SCHEDULE_START_MAGIC);
    Sleep(3000);
    EXPECT_TRUE(idle());
    EXPECT_EQ(kivo::test::readFile(log), "");
    PostMessageA(FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION), WM_CLOSE, 0, 0);
    ASSERT_EQ(exitCodeWithin(silent, 30000), 0u);

    // The tray's own start, with another tag first.
    const PROCESS_INFORMATION wrongTag = owner(log, TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION,
                                               WM_SCHEDULE_START_RECORD, "self", SCHEDULE_START_MAGIC + 1);
    Sleep(3000);
    EXPECT_TRUE(idle());
    PostMessageA(FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION), WM_CLOSE, 0, 0);
    ASSERT_EQ(exitCodeWithin(wrongTag, 30000), 0u);

    item.startTime = kivo::vcl::Now();
    item.stopTime = item.startTime + 8.0 / 86400.0;
    ASSERT_TRUE(writeReservationValue(NEXT_SCHEDULE_ITEM_VALUE, formatReservationLine(&item)));
    owner(log, TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION, WM_SCHEDULE_START_RECORD, "self",
          SCHEDULE_START_MAGIC);
    ASSERT_TRUE(waitUntil([&] { return kivo::test::readFile(log).find("1 1\n") != std::string::npos; }));
    ASSERT_TRUE(waitUntil([&] { return busy(); }));
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 120));
    const std::string file = driveC_ + "/KivoTray/sched.mpg";
    EXPECT_EQ(probe(file, "format=format_name"), "mpeg");
    EXPECT_EQ(probe(file, "stream=codec_name", "v:0"), "mpeg2video");
    EXPECT_GT(std::atof(probe(file, "format=duration").c_str()), 3.0);
}

TEST_F(ViewerMessages, RemoteButtonsCountOnlyFromTheIrToolsOwnProcess) {
    startViewer();
    // Button 31 is Play: from a process without the tool's window it does nothing.
    PostMessageA(viewerWindow(), WM_KEYBEAM_BUTTON, 31, 0x888);
    Sleep(3000);
    EXPECT_TRUE(idle());
    owner(kivo::test::testDir() + "/keybeam.log", "#32770", "KeyBeam", WM_KEYBEAM_BUTTON, "31", 0x888);
    EXPECT_TRUE(waitUntil([&] { return busy(); }));
}

TEST_F(ViewerMessages, CtrlHTogglesMinimisedAndTheRecordMediaKeyRecordsWithPreview) {
    startViewer();
    const HWND window = viewerWindow();
    auto ctrlH = [] {
        keybd_event(VK_CONTROL, 0, 0, 0);
        keybd_event('H', 0, 0, 0);
        keybd_event('H', 0, KEYEVENTF_KEYUP, 0);
        keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    };
    ctrlH();
    EXPECT_TRUE(waitUntil([&] { return IsIconic(window) != FALSE; }, 30));
    ctrlH();
    EXPECT_TRUE(waitUntil([&] { return IsIconic(window) == FALSE; }, 30));

    kivo::win::testing::sendAppCommand(window, 48);
    ASSERT_TRUE(waitUntil([&] { return busy(); }));
    // Record with preview: the video window shown while the file is written.
    EXPECT_TRUE(waitUntil([&] { return ctl("visible TvideoWinDummyForm") == "true"; }, 30));
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(recordFile()); }, 30));
    ASSERT_TRUE(clickUntil("Tkel471BForm/StopBut", [&] { return idle(); }));
    EXPECT_EQ(probe(recordFile(), "stream=codec_name", "v:0"), "mpeg2video");
}

TEST_F(ViewerMessages, ASuspendWhilePreviewingIsAskedAndCancelRefusesItWhileIdleItIsGranted) {
    const PROCESS_INFORMATION viewer = startViewer();
    EXPECT_TRUE(kivo::win::testing::simulateSuspend(true)) << "an idle viewer refused the suspend";
    EXPECT_EQ(ctl("boxes").find("System going to Sleep"), std::string::npos);

    ASSERT_TRUE(clickUntil("Tkel471BForm/PlayBut", [&] { return busy(); }));
    ctl("answer 2");
    EXPECT_FALSE(kivo::win::testing::simulateSuspend(true));
    EXPECT_NE(ctl("boxes").find(
                  "System going to Sleep\tGo to sleep state while running, stop encode/decode session"),
              std::string::npos);
    EXPECT_TRUE(busy()) << "the preview did not survive a refused suspend";
    // Granted (the box's default), the viewer closes on its own.
    EXPECT_TRUE(kivo::win::testing::simulateSuspend(true));
    EXPECT_EQ(exitCodeWithin(viewer, 60000), 0u);
}

// A board pulled while a graph runs ends the program (the engine's device error, tested with the UI
// controller on the real engine); with no graph running the removal comes as the device change.
TEST_F(ViewerMessages, ABoardUnpluggedWhileIdleLeavesTheViewerWithoutHardwareUntilItIsBack) {
    startViewer();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_EQ(kivo::test::runCommand("'" + bin_ + "kivoboardctl' unplug main"), 0);
    // The device change reaches the engine as the removal: only a file can play.
    EXPECT_TRUE(waitUntil([&] { return ctl("property Tkel471BForm/captionBtn GlyphIndex") == "1"; }));
    EXPECT_EQ(ctl("enabled Tkel471BForm/StopBut"), "false");
    EXPECT_EQ(ctl("enabled Tkel471BForm/PlayBut"), "false");
    EXPECT_EQ(ctl("enabled Tkel471BForm/PlayFileBut"), "true");
    ASSERT_EQ(kivo::test::runCommand("'" + bin_ + "kivoboardctl' plug main"), 0);
    EXPECT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(ctl("property Tkel471BForm/captionBtn GlyphIndex"), "0");
}

}  // namespace
