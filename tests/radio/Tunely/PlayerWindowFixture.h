// The player window made in the test process on the virtual clock, listening on a heron board.
#pragma once

#include <gui/testing.h>
#include <win/clock.h>
// The forms library's message-map macros give way to the class library's.
#undef BEGIN_MESSAGE_MAP
#undef END_MESSAGE_MAP

#include "PlayerDlg.h"
#include "TunelyFixture.h"

namespace tunely_test {

namespace gt = kivo::gui::testing;

class PlayerWindow : public TunelyFixture {
  protected:
    void SetUp() override {
        TunelyFixture::SetUp();
        kivo::win::testing::installVirtualClock();
        RegisterPlayerResources();
        selectDevice();
        app->m_dwFrequency = 100700000;
        const std::string skin = kivo::test::binDir() + "/Skins/default";
        layout.Load(std::wstring(skin.begin(), skin.end()), L"layout.xml");
        ASSERT_FALSE(layout.m_Items.empty());
        dlg = std::make_unique<CPlayerDlg>(&layout, nullptr);
        ASSERT_TRUE(dlg->Create(IDD_PLAYER));
        // The search thread's first act starts the radio.
        for (int i = 0; i < 1000 && app->m_pMovie->GetState() != State_Running; ++i) gt::advance(10);
        ASSERT_EQ(State_Running, app->m_pMovie->GetState());
    }
    void TearDown() override {
        if (dlg && dlg->m_hWnd) dlg->DestroyWindow();
        dlg.reset();
        kivo::win::testing::removeVirtualClock();
        TunelyFixture::TearDown();
    }
    void command(UINT id, UINT code = 0) {
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, code));
        gt::pump();
    }
    void digits(std::initializer_list<int> ds) {
        for (int d : ds) command(ID_NUMBER_0 + static_cast<UINT>(d));
    }
    // Runs the virtual clock until the search has found a station (bounded by steps, not time).
    void untilIdle() {
        for (int i = 0; i < 20000 && app->m_nSearchMode != SEARCH_IDLE; ++i) gt::advance(5);
        ASSERT_EQ(SEARCH_IDLE, app->m_nSearchMode);
        gt::advance(20);
    }
    CSkinLayout layout;
    std::unique_ptr<CPlayerDlg> dlg;
};

}  // namespace tunely_test
