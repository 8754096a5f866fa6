// The framework's common controls (list view, tool tips) and property sheets with their pages.
#include <algorithm>

#include "gui_internal.h"
#include "mfc.h"
#include "modal.h"

namespace kivo::mfc {

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

// ---- CListCtrl ----
int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width, int subItem) {
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0u) | (subItem >= 0 ? LVCF_SUBITEM : 0u);
    c.fmt = format;
    c.cx = width;
    c.pszText = const_cast<LPSTR>(heading.c_str());
    c.iSubItem = subItem;
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}
int CListCtrl::InsertItem(int i, const std::string& text, int image) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0u);
    it.iItem = i;
    it.pszText = const_cast<LPSTR>(text.c_str());
    it.iImage = image;
    return InsertItem(&it);
}
BOOL CListCtrl::SetItemText(int i, int sub, const std::string& text) {
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = const_cast<LPSTR>(text.c_str());
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
std::string CListCtrl::GetItemText(int i, int sub) const {
    std::string s(1024, '\0');
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = s.data();
    it.cchTextMax = static_cast<int>(s.size());
    LRESULT n =
        ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    s.resize(static_cast<size_t>(std::max<LRESULT>(0, n)));
    return s;
}
BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
    LVITEMA it{};
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
BOOL CListCtrl::SetItemData(int i, DWORD_PTR data) {
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}
DWORD_PTR CListCtrl::GetItemData(int i) const {
    LVITEMA it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

// ---- CToolTipCtrl ----
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    RECT r{0, 0, 0, 0};
    return CWnd::CreateEx(0, TOOLTIPS_CLASSA, "", WS_POPUP | style, r, parent, 0);
}
TOOLINFOA CToolTipCtrl::info(CWnd* wnd, UINT_PTR id, const std::string* text) const {
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    HWND owner = ::GetParent(m_hWnd) ? ::GetParent(m_hWnd) : (wnd ? ::GetParent(wnd->m_hWnd) : nullptr);
    if (id == 0 && wnd) {
        // The window itself is the tool.
        ti.uFlags = TTF_IDISHWND;
        ti.hwnd = owner;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    } else {
        ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
        ti.uId = id;
    }
    ti.lpszText = text ? const_cast<LPSTR>(text->c_str()) : nullptr;
    return ti;
}
BOOL CToolTipCtrl::AddTool(CWnd* wnd, const std::string& text, const RECT* rect, UINT_PTR id) {
    TOOLINFOA ti = info(wnd, id, &text);
    if (rect) {
        ti.uFlags = 0;
        ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
        ti.uId = id;
        ti.rect = *rect;
    }
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}
void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TOOLINFOA ti = info(wnd, id, nullptr);
    SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* wnd, UINT_PTR id) {
    TOOLINFOA ti = info(wnd, id, &text);
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::GetText(std::string& text, CWnd* wnd, UINT_PTR id) const {
    std::string buf(1024, '\0');
    TOOLINFOA ti = info(wnd, id, nullptr);
    ti.lpszText = buf.data();
    ::SendMessageA(m_hWnd, TTM_GETTEXTA, buf.size(), reinterpret_cast<LPARAM>(&ti));
    text = buf.c_str();
}

// ---- CPropertyPage ----
CPropertyPage::CPropertyPage(UINT idTemplate, UINT idCaption) : CDialog(idTemplate), idCaption_(idCaption) {}

std::string CPropertyPage::caption() const {
    const DialogTemplate* t = FindDialogTemplate(m_nIDHelp);
    return t ? t->caption : std::string();
}
BOOL CPropertyPage::createIn(CPropertySheet* sheet) {
    sheet_ = sheet;
    if (m_hWnd) return TRUE;
    if (!createFromTemplate(m_nIDHelp, sheet, true)) return FALSE;
    const RECT& r = sheet->pageRect_;
    ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    return TRUE;
}
BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}
void CPropertyPage::SetModified(BOOL modified) {
    modified_ = modified != FALSE;
    if (sheet_) sheet_->updateApply();
}

