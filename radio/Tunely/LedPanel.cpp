// The display panels: the panel base with its time-out and the LED panel of the radio view.
#include <cstdio>
#include <cstring>

#include <com/bstr.h>
#include <win/clock.h>

#include "Movie.h"
#include "Skin.h"
#include "TunelyApp.h"
#include "TunelyTrace.h"

namespace {
// Draws the radio view's text display, a volume meter and a two-colour label, on a panel base that
// can time itself out. Setters of the LED panel turn values into stored text or flags and
// invalidate the area concerned; OnPaint later draws from those members. Timers change the same
// members to blink digits, end a warning and scroll a long title. Create has to come before the
// setters, because it makes the window, the fonts and the rectangles they use. The volume panel
// keeps its value in the application object and passes changes on to the graph object.
constexpr UINT_PTR kTimeoutTimer = 291, kBlinkTimer = 256, kWarnTimer = 257, kScrollTimer = 258;
constexpr COLORREF kTextBlue = RGB(0, 100, 173), kWarnRed = RGB(150, 20, 20), kPresetInk = RGB(139, 41, 14);
int g_warnTicks = 0;  // shared by every LED panel, touched on the window thread only

std::string fmt(const char* f, int a, int b = 0) {
    char t[32];
    std::snprintf(t, sizeof t, f, a, b);
    return t;
}

// The size is in tenths of a point, hence 720 (72 points per inch times 10): 110 at 96 dpi gives
// MulDiv(110, 96, 720) = 15. The negative sign asks for character height rather than cell height.
// The caller owns the font and must delete it.
HFONT font(int tenthsPt, int width, bool bold) {
    HDC dc = CreateCompatibleDC(nullptr);
    int h = -MulDiv(tenthsPt, GetDeviceCaps(dc, LOGPIXELSY), 720);
    DeleteDC(dc);
    return CreateFontA(h, width, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                       FIXED_PITCH, "Courier New");
}
}  // namespace

CSkinPanel::~CSkinPanel() = default;

// Works by polling: a fast timer compares the elapsed ticks with the length, so a restart need
// only move the start tick. The old timer goes first, which makes 0 seconds switch the time-out
// off.
bool CSkinPanel::SetAutoHide(int seconds) {
    KillTimer(kTimeoutTimer);
    if (seconds == 0) return true;
    m_dwTimeoutLength = static_cast<DWORD>(seconds) * 1000;
    m_dwTimeoutStart = GetTickCount();
    SetTimer(kTimeoutTimer, 1);
    return true;
}

// Leaves the timer alone, so this has no effect on a panel whose time-out is off.
void CSkinPanel::RestartAutoHide() { m_dwTimeoutStart = GetTickCount(); }

void CSkinPanel::PreSubclassWindow() {
    GetClientRect(&m_rcClient);
    // Without SS_NOTIFY a static control lets mouse clicks fall through to its parent's area.
    ModifyStyle(0, SS_NOTIFY);
}

LRESULT CSkinPanel::OnSize(WPARAM, LPARAM) {
    Default();
    GetClientRect(&m_rcClient);
    return 0;
}

// The base draws nothing but must still validate the window, or Windows would keep sending
// WM_PAINT.
void CSkinPanel::OnPaint() { ValidateRect(m_hWnd, nullptr); }

void CSkinPanel::OnTimer(UINT_PTR id) {
    if (id == kTimeoutTimer) {
        // The unsigned difference stays right when the tick count wraps past zero.
        if (GetTickCount() - m_dwTimeoutStart >= m_dwTimeoutLength) {
            // The timer is stopped before OnTimeout, so the handler runs once and may set a new
            // time-out.
            KillTimer(kTimeoutTimer);
            OnTimeout();
        }
        return;
    }
    Default();
}

BEGIN_MESSAGE_MAP(CSkinPanel, CStatic)
ON_WM_PAINT()
ON_WM_TIMER()
ON_MESSAGE(WM_SIZE, OnSize)
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
END_MESSAGE_MAP()

