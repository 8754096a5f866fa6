// The tray scheduler's form on the virtual clock in one process: its ticks, states and messages
// against a timeline the test works out, with a stand-in viewer window on another thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "MyDebug.h"
#include "ReservationFixture.h"
#include "ScheduleMessages.h"
#include "TFormMain.h"
#include "TrayTestSupport.h"
#include "gui/testing.h"
#include "win/debug.h"
#include "win/osinfo.h"
#include "win/registry.h"

namespace gt = kivo::gui::testing;
using kivo::test::kSecondOfDay;
using kivo::test::localDateTime;
using kivo::test::makeReservation;
using kivo::test::StandInViewer;

namespace {

// One tick of the tray's timer as the test saw it.
struct Tick {
    int64_t ms;  // since the form was made
    int state;   // after the tick
    unsigned interval;
    bool operator==(const Tick&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Tick& t) {
    return o << "{" << t.ms << " ms, state " << t.state << ", " << t.interval << " ms}";
}

class TrayTimeline;

// The form whose wait after the launcher lets virtual time pass on its own thread, as the sleep does.
class TestTray : public TFormMain {
  public:
    TestTray(TrayTimeline* test, const std::string& folder) : TFormMain(Application, folder), test_(test) {}

  protected:
    void waitForLauncher() override;

  private:
    TrayTimeline* test_;
};

class TrayTimeline : public kivo::test::ReservationClockTest {
    friend class TestTray;

  protected:
    void SetUp() override {
        ReservationClockTest::SetUp();
        setLocalNow(t0Local());
        folder_ = kivo::test::freshDir("tray");
        // A launcher that only notes its starts.
        const std::string launcher = folder_ + "/kel471";
        kivo::test::writeFile(launcher, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/launches.txt\"\n");
        chmod(launcher.c_str(), 0755);
        const std::string editor = folder_ + "/timerbook";
        kivo::test::writeFile(editor, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/editor.txt\"\n");
        chmod(editor.c_str(), 0755);
        switchDebugOn();
        kivo::win::testing::setDebugCapture([this](const std::string& line) {
            std::lock_guard lock(debugLock_);
            debugLines_.push_back(line);
        });
        registerTrayStrings();
        gt::install();
        gt::reset();
    }
    void TearDown() override {
        delete form_;
        form_ = nullptr;
        viewer_.reset();
        kivo::win::testing::setDebugCapture({});
        ReservationClockTest::TearDown();
    }

    static void switchDebugOn() {
        HKLM_RegDataRW key(DEBUG_REG_KEY, 0);
        key.writeInt("g_EnableDebug", DEBUG_ENABLE_VALUE_1);
        key.writeInt("TraywatchSchedule", 1);
        MyDebug::forgetProcessSwitches();
    }

    // A Specify Date reservation starting `startSeconds` after the form is made, 40 s long.
    static ReservationUiItem reservation(int id, double startSeconds, double lengthSeconds = 40) {
        ReservationUiItem item =
            makeReservation(id, RECORD_MODE_SPECIFY_DATE, at(startSeconds), at(startSeconds + lengthSeconds));
        copyReservationText(item.programTitle, ("rec" + std::to_string(id)).c_str());
        copyReservationText(item.fileName, ("rec" + std::to_string(id) + ".mpg").c_str());
        return item;
    }
    static double at(double seconds) { return t0Local() + seconds * kSecondOfDay; }
    static double t0Local() { return localDateTime(2026, 3, 2, 10, 0, 0); }

    void startTray(const std::vector<ReservationUiItem>& items) {
        kivo::test::writeSchedule(folder_, items);
        t0_ = GetTickCount();
        form_ = new TestTray(this, folder_);
        Application->setMainForm(form_);
        ASSERT_NE(form_->timer, nullptr);
        // Each tick is noted; the viewer has then handled what the tick posted to it.
        form_->timer->OnTimer = [this](TObject* sender) {
            form_->myTimerTimer(sender);
            if (viewer_) viewer_->sync();
            if (form_->timer) ticks_.push_back({elapsed(), form_->trayState, form_->timer->Interval()});
        };
    }
    int64_t elapsed() const { return static_cast<int64_t>(GetTickCount() - t0_); }
    // Runs the message loop on the virtual clock until `ms` after the form was made.
    void runUntil(int64_t ms) {
        while (elapsed() < ms && !Application->Terminated())
            gt::advance(static_cast<unsigned>(std::min<int64_t>(1000, ms - elapsed())));
    }

