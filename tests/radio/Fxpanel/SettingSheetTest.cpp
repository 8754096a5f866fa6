// The player's settings sheet: the Recording page's lists, folder and indices, the Sound Effect page's
// control over the card (heard through the listening graph), the Device page and the sheet's buttons.
#include "FxpanelFixture.h"
#include "Movie.h"
#include "SettingSheet.h"
#include "TunelyFixture.h"

namespace tunely_test {
namespace {

namespace gt = kivo::gui::testing;
using fxpanel_test::dragTo;
using fxpanel_test::regsvr;
constexpr DWORD kStationHz = 104300000;  // "Kivo Hits", a 1500 Hz tone

// Adds to the player fixture what the sheet needs to open: the simulated GUI, the registered
// control, support for hosting it, the strings and a selected device.
class SettingSheet : public TunelyFixture {
  protected:
    std::string boardsText() const override { return "[main]\nkind=850\n"; }
    void SetUp() override {
        // The base runs first because selectDevice and the tests work on the app.
        TunelyFixture::SetUp();
        gt::install();
        gt::reset();
        ASSERT_EQ(0, regsvr(""));
        // A dialog can create an ActiveX control only after this call, so it precedes every sheet.
        AfxEnableControlContainer();
        RegisterTunelyStrings();
        // A fatal failure inside selectDevice returns only from that function; the wrapper makes
        // it end the set-up as well.
        ASSERT_NO_FATAL_FAILURE(selectDevice());
    }
    // One form of path serves the sheet's buttons, the controls on its pages and those inside the
    // hosted panel.
    static std::string at(UINT id) { return "SETTING/#" + std::to_string(id); }
};

TEST_F(SettingSheet, RecordingPageListsTheRecordersAndHandsBackTheChoices) {
    app->m_strRecordFolder = L"C:\\Old";
    app->m_dwRecordAudioFormat = 0;
    app->m_dwRecordAudioAttribue = 99;  // out of the recorder's formats: the first
    // Answers the folder picker that the Browse click opens, so the click returns with a path. A
    // request of another kind gets a default answer.
    gt::setDialogResponder([](const kivo::gui::DialogRequest& r) {
        kivo::gui::DialogAnswer a;
        if (r.kind == kivo::gui::DialogRequest::Folder) {
            EXPECT_EQ("Pick a Directory", r.caption);
            a = {true, 1, "C:\\Music"};
        }
        return a;
    });
    // The checks live in a callback; without this flag a sheet that never opened would skip them
    // unnoticed.
    bool ran = false;
    // Has to be registered before RunSettingSheet, which returns only when the sheet is closed,
    // here by the callback's own click on OK.
    gt::whenModal("SETTING", [&](kivo::vcl::TObject*) {
        ran = true;
        const std::vector<std::string> formats = gt::items(at(IDC_RECORD_FORMAT));
        ASSERT_EQ(app->m_Recorders.size(), formats.size());
        EXPECT_EQ("PCM                   (*.wav)", formats.at(0));
        EXPECT_EQ(0, gt::itemIndex(at(IDC_RECORD_FORMAT)));
        EXPECT_EQ(0, gt::itemIndex(at(IDC_RECORD_ATTRIBUTE)));
        EXPECT_EQ(app->m_Recorders[0]->OutputFormats.GetCount(), gt::items(at(IDC_RECORD_ATTRIBUTE)).size());
        EXPECT_EQ("C:\\Old", gt::text(at(IDC_RECORD_PATH)));
        EXPECT_FALSE(gt::visible(at(IDC_SOURCE_FORMAT)));
        // With a single recorder there is no other format to change to, and the index expected at
        // the end, size minus 1, is then 0.
        if (app->m_Recorders.size() > 1) {
            // A format change puts the attribute back on the first line.
            if (gt::items(at(IDC_RECORD_ATTRIBUTE)).size() > 1) gt::select(at(IDC_RECORD_ATTRIBUTE), 1);
            // The last recorder is chosen so that the index handed back differs from the 0 set at
            // the start.
            gt::select(at(IDC_RECORD_FORMAT), static_cast<int>(app->m_Recorders.size()) - 1);
            EXPECT_EQ(0, gt::itemIndex(at(IDC_RECORD_ATTRIBUTE)));
        }
        gt::click(at(IDC_BROWSE));
        EXPECT_EQ("C:\\Music", gt::text(at(IDC_RECORD_PATH)));
        // OK alone, at the right edge where the hidden buttons were.
        EXPECT_FALSE(gt::visible(at(IDCANCEL)));
        EXPECT_FALSE(gt::visible(at(ID_APPLY_NOW)));
        EXPECT_TRUE(gt::visible(at(IDOK)));
        // OK must lie in the right half and end within 20 units of the sheet's edge: with the
        // sheet's right side at 400, its own may be from 380 to 400.
        const auto sheet = gt::rect("SETTING"), ok = gt::rect(at(IDOK));
        EXPECT_GT(ok.left, sheet.left + (sheet.right - sheet.left) / 2);
        EXPECT_LE(ok.right, sheet.right);
        EXPECT_GE(ok.right, sheet.right - 20);
        gt::click(at(IDOK));
    });
    EXPECT_EQ(IDOK, RunSettingSheet(*app, nullptr));
    EXPECT_TRUE(ran);
    // These fields are read after the sheet has returned, so they show what OK handed back to the
    // app.
    EXPECT_EQ(L"C:\\Music", app->m_strRecordFolder);
    EXPECT_EQ(app->m_Recorders.size() - 1, app->m_dwRecordAudioFormat);
    EXPECT_EQ(0u, app->m_dwRecordAudioAttribue);
}

TEST_F(SettingSheet, WithoutAUsableRecorderTheStoredFolderComesBack) {
    app->m_strRecordFolder = L"C:\\Keep";
    // As a DWORD, -1 is the largest value and no recorder's index. The lists then stay empty,
    // whereas the attribute 99 with a valid format falls back to the first line.
    app->m_dwRecordAudioFormat = app->m_dwRecordAudioAttribue = static_cast<DWORD>(-1);
    gt::whenModal("SETTING", [&](kivo::vcl::TObject*) {
        EXPECT_TRUE(gt::items(at(IDC_RECORD_FORMAT)).empty());
        EXPECT_TRUE(gt::items(at(IDC_RECORD_ATTRIBUTE)).empty());
        EXPECT_EQ("C:\\Keep", gt::text(at(IDC_RECORD_PATH)));
        gt::click(at(IDOK));
    });
    EXPECT_EQ(IDOK, RunSettingSheet(*app, nullptr));
    EXPECT_EQ(L"C:\\Keep", app->m_strRecordFolder);
}

TEST_F(SettingSheet, SoundEffectAndDevicePagesShowTheCardAndCancelChangesNothing) {
    app->m_strRecordFolder = L"C:\\Same";
    gt::whenModal("SETTING", [&](kivo::vcl::TObject*) {
        // The tabs count from 0: the Recording page is shown first, 1 is the Sound Effect page and
        // 2 the Device page.
        gt::select("SETTING/#" + std::to_string(AFX_IDC_TAB_CONTROL), 1);
        EXPECT_TRUE(gt::enabled(at(216)));  // the control bound the card at level 3
        EXPECT_TRUE(gt::enabled(at(221)));
        gt::select("SETTING/#" + std::to_string(AFX_IDC_TAB_CONTROL), 2);
        HWND sheet = gt::windowOf("SETTING");
        // The Device page is the last page made: its device box holds the one device.
        HWND page = nullptr;
        // Looks through the sheet's direct children for the visible page that has this box; the
        // visibility test passes over the pages of the other tabs.
        for (HWND c = GetWindow(sheet, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (IsWindowVisible(c) && CWnd::findChild(c, IDC_INPUT_PORT2)) page = c;
        ASSERT_TRUE(page);
        HWND devices = CWnd::findChild(page, IDC_DEVICE);
        EXPECT_EQ(1, SendMessageA(devices, CB_GETCOUNT, 0, 0));
        EXPECT_EQ(0, SendMessageA(devices, CB_GETCURSEL, 0, 0));
        EXPECT_FALSE(IsWindowEnabled(CWnd::findChild(page, IDC_INPUT_PORT)));
        EXPECT_EQ(0, SendMessageA(CWnd::findChild(page, IDC_INPUT_PORT2), CB_GETCOUNT, 0, 0));
        // Escape stands for Cancel, which is hidden on this sheet.
        gt::key("SETTING", VK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, RunSettingSheet(*app, nullptr));
    EXPECT_EQ(L"C:\\Same", app->m_strRecordFolder);
}

TEST_F(SettingSheet, ThePanelsVolumeAndBalanceAreHeardAndDefaultUndoesThem) {
    // Declared outside the callback because the recordings are compared after the sheet has
    // closed.
    std::string plain, shaped, back;
    auto listen = [this](const std::string& name) { return listenOnDevice(*app, kStationHz, name); };
    gt::whenModal("SETTING", [&](kivo::vcl::TObject*) {
        // All three recordings are made while the sheet is open, so the panel's changes must act
        // on the card at once, without waiting for OK.
        plain = listen("plain.wav");
        dragTo(at(221), -20);
        dragTo(at(222), 100);
        EXPECT_EQ("-20", gt::text(at(228)));
        EXPECT_EQ("100", gt::text(at(232)));
        // The labels show only what the panel believes; the board's state shows that the driver
        // received the values.
        auto& st = board()->state();
        EXPECT_EQ(-20, st.getInt(kivo::boards::keys::kSoundVolume, 0));
        EXPECT_EQ(100, st.getInt(kivo::boards::keys::kSoundBalance, 0));
        shaped = listen("shaped.wav");
        // Default must undo both rows, so the third recording is expected to match the first
        // again.
        gt::click(at(241));
        back = listen("back.wav");
        gt::click(at(IDOK));
    });
    // Takes no app, yet its window answers to the same "SETTING" path as the full sheet.
    EXPECT_EQ(IDOK, RunSoundEffectSheet(nullptr));
    expectVolumeAndBalanceHeard(plain, shaped, back);
}

}  // namespace
}  // namespace tunely_test