// ---- CBmpLedPanel ----

CBmpLedPanel::~CBmpLedPanel() {
    // The entries are null when Create did not get as far as making the fonts.
    for (HFONT f : m_Fonts)
        if (f) DeleteObject(f);
}

// Builds the layout from the width and height of rect, then the fonts, and sets the first text
// last because measuring it needs font 0. The picture is kept as a plain pointer and is not
// deleted by the panel, so it must outlive it.
BOOL CBmpLedPanel::Create(CSkinImage* picture, DWORD style, const RECT& rect, HRGN, CWnd* parent, UINT id) {
    if (!CWnd::Create("Static", "BmpLedPanel", style, rect, parent, id)) return FALSE;
    GetClientRect(&m_rcClient);
    m_pPicture = picture;
    m_strFrequency = fmt("%3d.%02d", 107, 70);
    m_bFreqVisible = true;
    const int W = rect.right - rect.left, H = rect.bottom - rect.top;
    m_rcText = CRect(9, 0, W - 22, 18);
    m_rcPreset = CRect(W - 22, 1, W, 17);
    m_rcSep = CRect(0, 18, W - 1, 20);
    m_rcFreq = CRect(1, 28, 81, 54);
    m_rcMhz = CRect(81, 30, W - 1, 56);
    m_rcWarn = CRect(1, 28, W - 1, 54);
    m_rcStereo = CRect(0, 56, W / 2, H - 4);
    // Doubling the halved width keeps both halves equal when W is odd: W = 121 gives 60 to 120.
    m_rcRecTime = CRect(W / 2, 56, 2 * (W / 2), H);
    m_rcBar = CRect(0, H - 4, W, H);
    // Each row is size in tenths of a point, character width and bold flag. The row number is the
    // font index that OnPaint passes to its text helper, so the order matters.
    const int spec[9][3] = {{110, 8, 0}, {100, 6, 0}, {140, 12, 0}, {160, 12, 1}, {140, 9, 0},
                            {130, 10, 1}, {80, 10, 1}, {80, 9, 0}, {80, 10, 0}};
    for (int i = 0; i < 9; ++i) m_Fonts[i] = font(spec[i][0], spec[i][1], spec[i][2] != 0);
    // The size test keeps pixel (10, 10) inside the picture; without a large enough picture the
    // colour is black.
    m_crBack = picture && !picture->IsNull() && picture->GetWidth() > 10 && picture->GetHeight() > 10
                   ? picture->GetPixel(10, 10)
                   : RGB(0, 0, 0);
    SetTextLine(L"");
    SetStereo(false);
    return TRUE;
}

// The window test matters: InvalidateRect with a null handle would invalidate every window.
// Erasing is off because OnPaint redraws the picture itself.
void CBmpLedPanel::repaint(const RECT& r) {
    if (m_hWnd) InvalidateRect(m_hWnd, &r, FALSE);
}

// Measures the text in the font OnPaint uses and scrolls it only when it is wider than its
// rectangle. With an 89 pixel area and a 150 pixel text, the end position is 150 + 8 + 89 = 247.
// An empty text shows "New".
void CBmpLedPanel::SetTextLine(const std::wstring& text) {
    m_strTextLine = text.empty() ? std::string("New") : kivo::com::wideToUtf8(text);
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, m_Fonts[0]);
    SIZE s{};
    GetTextExtentPoint32A(dc, m_strTextLine.c_str(), static_cast<int>(m_strTextLine.size()), &s);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    // Stopped in either case, so that a short text set after a long one stands still.
    KillTimer(kScrollTimer);
    m_nTextWidth = s.cx;
    m_bScrolling = s.cx > m_rcText.Width();
    if (m_bScrolling) {
        SetTimer(kScrollTimer, 166);
        m_nScrollEnd = s.cx + 8 + m_rcText.Width();
        // Starting at the area's width puts the text flush left, so its beginning can be read
        // before it moves.
        m_nScrollPos = m_rcText.Width();
    }
    repaint(m_rcText);
}