    // The launcher's 6-s wait passes on the virtual clock, noted, and the viewer's window shows
    // meanwhile when the launcher is to bring it.
    void launcherBringsViewer(bool acknowledge) {
        viewerWithLauncher_ = true;
        acknowledge_ = acknowledge;
    }
    // The launcher's starts that have noted themselves, waiting up to 10 s of real time for `want`.
    int launches(int want = 0) const {
        int n = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string text = kivo::test::readFile(folder_ + "/launches.txt");
            n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            if (n >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return n;
    }
    bool debugSaw(const std::string& line) {
        std::lock_guard lock(debugLock_);
        return std::any_of(debugLines_.begin(), debugLines_.end(),
                           [&](const std::string& l) { return l.find(line) != std::string::npos; });
    }
    std::vector<DWORD> startTicks() {
        std::vector<DWORD> out;
        for (const auto& s : viewer_->starts()) out.push_back(static_cast<DWORD>(s.tick - t0_));
        return out;
    }

    std::string folder_;
    TFormMain* form_ = nullptr;
    std::unique_ptr<StandInViewer> viewer_;
    DWORD t0_ = 0;
    std::vector<Tick> ticks_;
    std::vector<int64_t> waits_;
    bool viewerWithLauncher_ = false;
    bool acknowledge_ = false;
    std::mutex debugLock_;
    std::vector<std::string> debugLines_;
};

void TestTray::waitForLauncher() {
    test_->waits_.push_back(test_->elapsed());
    if (test_->viewerWithLauncher_ && !test_->viewer_)
        test_->viewer_ = std::make_unique<StandInViewer>(test_->acknowledge_);
    kivo::win::testing::advanceVirtualClock(TRAY_LAUNCHER_WAIT_MS);
}

// The ticks of one reservation starting at T ms, as the timing rules give them: one-second ticks
// until T-60 s, ten-second ones until T-30 s, two-second ones until T-25 s; there the viewer is looked
// for (with the launcher and its 6-s wait when there is none yet); four ticks in state 2 (or the start)
// lead to state 5 and one-second ticks; the first tick at or after T posts; without an answer 25 ticks
// follow in state 9, then state 17 and, on the first tick past T+1 s, the next pick.
std::vector<Tick> expectedTicks(int64_t T, bool viewerRunning, int ackOnPostTick, int nextState) {
    std::vector<Tick> t;
    int64_t now = 0;
    auto tick = [&](int64_t step, int state, unsigned interval) {
        now += step;
        t.push_back({now, state, interval});
    };
    while (now + 1000 < T - 60000) tick(1000, 0, 1000);
    tick(1000, 0, 10000);
    while (now + 10000 < T - 30000) tick(10000, 0, 10000);
    tick(10000, 0, 2000);
    while (now + 2000 < T - 25000) tick(2000, 0, 2000);
    now += 2000;
    if (!viewerRunning) now += TRAY_LAUNCHER_WAIT_MS;  // the tick that slept ends late...
    t.push_back({now, 2, 2000});
    if (!viewerRunning) now -= 2000;  // ...and the next one comes at once
    for (int inTwo = 0; inTwo < 3 && now + 2000 < T; ++inTwo) tick(2000, 2, 2000);
    tick(2000, 5, 1000);
    while (now < T) tick(1000, now + 1000 >= T ? 9 : 5, 1000);
    for (int posted = 1; posted <= 25 && posted < ackOnPostTick; ++posted) tick(1000, 9, 1000);
    tick(1000, 17, 1000);
    do tick(1000, 17, 1000);
    while (now <= T + 1000);
    t.back().state = nextState;
    return t;
}

TEST_F(TrayTimeline, AReservationThreeMinutesAheadWakesTheViewerPostsAndRepostsThenTheTrayEnds) {
    const ReservationUiItem item = reservation(7, 180.5);
    launcherBringsViewer(false);
    startTray({item});
    EXPECT_EQ(form_->currentItem.id, 7);
    runUntil(215000);
    const int64_t T = 180500;
    const std::vector<Tick> expected = expectedTicks(T, false, 99, 0);
    ASSERT_GE(ticks_.size(), expected.size());
    EXPECT_EQ(std::vector<Tick>(ticks_.begin(), ticks_.begin() + expected.size()), expected);

    // The launcher once, at the first tick from T-25 s, with its parameter.
    EXPECT_EQ(waits_, std::vector<int64_t>{157000});
    ASSERT_EQ(launches(1), 1);
    EXPECT_EQ(kivo::test::readFile(folder_ + "/launches.txt"), "start_by_schedule\n");
    // Posted at the first tick at or after T, then 22 reposts on the 4th to the 25th tick.
    ASSERT_TRUE(viewer_);
    const auto starts = viewer_->starts();
    ASSERT_EQ(starts.size(), 23u);
    EXPECT_EQ(startTicks().front(), 181000u);
    EXPECT_EQ(startTicks()[1], 185000u);
    EXPECT_EQ(startTicks().back(), 206000u);
    for (const auto& s : starts) {
        EXPECT_EQ(s.tray, form_->Handle());
        EXPECT_EQ(s.tag, SCHEDULE_START_MAGIC);
        EXPECT_EQ(s.line, formatReservationLine(&item));
    }
    EXPECT_TRUE(debugSaw("*********** Repost Record Message ************"));
    EXPECT_TRUE(debugSaw("*********** FindKel471Window_StartRecord_Posted ************"));
    // Nothing left after the pick: the tray ends on the next tick.
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ticks_.back().ms, expected.back().ms + 1000);
}

TEST_F(TrayTimeline, AViewerAlreadyRunningIsPostedToOnceAndItsAnswerMovesTheTrayOnToTheNextReservation) {
    viewer_ = std::make_unique<StandInViewer>(true);
    const ReservationUiItem first = reservation(7, 180.5), second = reservation(8, 900);
    startTray({first, second});
    runUntil(184000);
    EXPECT_TRUE(waits_.empty()) << "the launcher was started";
    EXPECT_EQ(launches(), 0);
    EXPECT_EQ(startTicks(), std::vector<DWORD>{181000});
    const std::vector<Tick> expected = expectedTicks(180500, true, 1, 0);
    ASSERT_GE(ticks_.size(), expected.size());
    EXPECT_EQ(std::vector<Tick>(ticks_.begin(), ticks_.begin() + expected.size()), expected);
    EXPECT_TRUE(debugSaw("*********** Traywatch Receive AckOk ************"));
    EXPECT_EQ(form_->currentItem.id, 8);
    EXPECT_FALSE(Application->Terminated());
}

// 1169 while the acknowledged reservation records: the tray picks it again but does not start it twice.
TEST_F(TrayTimeline, AReloadDuringAnAcknowledgedRecordingDoesNotStartItAgain) {
    viewer_ = std::make_unique<StandInViewer>(true);
    startTray({reservation(7, 30.5), reservation(8, 900)});
    runUntil(34000);
    ASSERT_EQ(startTicks().size(), 1u);
    ASSERT_EQ(form_->currentItem.id, 8);
    PostMessageA(form_->Handle(), WM_SCHEDULE_RELOAD, 0, 0);
    runUntil(45000);
    EXPECT_EQ(startTicks().size(), 1u) << "the running reservation was posted again";
    EXPECT_EQ(form_->currentItem.id, 8);
    EXPECT_EQ(form_->trayState, TRAY_STATE_WAIT_START_APP);
}

// No viewer ever shows: the launcher is started again only 30 s after its last start, for ever late.
TEST_F(TrayTimeline, ALauncherThatShowsNoViewerIsStartedAgainOnlyEveryThirtySeconds) {
    startTray({reservation(7, 60.5, 600)});
    runUntil(60500 - 25000 + 150000);
    ASSERT_GE(waits_.size(), 4u);
    EXPECT_LE(waits_.size(), 6u);
    for (size_t i = 1; i < waits_.size(); ++i) EXPECT_GE(waits_[i] - waits_[i - 1], 30000) << i;
    EXPECT_EQ(launches(static_cast<int>(waits_.size())), static_cast<int>(waits_.size()));
    EXPECT_EQ(form_->currentItem.id, 7) << "the late start stays possible";
}

// NextScheduleItem cannot be written: nothing is posted (the viewer would record the previous
// value); the write is tried again on each tick, and state 5's give-up rule still holds.
TEST_F(TrayTimeline, AStartThatCannotBeWrittenIsNotPostedAndIsTriedAgainOnTheNextTick) {
    ASSERT_TRUE(writeReservationValue(NEXT_SCHEDULE_ITEM_VALUE, "\"stale\""));
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, RESERVATION_SUITE_KEY,
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    viewer_ = std::make_unique<StandInViewer>(true);
    const ReservationUiItem item = reservation(7, 30.5), later = reservation(8, 300.5);
    startTray({item, later});
    runUntil(34000);
    EXPECT_TRUE(startTicks().empty());
    EXPECT_TRUE(debugSaw("NextScheduleItem not written"));
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, RESERVATION_SUITE_KEY,
                                                   kivo::win::testing::KeyProtection::None),
              ERROR_SUCCESS);
    runUntil(35500);
    ASSERT_EQ(startTicks(), std::vector<DWORD>{35000});
    EXPECT_EQ(viewer_->starts()[0].line, formatReservationLine(&item));

