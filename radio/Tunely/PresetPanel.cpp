// The preset editor panel: its layout, fields, painting, hot areas and the saving of a preset.
#include "PresetPanel.h"

#include <cstdio>
#include <cstdlib>

#include <com/bstr.h>

#include "PlayerDlg.h"
#include "TunelyApp.h"

using kivo::com::utf8ToWide;
using kivo::com::wideToUtf8;

namespace {
constexpr UINT IDS_FONT = 140;
constexpr COLORREF kHotText = RGB(200, 200, 200), kLabelText = RGB(0, 100, 173);

// The previous hover states, shared by every editor: they decide which hot area is redrawn.
int g_okWasHovered = 0, g_exitWasHovered = 0;


// The caller owns the returned font. A positive height asks for a cell height, not a character
// height.
HFONT fixedFont(int height, int width) {
    const std::string face = LoadTunelyString(IDS_FONT);
    return CreateFontA(height, width, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH,
                       face.empty() ? "Courier New" : face.c_str());
}
}  // namespace

// If the base window cannot be made, nothing below is set up. Otherwise the order matters: the
// panel colour is sampled before the fields that use it, and the fields exist before their spins
// are paired with them.
void CPresetPanel::Create(CSkinImage* image, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create("Static", "Panel", style, rect, parent, id)) return;
    GetClientRect(&m_rcClient);
    m_pImage = image;
    m_strName = LoadTunelyString(IDS_PROGRAM_NAME);
    m_strFrequency = LoadTunelyString(IDS_FREQUENCY);
    m_strPreset = LoadTunelyString(IDS_PRESET);
    m_strOk = LoadTunelyString(IDS_OK);
    m_strExit = LoadTunelyString(IDS_EXIT);

    const int W = rect.right - rect.left - 2, H = rect.bottom - rect.top - 1;
    // Two rows of height a, with the label in the top two fifths (b) and the field below. For H =
    // 100, a is 44 and b is 17: the name label covers 0 to 17, the name field 17 to 44, the second
    // row's fields 61 to 88, and OK and EXIT start at 91.
    const int a = H / 2 - 6, b = 2 * a / 5;
    m_rcNameLabel = CRect(2, 0, W, b);
    m_rcName = CRect(2, b, W, a);
    m_rcFrequencyLabel = CRect(2, a, 82, a + b);
    m_rcFrequency = CRect(2, a + b, 52, 2 * a);
    m_rcPresetLabel = CRect(77, a, W, 2 * a + b);
    m_rcPreset = CRect(77, a + b, W - 15, 2 * a);
    m_rcOk = CRect(W - 50, 2 * a + 3, W - 20, H + 1);
    m_rcExit = CRect(22, 2 * a + 3, 52, H + 1);

    // The fields take their background from the skin's pixel (5, 5), so they blend in. Both sizes
    // must exceed 5 for that pixel to exist; otherwise black is used.
    m_crPanel = image && !image->IsNull() && image->GetWidth() > 5 && image->GetHeight() > 5 ? image->GetPixel(5, 5)
                                                                                             : RGB(0, 0, 0);
    m_brPanel.CreateSolidBrush(m_crPanel);
    m_brHover.CreateSolidBrush(RGB(0, 23, 240));
    m_brEdit.CreateSolidBrush(RGB(20, 23, 242));

    m_Frequency.Create(m_crPanel, kHotText, WS_CHILD | WS_VISIBLE | WS_BORDER, m_rcFrequency, this,
                       ID_FREQUENCY_FIELD);
    m_Name.Create(m_crPanel, kHotText, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, m_rcName, this,
                  ID_NAME_FIELD);
    m_PresetNumber.Create(m_crPanel, kHotText, WS_CHILD | WS_VISIBLE | WS_BORDER, m_rcPreset, this, ID_PRESET_FIELD);

    // A strip 5 pixels wide, one pixel to the right of the field: the frequency field ends at 52,
    // so its spin runs from 53 to 58.
    auto beside = [](const CRect& field) { return CRect(field.right + 1, field.top, field.right + 6, field.bottom); };
    m_PresetSpin.Create(WS_CHILD | WS_VISIBLE, beside(m_rcPreset), this, ID_PRESET_SPIN);
    // DoDataExchange sets this value through the spin but reads it back from the edit field, so
    // the pairing must be in place before the first exchange.
    m_PresetSpin.SetBuddy(&m_PresetNumber);
    m_PresetSpin.SetRange(1.0f, 10.0f);
    m_PresetSpin.SetDelta(1.0f);
    m_PresetSpin.ShowWindow(SW_HIDE);

    CTunelyApp* app = GetTunelyApp();
    m_FrequencySpin.Create(WS_CHILD | WS_VISIBLE, beside(m_rcFrequency), this, ID_FREQUENCY_SPIN);
    m_FrequencySpin.SetBuddy(&m_Frequency);
    // Hertz become megahertz here: a limit of 87500000 turns into 87.5.
    m_FrequencySpin.SetRange(static_cast<float>(app->m_dwBandMin * 0.000001),
                             static_cast<float>(app->m_dwBandMax * 0.000001));
    m_FrequencySpin.SetDelta(static_cast<float>(EffectiveStep(app->m_dwStepFreq) * 0.000001));
    m_FrequencySpin.ShowWindow(SW_HIDE);

    m_dwFrequency = app->m_dwFrequency;
    m_nIndex = 0;
    m_strPresetName.clear();

    m_LabelFont.Attach(fixedFont(11, 6));
    m_HotFont.Attach(fixedFont(8, 6));
    m_crHotText = kHotText;
    m_bPressed = m_bHoverActive = m_bCapture = m_bOkHover = m_bExitHover = 0;
    // Last, because it writes the starting values into controls that must already exist.
    exchange(false);
}