// Cuts to 10 kHz and keeps the text six characters wide: 107700000 gives "107.70" and 87500000
// gives " 87.50". Below 1 MHz just the fraction digits remain, right-aligned: 500000 gives "
// 50".
std::string CBmpLedPanel::FormatFrequency(DWORD hz) {
    if (hz >= 1000000) return fmt("%3d.%02d", static_cast<int>(hz / 1000000), static_cast<int>(hz % 1000000 / 10000));
    if (hz >= 100000) return fmt("    %2d", static_cast<int>(hz % 1000000 / 10000));
    return fmt("     %d", static_cast<int>(hz % 100000 / 10000));
}

// The value 0xFFFFFFFF raises the out-of-range warning and leaves the last frequency text in
// place, to be shown again when the warning timer ends it.
bool CBmpLedPanel::SetFrequency(DWORD hz, bool repaintNow) {
    if (hz == 0xFFFFFFFF) {
        m_bOutOfRange = true;
        SetTimer(kWarnTimer, 300);
    } else {
        m_strFrequency = FormatFrequency(hz);
        m_bFreqVisible = true;
    }
    if (repaintNow) repaint(m_rcWarn);
    return true;
}

// The index counts from zero and is shown from one, so 0 gives "1"; 0xFFFFFFFF clears the number.
bool CBmpLedPanel::SetPresetNumber(DWORD index) {
    m_strPreset = index == 0xFFFFFFFF ? std::string() : fmt("%d", static_cast<int>(index + 1));
    repaint(m_rcPreset);
    return true;
}

void CBmpLedPanel::SetStereo(bool on) {
    if (on == m_bStereo) return;
    m_bStereo = on;
    repaint(m_rcStereo);
}

// Starts with the digits hidden, so the change shows at once and not after the first 300 ms tick;
// switching off brings them back.
void CBmpLedPanel::SetEntryBlink(bool on) {
    m_bEntryBlink = on;
    if (on) {
        m_bFreqVisible = false;
        SetTimer(kBlinkTimer, 300);
    } else {
        KillTimer(kBlinkTimer);
        m_bFreqVisible = true;
    }
    repaint(m_rcFreq);
}

bool CBmpLedPanel::SetOutOfRange(bool on) {
    m_bOutOfRange = on;
    if (on) {
        SetTimer(kWarnTimer, 300);
    } else {
        KillTimer(kWarnTimer);
    }
    // Either way digit entry is over, so the blinking stops and the frequency is left visible for
    // when the warning goes.
    KillTimer(kBlinkTimer);
    m_bEntryBlink = false;
    m_bFreqVisible = true;
    repaint(m_rcWarn);
    return true;
}

std::string CBmpLedPanel::FormatEntry(DWORD value, int left, const std::string& old) {
    const int v = static_cast<int>(value);
    switch (left) {
        case 4: return v == 1 ? fmt("%d", 1) : old;
        case 3: return fmt(" %d", v);
        case 2: return fmt("%3d.", v);
        case 1: return fmt("%3d.%0d", v / 10, v % 10);
        case 0: return fmt("%3d.%02d", v / 100, v % 100);
        default: return old;
    }
}

void CBmpLedPanel::SetEntryDigits(DWORD value, int left) {
    m_strFrequency = FormatEntry(value, left, m_strFrequency);
    repaint(m_rcFreq);
}