    // The second one never gets written: given up after more than 20 ticks, without a post.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, RESERVATION_SUITE_KEY,
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    runUntil(300500 + 20000);
    EXPECT_EQ(form_->trayState, TRAY_STATE_WAIT_FOR_START_RECORD);
    runUntil(300500 + 21000);
    EXPECT_EQ(form_->trayState, TRAY_STATE_START_RECORD_ACKED);
    EXPECT_EQ(startTicks().size(), 1u);
}

struct FollowCase {
    int gapSeconds;
    int flagsKept;
};
void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.gapSeconds << " s after the stop";
}

class TrayShutdownFollow : public TrayTimeline, public ::testing::WithParamInterface<FollowCase> {};

// A reservation that shuts down keeps its flags only when no other one starts within 70 s of its stop.
TEST_P(TrayShutdownFollow, TheFlagsOfAShutDownReservationFollowTheGapToTheNextOne) {
    // The first one's stop is at 70.5 s.
    ReservationUiItem first = reservation(7, 30.5), second = reservation(8, 70.5 + GetParam().gapSeconds);
    first.shutdownPc = first.closeApp = 1;
    viewer_ = std::make_unique<StandInViewer>(true);
    startTray({first, second});
    runUntil(31500);
    ASSERT_EQ(viewer_->starts().size(), 1u);
    ReservationUiItem written;
    ASSERT_EQ(parseReservationLine(viewer_->starts()[0].line.c_str(), &written), 1);
    EXPECT_EQ(written.id, 7);
    EXPECT_EQ(written.shutdownPc, GetParam().flagsKept);
    EXPECT_EQ(written.closeApp, GetParam().flagsKept);
}

