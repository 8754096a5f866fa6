// The preset editor as the player window opens it: the slot it proposes, the fields it fills, OK
// storing the frequency field's value in Hz with the typed name and the new tip, EXIT storing
// nothing, the preset and TUNE buttons working on the fields, the hover frames of its hot areas,
// and the transport buttons following the play state.
#include <cstring>

#include "PlayerWindowFixture.h"

namespace tunely_test {
namespace {

constexpr DWORD kHover = RGB(0, 23, 240);

class PresetEditor : public PlayerWindow {
  protected:
    CPresetPanel& editor() { return dlg->presetEditor(); }
    std::string field(UINT id) { return editor().GetDlgItem(static_cast<int>(id))->GetWindowText(); }
    void typeInto(CWnd& w, const std::string& s) {
        for (char c : s) w.SendMessage(WM_CHAR, static_cast<unsigned char>(c));
    }
    void mouseAt(UINT msg, const CRect& area) {
        const POINT c{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        editor().SendMessage(msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(c.x, c.y));
        gt::pump();
    }
    void clickArea(const CRect& area) {
        mouseAt(WM_LBUTTONDOWN, area);
        mouseAt(WM_LBUTTONUP, area);
    }
    static void setPreset(TUNELY_PRESET& p, DWORD hz, const std::wstring& name) {
        p.dwFrequency = hz;
        SetPresetName(p, name);
    }
    std::string tip(int index) { return dlg->buttonOf(ID_PRESET_1 + static_cast<UINT>(index))->tipText(); }
    // The colour of a pixel of the editor as drawn.
    COLORREF pixel(int x, int y) {
        HBITMAP shot = gt::grab("Tunely/#" + std::to_string(ID_PRESET_EDITOR));
        EXPECT_NE(nullptr, shot);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, shot);
        const COLORREF c = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(shot);
        return c & 0xFFFFFF;
    }
};

TEST_F(PresetEditor, OkStoresTheFieldFrequencyInHertzWithTheNameAndTheTipFollows) {
    dlg->TuneTo(98450000);
    command(ID_NUMBER_SAVE);
    EXPECT_EQ(VIEW_PRESET_EDIT, dlg->m_nView);
    EXPECT_TRUE(editor().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(dlg->led().GetStyle() & WS_VISIBLE);
    EXPECT_EQ("98.45", field(ID_FREQUENCY_FIELD));
    EXPECT_EQ("1", field(ID_PRESET_FIELD));  // the first empty preset
    EXPECT_EQ("", field(ID_NAME_FIELD));
    EXPECT_EQ("Preset 1", tip(0));

    typeInto(editor().nameField(), "Kivo Jazz");
    clickArea(editor().okArea());
    // Through the field's float the stored value would be 98449996 Hz.
    EXPECT_EQ(98450000u, app->m_Presets[0].dwFrequency);
    EXPECT_EQ(L"Kivo Jazz", PresetName(app->m_Presets[0]));
    EXPECT_EQ(VIEW_RADIO, dlg->m_nView);
    EXPECT_EQ("98.45 MHz - Kivo Jazz", tip(0));
    EXPECT_EQ("Kivo Jazz", dlg->led().textLine());
    EXPECT_EQ(98450000u, app->m_dwFrequency);
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(IsPresetEmpty(app->m_Presets[i])) << i;
}

TEST_F(PresetEditor, ExitStoresNothingAndTheTimeOutLeavesTheEditorShown) {
    setPreset(app->m_Presets[2], 100700000, L"Kivo Talk");
    const TUNELY_PRESET before = app->m_Presets[2];
    const std::string tipBefore = tip(2);
    command(ID_NUMBER_SAVE);
    EXPECT_EQ("3", field(ID_PRESET_FIELD));  // the preset that holds the frequency
    EXPECT_EQ("Kivo Talk", field(ID_NAME_FIELD));
    gt::advance(11000);
    EXPECT_EQ(VIEW_PRESET_EDIT, dlg->m_nView);
    command(ID_VOLUME);  // no effect in this view
    EXPECT_EQ(VIEW_PRESET_EDIT, dlg->m_nView);
    typeInto(editor().nameField(), " changed");
    clickArea(editor().exitArea());
    EXPECT_EQ(VIEW_RADIO, dlg->m_nView);
    EXPECT_EQ(0, std::memcmp(&before, &app->m_Presets[2], sizeof before));
    EXPECT_EQ(tipBefore, tip(2));
}

TEST_F(PresetEditor, TheProposedSlot) {
    struct Case {
        std::vector<std::pair<int, DWORD>> stored;  // index, Hz (named "S<index>")
        std::string slot, name;
    } cases[] = {
        {{{4, 100700000}}, "5", "S4"},                                  // holds the frequency
        {{{0, 90000000}, {1, 0}, {2, 91000000}}, "2", ""},              // first empty: frequency 0
        {{{0, 90000000}, {1, 200000000}}, "2", ""},                     // outside the band is empty
    };
    for (const Case& c : cases) {
        std::memset(app->m_Presets, 0, sizeof app->m_Presets);
        for (auto [i, hz] : c.stored) setPreset(app->m_Presets[i], hz, L"S" + std::to_wstring(i));
        command(ID_NUMBER_SAVE);
        EXPECT_EQ(c.slot, field(ID_PRESET_FIELD));
        EXPECT_EQ(c.name, field(ID_NAME_FIELD));
        clickArea(editor().exitArea());
    }
    // All taken and none holds it: preset 1 with an empty name.
    for (int i = 0; i < 10; ++i) setPreset(app->m_Presets[i], 90000000 + 100000 * i, L"full");
    command(ID_NUMBER_SAVE);
    EXPECT_EQ("1", field(ID_PRESET_FIELD));
    EXPECT_EQ("", field(ID_NAME_FIELD));
}

TEST_F(PresetEditor, PresetAndTuneButtonsWorkOnTheFields) {
    app->m_dwStepFreq = 50000;
    command(ID_NUMBER_SAVE);
    command(ID_PRESET_1 + 6);
    EXPECT_EQ("7", field(ID_PRESET_FIELD));
    EXPECT_EQ(100700000u, app->m_dwFrequency);  // nothing tuned
    command(ID_TUNE_UP, SBN_CLICKED);
    EXPECT_EQ("100.75", field(ID_FREQUENCY_FIELD));
    command(ID_TUNE_DW, SBN_CLICKED);
    command(ID_TUNE_DW, SBN_CLICKED);
    EXPECT_EQ("100.65", field(ID_FREQUENCY_FIELD));
    EXPECT_EQ(100700000u, app->m_dwFrequency);
    // Past the band's ends the field wraps.
    editor().SetFrequency(app->m_pMovie->m_dwFmBandMax);
    command(ID_TUNE_UP, SBN_CLICKED);
    EXPECT_EQ(app->m_pMovie->m_dwFmBandMin, editor().GetFieldFrequency());
    command(ID_TUNE_DW, SBN_CLICKED);
    EXPECT_EQ(app->m_pMovie->m_dwFmBandMax, editor().GetFieldFrequency());
    // The field's own range refuses a number that is no preset.
    editor().presetField().SetWindowText("7");
    editor().presetField().SetSel(-1, -1);
    typeInto(editor().presetField(), "1");
    EXPECT_EQ("7", field(ID_PRESET_FIELD));
    clickArea(editor().okArea());
    EXPECT_EQ(app->m_pMovie->m_dwFmBandMax, app->m_Presets[6].dwFrequency);
}

TEST_F(PresetEditor, AStepOfATenthGivesTheFrequencySpinATenthAndNamesAreCutForTheirTerminator) {
    app->m_dwStepFreq = 100000;
    CPresetPanel other;
    other.Create(nullptr, WS_CHILD, CRect(0, 0, 200, 74), dlg.get(), 6001);
    EXPECT_FLOAT_EQ(0.1f, other.frequencySpin().GetDelta());
    other.DestroyWindow();

    // A stored name of all 100 characters (no terminator) is shown whole.
    const std::wstring full(100, L'n');
    TUNELY_PRESET& p = app->m_Presets[0];
    p.dwFrequency = 100700000;
    for (int i = 0; i < 100; ++i) p.szName[i] = u'n';
    EXPECT_EQ(full, PresetName(p));
    command(ID_NUMBER_SAVE);
    EXPECT_EQ(std::string(100, 'n'), field(ID_NAME_FIELD));
    // Saved back, it keeps 99 and the terminator.
    clickArea(editor().okArea());
    EXPECT_EQ(std::wstring(99, L'n'), PresetName(p));
    EXPECT_EQ(0, p.szName[99]);
}

TEST_F(PresetEditor, HotAreasAreFramedWhileHovered) {
    command(ID_NUMBER_SAVE);
    const CRect ok = editor().okArea(), exit = editor().exitArea();
    const COLORREF plain = pixel(ok.left, ok.top);
    EXPECT_NE(kHover, plain);
    mouseAt(WM_MOUSEMOVE, ok);
    EXPECT_EQ(kHover, pixel(ok.left, ok.top));
    EXPECT_EQ(kHover, pixel(ok.right - 1, ok.bottom - 1));
    EXPECT_NE(kHover, pixel(exit.left, exit.top));
    // Over the gap between them, then EXIT: the OK frame goes, the EXIT frame comes.
    mouseAt(WM_MOUSEMOVE, CRect(ok.left - 40, ok.top, ok.left - 40, ok.top));
    EXPECT_EQ(plain, pixel(ok.left, ok.top));
    mouseAt(WM_MOUSEMOVE, exit);
    EXPECT_EQ(kHover, pixel(exit.left, exit.top));
    EXPECT_EQ(plain, pixel(ok.left, ok.top));
    mouseAt(WM_MOUSEMOVE, CRect(2, 2, 2, 2));
    EXPECT_NE(kHover, pixel(exit.left, exit.top));
}

TEST_F(PresetEditor, TheEditorsFieldsTakeThePanelColours) {
    command(ID_NUMBER_SAVE);
    HDC dc = CreateCompatibleDC(nullptr);
    const auto brush = reinterpret_cast<HBRUSH>(editor().SendMessage(
        WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(editor().nameField().m_hWnd)));
    LOGBRUSH lb{};
    ASSERT_NE(0, GetObject(brush, sizeof lb, &lb));
    EXPECT_EQ(RGB(180, 200, 190), lb.lbColor);  // the display picture's colour at (5, 5)
    EXPECT_EQ(RGB(200, 200, 200), GetTextColor(dc));
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    DeleteDC(dc);
}

TEST_F(PresetEditor, NumberSaveIsRefusedWhileAFilePlays) {
    app->m_nPlayState = PLAY_FILE;
    command(ID_NUMBER_SAVE);
    EXPECT_EQ(VIEW_RADIO, dlg->m_nView);
    app->m_nPlayState = PLAY_RADIO;
}

}  // namespace
}  // namespace tunely_test
