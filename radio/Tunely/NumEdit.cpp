// The coloured edit, the numeric edit and its fractional up-down control.
#include "NumEdit.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TunelyCommon.h"

#ifndef EM_SCROLLCARET
#define EM_SCROLLCARET 0x00B7
#endif

namespace {
// Implements numeric entry on top of an edit control. A typed character goes to the control first
// and IsValid then checks the whole text; text that fails is replaced by the value read
// beforehand. Arrow keys and the up-down move the value by m_fDelta and clamp it to the range.
// GetFormat keeps the count of decimals that typing, stepping and SetValue share. The up-down
// holds no value of its own: it looks up its buddy on each call and passes range, step and value
// on to it.
constexpr UINT IDS_EDIT_FONT = 140;
}  // namespace

BOOL CCustomEdit::Create(COLORREF background, COLORREF text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CEdit::Create(style, rect, parent, id)) return FALSE;
    LOGFONTA lf{};
    // A rectangle 22 pixels high gives (22 - 6) * 10 = 160, a 16-point face.
    lf.lfHeight = (rect.bottom - rect.top - 6) * 10;  // tenths of a point
    lf.lfPitchAndFamily = FIXED_PITCH;
    const std::string face = LoadTunelyString(IDS_EDIT_FONT);
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face.empty() ? "Courier New" : face.c_str());
    m_Font.CreatePointFontIndirect(&lf);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), FALSE);
    m_brBackground.CreateSolidBrush(background);
    m_crBackground = background;
    m_crText = text;
    return TRUE;
}

// The control's notifications stop here, so the owner's handlers of them never run; its colours
// still come from the owner.
BOOL CCustomEdit::OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return CEdit::OnChildNotify(message, w, l, result);
    if (result) *result = 0;
    return TRUE;
}

BEGIN_MESSAGE_MAP(CCustomEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// ---- CNumEdit ----

int CNumEdit::IsValid(const std::string& text) {
    // A sign alone has its own code so that OnChar can leave it in place while the number is still
    // being typed.
    if (text == "+" || text == "-") return NUMEDIT_LONE_SIGN;
    const char* begin = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    int code;
    if (end == begin) {
        code = NUMEDIT_NOT_A_NUMBER;
    } else {
        while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
        // Trailing blanks were skipped above, so "12 " passes and "12x" does not. Both limits
        // count as inside the range.
        code = *end ? NUMEDIT_NOT_A_NUMBER : (value > m_fMax || value < m_fMin) ? NUMEDIT_OUT_OF_RANGE : NUMEDIT_VALID;
    }
    if (m_bVerbose && (code == NUMEDIT_OUT_OF_RANGE || code == NUMEDIT_NOT_A_NUMBER))
        MessageBox(code == NUMEDIT_OUT_OF_RANGE ? "Given value is out of range.\n" : "Characters must be a number.\n",
                   "", MB_ICONSTOP);
    return code;
}

void CNumEdit::GetFormat(std::string& out, float value) {
    char t[64];
    std::snprintf(t, sizeof t, "%G", static_cast<double>(value));
    if (const char* dot = std::strchr(t, '.')) {
        // The count can grow here but not shrink: 0.25 prints as "0.25" and raises it to 2, after
        // which 3 is shown as "3.00".
        const int after = static_cast<int>(std::strlen(dot + 1));
        if (after > m_nDecimals) m_nDecimals = after;
    }
    std::snprintf(t, sizeof t, "%%.%df", m_nDecimals);
    out = t;
}

int CNumEdit::SetValue(float value) {
    // Written as a negation so that NaN is refused too. A refused value leaves the text as it was.
    if (!(value >= m_fMin && value <= m_fMax)) return 0;
    std::string format;
    GetFormat(format, value);
    char t[64];
    std::snprintf(t, sizeof t, format.c_str(), static_cast<double>(value));
    SetWindowText(t);
    return 1;
}

float CNumEdit::GetValue() {
    const std::string text = GetWindowText();
    // Text that is out of range, not a number or a lone sign reads as m_fMin.
    return IsValid(text) == NUMEDIT_VALID ? static_cast<float>(std::strtod(text.c_str(), nullptr)) : m_fMin;
}

void CNumEdit::ChangeAmount(int steps) {
    const float value = GetValue() + static_cast<float>(steps) * m_fDelta;
    // Clamped first because SetValue refuses values outside the range: 9.5 plus a step of 1 with a
    // maximum of 10 gives 10.
    SetValue(value >= m_fMax ? m_fMax : value < m_fMin ? m_fMin : value);
}

void CNumEdit::OnChar(UINT ch, UINT, UINT) {
    if (ch == ' ') return;
    const float before = GetValue();
    // The control applies the key here, so the value to fall back on has to be read before this
    // call.
    Default();
    const int code = IsValid();
    if (code == NUMEDIT_VALID) {
        std::string format;
        GetFormat(format, GetValue());  // the decimals follow what was typed
    } else if (code != NUMEDIT_LONE_SIGN) {
        SetValue(before);
        SetSel(0, -1);
        SendMessage(EM_SCROLLCARET);
        MSG msg;
        // Characters already queued are dropped, since the first of them would overwrite the text
        // just selected.
        while (PeekMessageA(&msg, m_hWnd, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        }
    }
}

void CNumEdit::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_UP) {
        const float value = GetValue() + m_fDelta;
        SetValue(value > m_fMax ? m_fMax : value);
    } else if (key == VK_DOWN) {
        const float value = GetValue() - m_fDelta;
        SetValue(value < m_fMin ? m_fMin : value);
    } else {
        Default();
    }
}