// Drops the fraction of a second and lets the hours grow past two digits: 3725000 ms gives
// "01:02:05".
std::string CBmpLedPanel::FormatTime(DWORD ms) {
    const DWORD s = ms / 1000;
    char t[32];
    std::snprintf(t, sizeof t, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return t;
}

void CBmpLedPanel::SetPlayTime(DWORD ms) {
    std::string t = FormatTime(ms);
    // Comparing the text rather than the milliseconds limits repainting to when a shown digit
    // changes, however often this is called.
    if (t == m_strPlayTime) return;
    m_strPlayTime = t;
    repaint(m_rcWarn);
}

void CBmpLedPanel::SetRecordTime(DWORD ms) {
    std::string t = FormatTime(ms);
    if (t == m_strRecordTime) return;
    m_strRecordTime = t;
    repaint(m_rcRecTime);
}

bool CBmpLedPanel::SetRepeat(bool on) {
    m_bRepeat = on;
    // The repeat mark is drawn in the stereo rectangle in mode 0, so that is the area to refresh.
    repaint(m_rcStereo);
    return true;
}

void CBmpLedPanel::SetSignalLevel(DWORD level) {
    // An unchanged level is skipped, except zero, which repaints the bar each time.
    if (level == m_dwLevel && level != 0) return;
    m_dwLevel = level;
    repaint(m_rcBar);
}

void CBmpLedPanel::OnTimer(UINT_PTR id) {
    if (id == kBlinkTimer) {
        if (m_bEntryBlink) {
            m_bFreqVisible = !m_bFreqVisible;
            repaint(m_rcFreq);
        }
    } else if (id == kWarnTimer) {
        // Counting from 0, the fifth 300 ms tick ends the warning, after about 1.5 seconds; the
        // counter then goes back to 0 for the next one.
        if (++g_warnTicks >= 5) {
            KillTimer(kWarnTimer);
            m_bOutOfRange = false;
            g_warnTicks = 0;
        }
        repaint(m_rcWarn);
    } else if (id == kScrollTimer) {
        m_nScrollPos += 3;
        // Position 0 places the text's left edge at the right edge of the area, so it enters again
        // from there.
        if (m_nScrollPos > m_nScrollEnd) m_nScrollPos = 0;
        repaint(m_rcText);
    }
}

// Draws back to front: the picture, the mode mark, the title, the separator, then the fields of
// the mode. Mode 0 shows play time and repeat; other modes show frequency, preset and stereo, and
// mode 1 adds the record time.
void CBmpLedPanel::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    const int W = m_rcClient.Width(), H = m_rcClient.Height();
    if (m_pPicture && !m_pPicture->IsNull())
        m_pPicture->BitBlt(dc, 0, 0);
    SetBkMode(dc, TRANSPARENT);
    auto text = [&](int f, COLORREF c, const std::string& s, RECT r, UINT flags) {
        HGDIOBJ old = SelectObject(dc, m_Fonts[f]);
        SetTextColor(dc, c);
        // DT_NOCLIP lets text run beyond its rectangle, which is why the scrolling title below
        // needs a clip region.
        DrawTextA(dc, s.c_str(), -1, &r, flags | DT_SINGLELINE | DT_NOCLIP);
        SelectObject(dc, old);
    };
    auto filled = [&](COLORREF c, int l, int t, int r, int b, bool ellipse) {
        HBRUSH br = CreateSolidBrush(c);
        HGDIOBJ old = SelectObject(dc, br);
        if (ellipse) {
            Ellipse(dc, l, t, r, b);
        } else {
            RECT rc{l, t, r, b};
            FillRect(dc, &rc, br);
        }
        // The old brush goes back first, since a brush must not be deleted while it is selected.
        SelectObject(dc, old);
        DeleteObject(br);
    };
    if (m_nMode == 0) filled(RGB(10, 200, 10), 0, 5, 8, 13, true);
    if (m_nMode == 1) filled(RGB(100, 20, 10), 0, 5, 8, 13, true);
    if (m_nMode == 2) {
        filled(kTextBlue, 4, 7, 6, 9, false);
        filled(kTextBlue, 4, 10, 6, 12, false);
    }
    if (!m_bScrolling) {
        text(0, kTextBlue, m_strTextLine, m_rcText, DT_LEFT | DT_TOP);
    } else {
        HRGN clip = CreateRectRgnIndirect(&m_rcText);
        SelectClipRgn(dc, clip);
        RECT r = m_rcText;
        // With the area from 9 to 98, position 89 gives left = 9 and position 0 gives left = 98;
        // growing positions move the text left.
        r.left += m_rcText.Width() - m_nScrollPos;
        r.right = r.left + m_nTextWidth + 8;
        text(0, kTextBlue, m_strTextLine, r, DT_LEFT | DT_TOP);
        // The clip is lifted here, or the fields drawn below would be cut to the title area.
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }
    HBRUSH blue = CreateSolidBrush(kTextBlue);
    // The rectangle is two pixels high, so its one-pixel frame fills it as a solid line.
    FrameRect(dc, &m_rcSep, blue);
    DeleteObject(blue);
    if (m_nMode == 0) {
        text(2, kTextBlue, m_strPlayTime, m_rcWarn, DT_CENTER | DT_TOP);
        if (m_bRepeat) text(7, kTextBlue, "Repeat", m_rcStereo, DT_CENTER | DT_TOP);
    } else {
        if (m_bOutOfRange) {
            text(4, kWarnRed, "Out of range", m_rcWarn, DT_CENTER | DT_TOP);
        } else {
            // While the digits are hidden, a text with its dot at index 3 still gets that dot
            // drawn, so only the digits blink.
            if (m_bFreqVisible)
                text(3, kTextBlue, m_strFrequency, m_rcFreq, DT_LEFT | DT_TOP);
            else if (m_strFrequency.size() > 3 && m_strFrequency[3] == '.')
                text(3, kTextBlue, "   .", m_rcFreq, DT_LEFT | DT_TOP);
            text(5, kTextBlue, "MHz", m_rcMhz, DT_LEFT | DT_TOP);
        }
        if (!m_strPreset.empty()) {
            RECT r{m_rcPreset.left, 3, m_rcPreset.right, 17};
            text(8, kPresetInk, m_strPreset, r, DT_CENTER | DT_TOP);
        }
        if (m_bStereo) text(7, kPresetInk, "STEREO", m_rcStereo, DT_CENTER | DT_TOP);
    }
    if (m_nMode == 1) text(1, kTextBlue, m_strRecordTime, m_rcRecTime, DT_CENTER | DT_VCENTER);
    if (m_dwLevel != 0) {
        // The level works as a percentage of the width: level 49 with W = 120 gives 60 columns,
        // drawn as 30 one-pixel stripes. The loop also stops at W, because level 100 would give
        // 121.
        const int cols = static_cast<int>((m_dwLevel + 1) * W * 0.01);
        HBRUSH stripe = CreateSolidBrush(RGB(20, 220, 40));
        for (int x = 0; x < cols && x < W; x += 2) {
            RECT r{x, H - 4, x + 1, H};
            FillRect(dc, &r, stripe);
        }
        DeleteObject(stripe);
    }
    EndPaint(m_hWnd, &ps);
}