INSTANTIATE_TEST_SUITE_P(Gaps, TrayShutdownFollow, ::testing::Values(FollowCase{60, 0}, FollowCase{80, 1}),
                         [](const auto& info) {
                             return "Gap" + std::to_string(info.param.gapSeconds) + "s";
                         });

// After a shut-down reservation the tray holds nothing, stays, and counts down on the viewer's request.
TEST_F(TrayTimeline, AShutDownRequestCountsDownFromNineAgainOnASecondRequestAndPowersOff) {
    ReservationUiItem item = reservation(7, 30.5);
    item.shutdownPc = 1;
    viewer_ = std::make_unique<StandInViewer>(true);
    startTray({item});
    runUntil(60000);
    EXPECT_EQ(form_->currentItem.id, 0);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_FALSE(form_->Visible());

    std::vector<std::string> captions;
    auto requestShutdown = [&] {
        PostMessageA(form_->Handle(), WM_SCHEDULE_TRAY_CMD, 0, 0);
        gt::pump();
    };
    auto tickOnce = [&] {
        runUntil(elapsed() + 1000);
        captions.push_back(gt::caption("FormMain/closePcLabel"));
    };
    // (1, 0) is no request.
    PostMessageA(form_->Handle(), WM_SCHEDULE_TRAY_CMD, 1, 0);
    tickOnce();
    EXPECT_EQ(form_->countdown, 10);
    captions.clear();
    requestShutdown();
    EXPECT_TRUE(form_->Visible());
    EXPECT_EQ(form_->Caption(), "Tv Schedule");
    tickOnce();
    // As the user sees it: red text on the label's rows only, in a 246 x 91 client area.
    const std::string shot = kivo::test::freshDir("shot") + "/countdown.png";
    ASSERT_TRUE(gt::screenshot("FormMain", shot));
    std::string size, raw;
    kivo::test::runCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + shot + "'",
                           &size);
    EXPECT_EQ(size, "246,91\n");
    kivo::test::runCommand(
        "ffmpeg -v error -i '" + shot + "' -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3", &raw);
    int redOnLabel = 0, redElsewhere = 0, pixel = 0;
    std::istringstream values(raw);
    for (int r, g, b; values >> r >> g >> b; ++pixel) {
        if (r < 160 || g > 90 || b > 90) continue;
        const int y = pixel / 246;
        ++(y >= 20 && y < 33 ? redOnLabel : redElsewhere);
    }
    EXPECT_GT(redOnLabel, 20);
    EXPECT_EQ(redElsewhere, 0);
    for (int i = 0; i < 2; ++i) tickOnce();
    requestShutdown();
    while (form_->Visible() && captions.size() < 20) tickOnce();
    const std::vector<std::string> want = {
        "Close PC after 9 Second", "Close PC after 8 Second", "Close PC after 7 Second",
        "Close PC after 9 Second", "Close PC after 8 Second", "Close PC after 7 Second",
        "Close PC after 6 Second", "Close PC after 5 Second", "Close PC after 4 Second",
        "Close PC after 3 Second", "Close PC after 2 Second", "Close PC after 1 Second",
        "Close PC after 0 Second"};
    EXPECT_EQ(captions, want);
    const auto power = kivo::win::testing::powerRequests();
    const auto exit =
        std::find_if(power.begin(), power.end(), [](const auto& p) { return p.function == "ExitWindowsEx"; });
    ASSERT_NE(exit, power.end());
    EXPECT_EQ(exit->flags, static_cast<DWORD>(EWX_POWEROFF | EWX_FORCEIFHUNG));
    EXPECT_TRUE(exit->succeeded);
    char line[64];
    std::snprintf(line, sizeof line, "power request: ExitWindowsEx flags=0x%x ok=1",
                  EWX_POWEROFF | EWX_FORCEIFHUNG);
    EXPECT_TRUE(debugSaw(line));
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(TrayTimeline, CancelDuringTheCountdownEndsWithoutShuttingDown) {
    startTray({reservation(7, 3000)});
    PostMessageA(form_->Handle(), WM_SCHEDULE_TRAY_CMD, 0, 0);
    runUntil(3500);
    ASSERT_EQ(gt::caption("FormMain/closePcLabel"), "Close PC after 7 Second");
    gt::click("FormMain/cancelButton");
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(form_->countdown, 10);
    gt::advance(15000);
    for (const auto& p : kivo::win::testing::powerRequests()) EXPECT_NE(p.function, "ExitWindowsEx");
}