// ---- CPropertySheet ----
namespace {
constexpr int kMargin = 7, kTabBand = 24, kButtonW = 75, kButtonH = 23, kGap = 6;
}

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, UINT selectPage)
    : caption_(caption), parent_(parent) {
    m_psh.nStartPage = selectPage;
}
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
    if (m_hWnd) tab_.InsertItem(static_cast<int>(pages_.size()) - 1, page->caption());
}
void CPropertySheet::RemovePage(int i) {
    if (i < 0 || i >= GetPageCount()) return;
    CPropertyPage* p = pages_[static_cast<size_t>(i)];
    if (m_hWnd) {
        if (i == active_) activate(i == 0 ? 1 : 0, false);
        tab_.SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(i));
        if (p->m_hWnd) ::DestroyWindow(p->m_hWnd);
        if (active_ > i) --active_;
    }
    pages_.erase(pages_.begin() + i);
}
CPropertyPage* CPropertySheet::GetPage(int i) const {
    return i >= 0 && i < GetPageCount() ? pages_[static_cast<size_t>(i)] : nullptr;
}
int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

bool CPropertySheet::activate(int i, bool leave) {
    CPropertyPage* next = GetPage(i);
    if (!next || i == active_) return next != nullptr;
    CPropertyPage* current = GetPage(active_);
    if (leave && current && !current->OnKillActive()) {
        tab_.SetCurSel(active_);
        return false;
    }
    if (!next->createIn(this)) return false;
    if (!next->OnSetActive()) {
        tab_.SetCurSel(active_);
        return false;
    }
    if (current && current->m_hWnd) ::ShowWindow(current->m_hWnd, SW_HIDE);
    active_ = i;
    tab_.SetCurSel(i);
    ::ShowWindow(next->m_hWnd, SW_SHOW);
    return true;
}

BOOL CPropertySheet::SetActivePage(int i) {
    if (i < 0 || i >= GetPageCount()) return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(i);
        return TRUE;
    }
    return activate(i, true) ? TRUE : FALSE;
}

void CPropertySheet::updateApply() {
    if (!m_hWnd) return;
    bool any = std::any_of(pages_.begin(), pages_.end(), [](CPropertyPage* p) { return p->isModified(); });
    if (HWND b = CWnd::findChild(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(b, any);
}

bool CPropertySheet::applyAll() {
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnKillActive()) return false;
    for (CPropertyPage* p : pages_) {
        if (!p->m_hWnd) continue;  // never shown: nothing to apply
        if (!p->OnApply()) {
            activate(GetPageIndex(p), false);
            return false;
        }
    }
    for (CPropertyPage* p : pages_) p->modified_ = false;
    updateApply();
    return true;
}
void CPropertySheet::ok() {
    if (applyAll()) EndDialog(IDOK);
}
void CPropertySheet::apply() {
    applyAll();
}
void CPropertySheet::cancel() {
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnQueryCancel()) return;
    for (CPropertyPage* p : pages_)
        if (p->m_hWnd) p->OnReset();
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::PressButton(int button) {
    switch (button) {
        case PSBTN_OK:
            ok();
            return TRUE;
        case PSBTN_APPLYNOW:
            apply();
            return TRUE;
        case PSBTN_CANCEL:
            cancel();
            return TRUE;
        default:
            return FALSE;
    }
}

void CPropertySheet::SetTitle(const std::string& caption) {
    caption_ = caption;
    if (m_hWnd) SetWindowText(caption);
}

BOOL CPropertySheet::OnCommand(WPARAM w, LPARAM l) {
    if (CWnd::OnCommand(w, l)) return TRUE;
    if (HIWORD(w) != BN_CLICKED) return FALSE;
    switch (LOWORD(w)) {
        case IDOK:
            ok();
            return TRUE;
        case IDCANCEL:
            cancel();
            return TRUE;
        case ID_APPLY_NOW:
            apply();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message == WM_NOTIFY && l) {
        auto* hdr = reinterpret_cast<const NMHDR*>(l);
        if (hdr->hwndFrom == tab_.m_hWnd) {
            if (hdr->code == TCN_SELCHANGING) {
                // Leaving the page may be refused by it.
                CPropertyPage* current = GetActivePage();
                *result = current && !current->OnKillActive();
                return TRUE;
            }
            if (hdr->code == TCN_SELCHANGE) {
                activate(tab_.GetCurSel(), false);
                *result = 0;
                return TRUE;
            }
        }
    }
    return CWnd::OnWndMsg(message, w, l, result);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        ::SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(msg->wParam == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED),
                       0);
        return TRUE;
    }
    return FALSE;
}