BEGIN_MESSAGE_MAP(CNumEdit, CCustomEdit)
ON_WM_CHAR()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

// ---- CNumSpinCtrl ----

CNumEdit* CNumSpinCtrl::numBuddy() {
    const HWND h = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, UDM_GETBUDDY, 0, 0));
    // Null when there is no buddy or it is not a CNumEdit; the callers test for that.
    return h ? dynamic_cast<CNumEdit*>(CWnd::FromHandlePermanent(h)) : nullptr;
}

void CNumSpinCtrl::SetDelta(float delta) {
    if (CNumEdit* b = numBuddy()) b->SetDelta(delta);
}

float CNumSpinCtrl::GetDelta() {
    CNumEdit* b = numBuddy();
    return b ? b->GetDelta() : 0.0f;
}

CWnd* CNumSpinCtrl::SetBuddy(CWnd* buddy) {
    CWnd* previous = CSpinButtonCtrl::SetBuddy(buddy);
    if (CNumEdit* b = numBuddy()) b->SetValue(0.0f);
    return previous;
}

CWnd* CNumSpinCtrl::GetBuddy() { return CSpinButtonCtrl::GetBuddy(); }

void CNumSpinCtrl::GetRange(float* min, float* max) {
    // Without a numeric buddy the caller's two variables stay untouched.
    if (CNumEdit* b = numBuddy()) b->GetRange(min, max);
}

void CNumSpinCtrl::SetRange(float min, float max) {
    CSpinButtonCtrl::SetRange(0, 1000);
    if (CNumEdit* b = numBuddy()) b->SetRange(min, max);
}

float CNumSpinCtrl::GetPos() {
    CNumEdit* b = numBuddy();
    return b ? b->GetValue() : 0.0f;
}

void CNumSpinCtrl::SetPos(float value) {
    CSpinButtonCtrl::SetPos(500);
    if (CNumEdit* b = numBuddy()) b->SetValue(value);
}

void CNumSpinCtrl::OnDeltaPos(NMHDR* hdr, LRESULT* result) {
    auto* ud = reinterpret_cast<NMUPDOWN*>(hdr);
    const int step = ud->iDelta < 0 ? -ud->iDelta : ud->iDelta;
    // With a step of 5, positions 6 to 994 pass, while 5 or 995 is moved back to the middle.
    if (!(ud->iPos > step && ud->iPos < 1000 - step)) {
        ud->iPos = 500;
        CSpinButtonCtrl::SetPos(500);  // so that a held button never reaches an end
    }
    if (CNumEdit* b = numBuddy()) b->ChangeAmount(ud->iDelta);
    *result = 0;
}

BEGIN_MESSAGE_MAP(CNumSpinCtrl, CSpinButtonCtrl)
ON_NOTIFY_REFLECT(UDN_DELTAPOS, OnDeltaPos)
END_MESSAGE_MAP()