// ---- CVolumePanel ----

BOOL CVolumePanel::Create(CSkinImage* background, CSkinImage* increase, CSkinImage* decrease, DWORD style,
                          const RECT& rect, CWnd* parent, UINT id) {
    // The panel is the parent of both buttons, so their commands reach its own message map. A
    // button is a quarter as wide as its picture and sits in a bottom corner; a missing picture
    // leaves that button out.
    if (!CWnd::Create("Static", "Panel", style, rect, parent, id)) return FALSE;
    GetClientRect(&m_rcClient);
    m_pBackground = background;
    const int W = rect.right - rect.left, H = rect.bottom - rect.top;
    if (increase && !increase->IsNull()) {
        const int w = increase->GetWidth() / 4, h = increase->GetHeight();
        const CRect r(W - 10 - w, H - h - 6, W - 10, H - 6);
        m_Increase.Create(increase, L"", L"Increase", WS_CHILD | WS_VISIBLE, r, this, ID_VOLUME_INCREASE, nullptr);
    }
    if (decrease && !decrease->IsNull()) {
        const int w = decrease->GetWidth() / 4, h = decrease->GetHeight();
        const CRect r(10, H - h - 6, 10 + w, H - 6);
        m_Decrease.Create(decrease, L"", L"Decrease", WS_CHILD | WS_VISIBLE, r, this, ID_VOLUME_DECREASE, nullptr);
    }
    return TRUE;
}