void CPropertySheet::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

INT_PTR CPropertySheet::DoModal() {
    if (pages_.empty()) return -1;
    CWinApp* app = AfxGetApp();
    HWND owner = parent_ ? parent_->m_hWnd : (app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr);
    // The largest page sets the size.
    int pw = 0, ph = 0;
    for (CPropertyPage* p : pages_) {
        if (const DialogTemplate* t = FindDialogTemplate(p->m_nIDHelp)) {
            RECT r{0, 0, t->cx, t->cy};
            MapDialogRect(*t, &r);
            pw = std::max<int>(pw, r.right);
            ph = std::max<int>(ph, r.bottom);
        }
    }
    int cw = pw + 2 * kMargin + 8, ch = ph + kTabBand + 2 * kMargin + 8 + kButtonH + kGap;
    HWND h = ::CreateWindowExA(0, "#32770", caption_.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, cw,
                               ch, owner, nullptr, nullptr, nullptr);
    if (!h || !SubclassWindow(h)) return -1;
    RECT tabRect{kMargin, kMargin, cw - kMargin, ch - kMargin - kButtonH - kGap};
    tab_.Create(WS_CHILD | WS_VISIBLE, tabRect, this, AFX_IDC_TAB_CONTROL);
    pageRect_ = RECT{tabRect.left + 4, tabRect.top + kTabBand, tabRect.right - 4, tabRect.bottom - 4};
    for (size_t i = 0; i < pages_.size(); ++i) tab_.InsertItem(static_cast<int>(i), pages_[i]->caption());
    // OK, Cancel, Apply and Help from the right: Help only with PSH_HASHELP, Apply unless PSH_NOAPPLYNOW.
    struct Btn {
        UINT id;
        const char* text;
        bool shown;
    };
    const Btn buttons[] = {{IDHELP, "Help", (m_psh.dwFlags & PSH_HASHELP) != 0},
                           {ID_APPLY_NOW, "&Apply", !(m_psh.dwFlags & PSH_NOAPPLYNOW)},
                           {IDCANCEL, "Cancel", true},
                           {IDOK, "OK", true}};
    int x = cw - kMargin;
    for (const Btn& b : buttons) {
        if (!b.shown) continue;
        x -= kButtonW;
        HWND bh = ::CreateWindowExA(0, "Button", b.text,
                                    WS_CHILD | WS_VISIBLE | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                    x, ch - kMargin - kButtonH, kButtonW, kButtonH, h,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(b.id)), nullptr, nullptr);
        if (b.id == ID_APPLY_NOW) ::EnableWindow(bh, FALSE);
        x -= kGap;
    }
    ended_ = false;
    active_ = -1;
    int start = std::clamp(static_cast<int>(m_psh.nStartPage), 0, GetPageCount() - 1);
    if (!activate(start, false)) activate(0, false);
    OnInitDialog();
    updateApply();
    kivo::gui::detail::runModalWindow(
        h, owner, [this] { return ended_; },
        [this] {
            if (!ended_) EndDialog(IDCANCEL);
        });
    active_ = -1;
    for (CPropertyPage* p : pages_) p->modified_ = false;
    return result_;
}

}  // namespace kivo::mfc