// Moves values between members and controls, to the controls unless m_bSaveAndValidate is set. The
// index is zero-based in the member and one-based on screen, so index 0 shows as 1.
void CPresetPanel::DoDataExchange(CDataExchange* dx) {
    if (!dx->m_bSaveAndValidate) {
        m_FrequencySpin.SetPos(static_cast<float>(m_dwFrequency * 0.000001));
        m_PresetSpin.SetPos(static_cast<float>(m_nIndex + 1));
        m_Name.SetWindowText(wideToUtf8(m_strPresetName));
        return;
    }
    // Read as a double: through a float, 98.45 would come back as 98449996 Hz.
    const double mhz = std::strtod(m_Frequency.GetWindowText().c_str(), nullptr);
    // The upper limit keeps the product within a DWORD: 4294 MHz is 4294000000, just under 2^32.
    // Text that is no number parses as 0 and gives 0 Hz.
    m_dwFrequency = mhz > 0 && mhz < 4294.0 ? static_cast<DWORD>(mhz * 1000000.0) : 0;
    // Text that is no number gives 0 from atoi and so index -1, which OnSave refuses.
    m_nIndex = std::atoi(m_PresetNumber.GetWindowText().c_str()) - 1;
    m_strPresetName = utf8ToWide(m_Name.GetWindowText());
}

// Does nothing without a window, so a setter called before Create changes just the members, and
// Create then sets them afresh.
void CPresetPanel::exchange(bool save) {
    if (!m_hWnd) return;
    CDataExchange dx(this, save ? TRUE : FALSE);
    DoDataExchange(&dx);
}

// Takes the index unchecked; the range test is in OnSave.
int CPresetPanel::SetPreset(int index, DWORD hz, const std::wstring& name) {
    RestartAutoHide();
    m_nIndex = index;
    m_dwFrequency = hz;
    m_strPresetName = name;
    exchange(false);
    return 1;
}

int CPresetPanel::SetPresetIndex(int index) {
    RestartAutoHide();
    m_nIndex = index;
    exchange(false);
    return 1;
}

// The exchange rewrites all the fields from the members, not just the frequency, so text typed
// since the last read is replaced.
int CPresetPanel::SetFrequency(DWORD hz) {
    RestartAutoHide();
    m_dwFrequency = hz;
    exchange(false);
    return 1;
}

// Reads every field, so the index and name members are refreshed as well.
DWORD CPresetPanel::GetFieldFrequency() {
    exchange(true);
    return m_dwFrequency;
}

// Reads the fields, checks them, and stores the preset before telling the parent, so the parent's
// handler already finds the new values. A refused save returns without any message, leaving the
// view as it is.
void CPresetPanel::OnSave() {
    exchange(true);
    SetAutoHide(0);
    CTunelyApp* app = GetTunelyApp();
    // The fields keep the number and frequency in range; text they never held is not stored.
    if (m_nIndex < 0 || m_nIndex > 9 || m_dwFrequency < app->m_dwBandMin || m_dwFrequency > app->m_dwBandMax) return;
    TUNELY_PRESET& p = app->m_Presets[m_nIndex];
    p.dwFrequency = m_dwFrequency;
    SetPresetName(p, m_strPresetName);
    CWnd* parent = GetParent();
    if (!parent) return;
    parent->SendMessage(WM_PLAYER_VIEW, 1, 6);
    parent->SendMessage(WM_PLAYER_PRESET_SAVED, static_cast<WPARAM>(m_nIndex));
}

// Leaves the fields unread, so edits are dropped and the stored preset stays as it was.
void CPresetPanel::OnExit() {
    SetAutoHide(0);
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_PLAYER_VIEW, VIEW_RADIO, 0);
}