TEST_F(TrayTimeline, AnEmptyScheduleEndsTheTrayOnItsFirstTick) {
    startTray({});
    runUntil(999);
    EXPECT_FALSE(Application->Terminated());
    runUntil(1000);
    EXPECT_TRUE(Application->Terminated());
}

// Right after the start of its only reservation, an Every Day one has no next occurrence to pick.
TEST_F(TrayTimeline, AnEveryDayReservationAloneEndsTheTrayAfterItsStart) {
    viewer_ = std::make_unique<StandInViewer>(true);
    ReservationUiItem daily = reservation(7, 30.5);
    daily.recordMode = RECORD_MODE_EVERY_DAY;
    startTray({daily});
    runUntil(31500);
    EXPECT_EQ(viewer_->starts().size(), 1u);
    runUntil(40000);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(TrayTimeline, TheTrayIconOpensTheMenuOnARightClickOnly) {
    startTray({reservation(7, 3000)});
    const auto icons = gt::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, form_->Handle());
    EXPECT_EQ(icons[0].id, TRAY_ICON_ID);
    EXPECT_EQ(icons[0].callbackMessage, WM_TRAY_ICON_NOTIFY);
    EXPECT_EQ(icons[0].tip, "Tv Schedule");
    EXPECT_EQ(form_->trayIcon.uFlags, 7u);
    EXPECT_EQ(form_->Caption(), "_KivoTimerbook_");
    EXPECT_EQ(form_->ClientWidth(), 246);
    EXPECT_EQ(form_->ClientHeight(), 91);

    int opened = 0;
    gt::whenModal("popup", [&](kivo::vcl::TObject*) {
        ++opened;
        gt::chooseMenu("Run Schedule");
    });
    ASSERT_TRUE(gt::trayClick(TRAY_ICON_ID, WM_LBUTTONDBLCLK));
    EXPECT_EQ(opened, 0) << "a double click opened the menu";
    ASSERT_TRUE(gt::trayClick(TRAY_ICON_ID, WM_RBUTTONUP));
    EXPECT_EQ(opened, 1);
    for (int i = 0; i < 500 && kivo::test::readFile(folder_ + "/editor.txt").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kivo::test::readFile(folder_ + "/editor.txt"), "started\n");

    gt::whenModal("popup", [](kivo::vcl::TObject*) { gt::chooseMenu("Exit"); });
    ASSERT_TRUE(gt::trayClick(TRAY_ICON_ID, WM_RBUTTONUP));
    EXPECT_TRUE(Application->Terminated());
}

}  // namespace