void CVolumePanel::change(int by) {
    CTunelyApp* app = GetTunelyApp();
    // Signed arithmetic comes before the clamp, because the stored volume is unsigned: 2 with a
    // step of -5 gives -3 and ends as 0.
    const int v = static_cast<int>(app->m_dwVolume) + by;
    app->m_dwVolume = static_cast<DWORD>(v < 0 ? 0 : v > 100 ? 100 : v);
    if (app->m_pMovie) app->m_pMovie->SetVolume(static_cast<int>(app->m_dwVolume));
    RECT r = m_rcClient;
    // Leaves out the bottom 20 pixels, below the meter, so the button strip is not redrawn with
    // each step.
    r.bottom -= 20;
    InvalidateRect(m_hWnd, &r, FALSE);
    UpdateWindow();
}

void CVolumePanel::OnPaint() {
    const DWORD volume = GetTunelyApp()->m_dwVolume;
    TracePrint(J_ERROR, L" volume = %d ", volume);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    COLORREF back = RGB(0, 0, 0);
    if (m_pBackground && !m_pBackground->IsNull()) {
        m_pBackground->BitBlt(dc, 0, 0);
        if (m_pBackground->GetWidth() > 5 && m_pBackground->GetHeight() > 5) back = m_pBackground->GetPixel(5, 5);
    }
    const int H = m_rcClient.Height();
    for (int i = 0; i < 10; ++i) {
        // Bar i lights when the volume exceeds 10 * i: 35 lights bars 0 to 3. Bar i is a stack of
        // i + 1 cells, which forms a staircase.
        HBRUSH b = CreateSolidBrush(volume > static_cast<DWORD>(10 * i) ? RGB(200, 200, 200) : RGB(0, 0, 255));
        for (int j = 0; j <= i; ++j) {
            RECT cell{10 + 10 * i, H - 20 - 5 * j - 3, 16 + 10 * i, H - 20 - 5 * j};
            FillRect(dc, &cell, b);
        }
        DeleteObject(b);
    }
    HFONT f = CreateFontA(16, 0, 0, 0, 800, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Gothic");
    HGDIOBJ old = SelectObject(dc, f);
    SetBkColor(dc, back);
    SetTextColor(dc, volume == 0 ? RGB(200, 23, 33) : RGB(200, 200, 200));
    // Both labels have six characters, so in the fixed-pitch font one covers the other even where
    // no background picture is drawn.
    const char* label = volume == 0 ? "Mute  " : "Volume";
    TextOutA(dc, 5, 5, label, static_cast<int>(std::strlen(label)));
    SelectObject(dc, old);
    DeleteObject(f);
    EndPaint(m_hWnd, &ps);
}

BEGIN_MESSAGE_MAP(CVolumePanel, CSkinPanel)
ON_COMMAND(ID_VOLUME_INCREASE, OnIncrease)
ON_COMMAND(ID_VOLUME_DECREASE, OnDecrease)
END_MESSAGE_MAP()

// ---- CSStatic ----

BOOL CSStatic::Create(const std::string& text, DWORD style, const RECT& rect, CWnd* parent, int fontHeight,
                      COLORREF first, COLORREF second, UINT id) {
    if (!CStatic::Create(text, style, rect, parent, id)) return FALSE;
    m_nFontHeight = fontHeight;
    m_crFirst = first;
    m_crSecond = second;
    return TRUE;
}

void CSStatic::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    // A positive height asks for the cell height in pixels, unlike the negative one in font().
    HFONT f = CreateFontA(m_nFontHeight, 0, 0, 0, 800, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Gothic");
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_bFirst ? m_crFirst : m_crSecond);
    const std::string text = GetWindowText();
    TextOutA(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
    DeleteObject(f);
    EndPaint(m_hWnd, &ps);
}

BEGIN_MESSAGE_MAP(CSStatic, CStatic)
ON_WM_PAINT()
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
END_MESSAGE_MAP()
