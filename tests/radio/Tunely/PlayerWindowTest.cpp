// The player window in the test process on the virtual clock: direct frequency entry with its
// error flash and entry time-out, single steps with a step of 0, and the search that a held TUNE
// button starts and its release turns into a seek for the next station's carrier; closing the
// window ends the search thread even while it seeks; the transport buttons follow the play state
// and a recording that cannot start says so and returns to the radio.
#include <com/bstr.h>

#include "PlayerWindowFixture.h"

namespace tunely_test {
namespace {

using kivo::com::utf8ToWide;

TEST_F(PlayerWindow, DirectEntryTunesFlashesAndCompletesAfterAPause) {
    struct Case {
        std::vector<int> keys;
        DWORD hz;  // 0: back to where the entry began
        bool flash;
        std::string shown;
    } cases[] = {{{1, 0, 5, 2, 0}, 105200000, false, "105.20"},
                 {{0, 8, 8, 0, 0}, 88000000, false, " 88.00"},
                 {{6}, 0, true, ""},
                 {{7, 5}, 0, true, ""}};
    for (const Case& c : cases) {
        const DWORD before = app->m_dwFrequency;
        for (int d : c.keys) digits({d});
        EXPECT_EQ(c.hz ? c.hz : before, app->m_dwFrequency);
        EXPECT_EQ(c.flash, dlg->led().outOfRange());
        if (!c.shown.empty()) {
            EXPECT_EQ(c.shown, dlg->led().frequencyText());
        }
        gt::advance(2000);  // the warning's five ticks
    }
    // Digits faster than the entry timer, then a pause: the rest counts as zeros.
    digits({9, 8});
    EXPECT_EQ(88000000u, app->m_dwFrequency);
    gt::advance(3000);
    EXPECT_EQ(88000000u, app->m_dwFrequency);
    gt::advance(1500);
    EXPECT_EQ(98000000u, app->m_dwFrequency);
    EXPECT_FALSE(dlg->led().entryBlinking());
}

TEST_F(PlayerWindow, StepsOnTheGridAndAStepOfZeroCountsAsFiftyKilohertz) {
    app->m_dwStepFreq = 50000;
    dlg->TuneTo(100725000);
    command(ID_TUNE_UP, SBN_CLICKED);
    EXPECT_EQ(100750000u, app->m_dwFrequency);
    dlg->TuneTo(100725000);
    command(ID_TUNE_DW, SBN_CLICKED);
    EXPECT_EQ(100650000u, app->m_dwFrequency);
    app->m_dwStepFreq = 0;
    command(ID_TUNE_UP, SBN_CLICKED);
    EXPECT_EQ(100700000u, app->m_dwFrequency);
    dlg->TuneTo(app->m_pMovie->m_dwFmBandMax);
    command(ID_TUNE_UP, SBN_CLICKED);
    EXPECT_EQ(app->m_pMovie->m_dwFmBandMin, app->m_dwFrequency);
}

TEST_F(PlayerWindow, AHeldTuneButtonStepsAndItsReleaseSeeksTheNextCarrier) {
    app->m_dwStepFreq = 100000;
    dlg->TuneTo(100000000);
    command(ID_TUNE_UP, SBN_HELD);
    EXPECT_EQ(SEARCH_STEP_UP, app->m_nSearchMode);
    for (int i = 0; i < 200 && app->m_dwFrequency < 100300000; ++i) gt::advance(20);
    EXPECT_GE(app->m_dwFrequency, 100300000u);  // a step series
    command(ID_TUNE_UP, SBN_RELEASED);
    untilIdle();
    EXPECT_EQ(101100000u, app->m_dwFrequency);  // "Kivo Talk"
    // Down from the band's lower end wraps to the top and comes down to the highest station.
    dlg->TuneTo(app->m_pMovie->m_dwFmBandMin);
    command(ID_TUNE_DW, SBN_HELD);
    command(ID_TUNE_DW, SBN_RELEASED);
    untilIdle();
    EXPECT_EQ(104300000u, app->m_dwFrequency);
    // Up from there: the seek starts 200 kHz on, wraps at the top and finds the lowest station.
    command(ID_TUNE_UP, SBN_HELD);
    command(ID_TUNE_UP, SBN_RELEASED);
    untilIdle();
    EXPECT_EQ(88500000u, app->m_dwFrequency);
}

TEST_F(PlayerWindow, TheVolumeViewTogglesAndItsButtonsKeepTheRange) {
    command(ID_VOLUME);
    EXPECT_EQ(VIEW_VOLUME, dlg->m_nView);
    EXPECT_TRUE(dlg->volumePanel().GetStyle() & WS_VISIBLE);  // (the test's window is never shown)
    gt::advance(11000);  // its time-out leaves it shown
    EXPECT_EQ(VIEW_VOLUME, dlg->m_nView);
    app->m_dwVolume = 95;
    dlg->volumePanel().SendMessage(WM_COMMAND, MAKEWPARAM(ID_VOLUME_INCREASE, 0));
    EXPECT_EQ(100u, app->m_dwVolume);
    app->m_dwVolume = 5;
    dlg->volumePanel().SendMessage(WM_COMMAND, MAKEWPARAM(ID_VOLUME_DECREASE, 0));
    EXPECT_EQ(0u, app->m_dwVolume);
    command(ID_VOLUME);
    EXPECT_EQ(VIEW_RADIO, dlg->m_nView);
    EXPECT_FALSE(dlg->volumePanel().GetStyle() & WS_VISIBLE);
}

TEST_F(PlayerWindow, ClosingWhileSeekingEndsTheSearchThread) {
    app->m_dwStepFreq = 100000;
    command(ID_TUNE_UP, SBN_HELD);
    command(ID_TUNE_UP, SBN_RELEASED);
    gt::advance(30);
    dlg->DestroyWindow();
    EXPECT_EQ(SEARCH_SEEK_UP, app->m_nSearchMode);  // it was still seeking: nothing touched it after
    dlg.reset();
}

TEST_F(PlayerWindow, EditsOverTheSkinGetTheirOwnColoursOtherControlsTheDefault) {
    // An edit and a static of the window, as the preset editor's would be.
    HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD, 0, 0, 40, 12, dlg->m_hWnd, nullptr, nullptr, nullptr);
    HWND label = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 20, 40, 12, dlg->m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_TRUE(edit && label);
    HDC dc = CreateCompatibleDC(nullptr);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    const auto brush = reinterpret_cast<HBRUSH>(
        dlg->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
    ASSERT_TRUE(brush);
    LOGBRUSH lb{};
    ASSERT_NE(0, GetObject(brush, sizeof lb, &lb));
    EXPECT_EQ(RGB(200, 100, 200), lb.lbColor);
    EXPECT_EQ(RGB(200, 100, 100), GetTextColor(dc));
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));

    SetTextColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    const auto other =
        dlg->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label));
    EXPECT_NE(reinterpret_cast<LRESULT>(brush), other);
    EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc));
    EXPECT_EQ(OPAQUE, GetBkMode(dc));
    DeleteDC(dc);
    DestroyWindow(edit);
    DestroyWindow(label);
}

TEST_F(PlayerWindow, TransportButtonsFollowThePlayState) {
    app->m_strRecordFolder = utf8ToWide(kivo::test::freshDir("records"));
    auto enabled = [&](UINT id) { return dlg->buttonOf(id)->IsWindowEnabled() != 0; };
    const struct {
        UINT command;  // 0: as the window starts, listening
        int state;
        bool play, stop, pause;
    } steps[] = {{0, PLAY_RADIO, true, false, true},
                 {ID_RECORD, PLAY_RECORDING, true, true, false},
                 {ID_PLAY, PLAY_FILE, false, true, true},  // ends the recording and plays it
                 {ID_STOP, PLAY_RADIO, true, false, true}};
    for (const auto& s : steps) {
        if (s.command) command(s.command);
        ASSERT_EQ(s.state, app->m_nPlayState) << s.command;
        EXPECT_EQ(s.play, enabled(ID_PLAY)) << s.command;
        EXPECT_EQ(s.stop, enabled(ID_STOP)) << s.command;
        EXPECT_EQ(s.pause, enabled(ID_PAUSE)) << s.command;
        EXPECT_EQ(s.pause ? 0 : 3, dlg->buttonOf(ID_PAUSE)->frame()) << s.command;  // 3: the disabled frame
    }
}

TEST_F(PlayerWindow, ARecordingWhoseGraphFailsSaysSoAndKeepsTheLastFile) {
    gt::reset();
    app->m_strLastFile = L"/earlier/FM  98.50-2005_0629_0650_11.wav";
    app->m_strRecordFolder = L"/no/such/folder";
    command(ID_RECORD);
    EXPECT_EQ(PLAY_RADIO, app->m_nPlayState);
    EXPECT_EQ(L"/earlier/FM  98.50-2005_0629_0650_11.wav", app->m_strLastFile);
    const auto boxes = gt::dialogs();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("This audio format is not support on your system.", boxes[0].text);
    EXPECT_EQ(2, dlg->led().m_nMode);
    EXPECT_EQ(State_Running, app->m_pMovie->GetState());  // listening again
}

TEST_F(PlayerWindow, ASkinnedStaticDrawsItsTextInTheFirstColour) {
    CSStatic label;
    ASSERT_TRUE(label.Create("88", WS_CHILD | WS_VISIBLE, CRect(0, 0, 60, 24), dlg.get(), 16, RGB(255, 0, 255),
                             RGB(34, 34, 34), 6100));
    HBITMAP shot = gt::grab("Tunely/#6100");
    ASSERT_NE(nullptr, shot);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, shot);
    int first = 0, second = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x) {
            const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
            first += c == RGB(255, 0, 255);
            second += c == RGB(34, 34, 34);
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shot);
    EXPECT_GT(first, 10);
    EXPECT_EQ(0, second);
    label.DestroyWindow();
}

}  // namespace
}  // namespace tunely_test