void CPresetPanel::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_pImage && !m_pImage->IsNull()) m_pImage->BitBlt(dc, 0, 0);
    HGDIOBJ oldFont = SelectObject(dc, m_LabelFont);
    SetBkColor(dc, m_crPanel);
    SetTextColor(dc, kLabelText);
    auto label = [&](const std::string& text, CRect r, UINT format) {
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    };
    label(m_strName, m_rcNameLabel, DT_LEFT | DT_TOP);
    label(m_strPreset, m_rcPresetLabel, DT_LEFT | DT_TOP);
    label(m_strFrequency, m_rcFrequencyLabel, DT_LEFT | DT_TOP);
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, m_HotFont);
    SetTextColor(dc, m_crHotText);
    if (m_bOkHover) FrameRect(dc, &m_rcOk, m_brHover);
    if (m_bExitHover) FrameRect(dc, &m_rcExit, m_brHover);
    auto hot = [&](const std::string& text, CRect r) {
        // Inset by one pixel so that the text box does not paint over the hover frame: 150 to 180
        // becomes 151 to 179.
        InflateRect(&r, -1, -1);
        label(text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };
    hot(m_strOk, m_rcOk);
    hot(m_strExit, m_rcExit);
    // The font must be out of the device context before EndPaint releases it.
    SelectObject(dc, oldFont);
    EndPaint(m_hWnd, &ps);
}

// UpdateWindow paints at once instead of waiting for the message queue to run empty.
void CPresetPanel::redraw(const CRect& r) {
    InvalidateRect(m_hWnd, &r, TRUE);
    UpdateWindow();
}

// Works out which hot area the pointer is in and redraws what changed. On entering OK, m_bOkHover
// is 1 against a stored 0, so the mouse is captured and OK is redrawn with its frame; on leaving,
// 0 against 1 releases the mouse and redraws it without one.
void CPresetPanel::trackHover(CPoint p) {
    // A click on OK or EXIT has just hidden the editor: a hidden panel must not keep the mouse.
    if (!(GetStyle() & WS_VISIBLE)) p = CPoint(-1, -1);
    m_bExitHover = m_rcExit.PtInRect(p) ? 1 : 0;
    m_bOkHover = m_rcOk.PtInRect(p) ? 1 : 0;
    m_bExitChanged = m_bExitHover != g_exitWasHovered;
    m_bOkChanged = m_bOkHover != g_okWasHovered;
    g_exitWasHovered = m_bExitHover;
    g_okWasHovered = m_bOkHover;
    if (!m_bOkHover && !m_bExitHover) {
        if (m_bCapture) {
            ReleaseCapture();
            m_bCapture = 0;
        }
        m_bHoverActive = 0;
    } else {
        if (!m_bCapture) {
            // Without capture, a pointer that leaves the panel straight from a hot area would send
            // no further move here, and the frame would stay lit.
            SetCapture(m_hWnd);
            m_bCapture = 1;
        }
        // Further moves inside a hot area stop here, which avoids a repaint on each one.
        if (m_bHoverActive) return;
        m_bHoverActive = 1;
    }
    if (m_bOkChanged) redraw(m_rcOk);
    if (m_bExitChanged) redraw(m_rcExit);
}

void CPresetPanel::OnMouseMove(UINT, CPoint p) {
    // Hover is frozen while the button is down; OnLButtonUp catches up.
    if (!m_bPressed) trackHover(p);
    Default();
}

void CPresetPanel::OnLButtonDown(UINT, CPoint p) {
    m_bPressed = 1;
    // Comes before the hit test, so the SetAutoHide(0) in OnExit or OnSave takes effect after it.
    RestartAutoHide();
    if (m_rcExit.PtInRect(p))
        OnExit();
    else if (m_rcOk.PtInRect(p))
        OnSave();
}

// Clears the capture first, then lets trackHover take it again if the pointer is still over a hot
// area.
void CPresetPanel::OnLButtonUp(UINT, CPoint p) {
    if (m_bCapture) {
        ReleaseCapture();
        m_bCapture = 0;
    }
    m_bPressed = 0;
    trackHover(p);
    Default();
}

HBRUSH CPresetPanel::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
    const auto byDefault = reinterpret_cast<HBRUSH>(Default());
    // Read-only and disabled edits arrive as CTLCOLOR_STATIC and so keep the default look.
    if (kind != CTLCOLOR_EDIT) return byDefault;
    dc->SetTextColor(kHotText);
    dc->SetBkColor(m_crPanel);
    SelectObject(dc->m_hDC, m_brEdit);
    dc->SetBkMode(TRANSPARENT);
    // Windows does not delete this brush, so a member is returned rather than a new one for each
    // paint.
    return m_brPanel;
}

// The ID_PRESET_PANEL_SAVE command runs the same OnSave as a click on OK.
BEGIN_MESSAGE_MAP(CPresetPanel, CSkinPanel)
ON_WM_PAINT()
ON_COMMAND(ID_PRESET_PANEL_SAVE, OnSave)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDOWN()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()
