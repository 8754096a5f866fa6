// The application-framework subset: maps, reflection, subclassing, dialogs from templates, DDX.
#include "mfc.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "gui_internal.h"
#include "modal.h"
#include "win/message.h"
#include "win/module.h"

namespace kivo::mfc {

const CRuntimeClass CObject::classCObject = {"CObject", nullptr};
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

std::unordered_map<HWND, CWnd*>& permanent() {
    static std::unordered_map<HWND, CWnd*> m;
    return m;
}
std::unordered_map<HWND, std::unique_ptr<CWnd>>& temporary() {
    static std::unordered_map<HWND, std::unique_ptr<CWnd>> m;
    return m;
}
struct CurrentMessage {
    UINT msg = 0;
    WPARAM w = 0;
    LPARAM l = 0;
};
thread_local CurrentMessage t_current;
thread_local UINT t_ctlColor = 0;
CWinApp* gApp = nullptr;

bool preTranslateChain(MSG& m) {
    for (HWND h = m.hwnd; h; h = GetParent(h))
        if (CWnd* w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(&m)) return true;
    return false;
}

void installFramework() {
    static bool done = false;
    if (done) return;
    done = true;
    kivo::gui::detail::ensureApp();
    auto previous = kivo::gui::detail::preTranslateHook();
    kivo::gui::detail::preTranslateHook() = [previous](MSG& m) {
        if (previous && previous(m)) return true;
        return preTranslateChain(m);
    };
}

}  // namespace

// ---- CDC ----
CDC::~CDC() {
    if (own_ && m_hDC) DeleteDC(m_hDC);
}
CDC* CDC::FromHandle(HDC h) {
    static thread_local CDC temp;
    temp.m_hDC = h;
    return &temp;
}
BOOL CDC::CreateCompatibleDC(CDC* other) {
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    own_ = true;
    return m_hDC != nullptr;
}
void CDC::FillSolidRect(const RECT* r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    ::FillRect(m_hDC, r, b);
    DeleteObject(b);
}
SIZE CDC::GetTextExtent(const std::string& s) const {
    SIZE sz{};
    GetTextExtentPoint32A(m_hDC, s.c_str(), static_cast<int>(s.size()), &sz);
    return sz;
}

// ---- message maps ----
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

bool CCmdTarget::OnCmdMsgMap(UINT message, WPARAM w, LPARAM l, LRESULT& result) {
    const bool command = message == WM_COMMAND, reflectedCommand = message == WM_REFLECT_BASE + WM_COMMAND;
    const bool notify = message == WM_NOTIFY, reflectedNotify = message == WM_REFLECT_BASE + WM_NOTIFY;
    const auto* hdr = (notify || reflectedNotify) && l ? reinterpret_cast<const NMHDR*>(l) : nullptr;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (command) {
                UINT id = LOWORD(w), code = HIWORD(w);
                if (e->nCode != code || id < e->nID || id > e->nLastID) continue;
            } else if (reflectedCommand && e->nCode != HIWORD(w)) {
                continue;
            } else if (notify &&
                       (!hdr || e->nCode != hdr->code || hdr->idFrom < e->nID || hdr->idFrom > e->nLastID)) {
                continue;
            } else if (reflectedNotify && (!hdr || e->nCode != hdr->code)) {
                continue;
            }
            if (e->pfn(this, w, l, result)) return true;
        }
        if (map->pfnGetBaseMap == nullptr) break;
    }
    return false;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---- CWnd ----
LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (kivo::win::currentMessageCarriesForeignPointer(msg)) return 0;
    CWnd* wnd = CWnd::FromHandlePermanent(h);
    if (!wnd) return DefWindowProcA(h, msg, w, l);
    CurrentMessage saved = t_current;
    t_current = CurrentMessage{msg, w, l};
    LRESULT r = wnd->WindowProc(msg, w, l);
    t_current = saved;
    if (msg == WM_NCDESTROY) {
        // The window is gone; the object stays and forgets it.
        if (CWnd* still = CWnd::FromHandlePermanent(h)) still->Detach();
    }
    return r;
}

CWnd::~CWnd() {
    if (m_hWnd && !temporary_) {
        HWND h = m_hWnd;
        if (m_pfnSuper && IsWindow(h))
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    auto it = permanent().find(h);
    return it == permanent().end() ? nullptr : it->second;
}
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* w = FromHandlePermanent(h)) return w;
    auto& t = temporary()[h];
    if (!t) {
        t = std::make_unique<CWnd>();
        t->m_hWnd = h;
        t->temporary_ = true;
    }
    return t.get();
}

BOOL CWnd::Attach(HWND h) {
    if (!h || FromHandlePermanent(h)) return FALSE;
    m_hWnd = h;
    permanent()[h] = this;
    return TRUE;
}
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) permanent().erase(h);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
    installFramework();
    if (!Attach(h)) return FALSE;
    PreSubclassWindow();
    auto old =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (old != AfxWndProc) m_pfnSuper = old;
    return TRUE;
}
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? findChild(parent->m_hWnd, id) : nullptr;
    return h ? SubclassWindow(h) : FALSE;
}
HWND CWnd::UnsubclassWindow() {
    if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    return Detach();
}

HWND CWnd::findChild(HWND parent, UINT id) {
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (static_cast<UINT>(::GetWindowLongA(c, GWL_ID)) == id) return c;
    return nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& r,
                    CWnd* parent, UINT id) {
    installFramework();
    HWND h = CreateWindowExA(exStyle, className, windowName, style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent ? parent->m_hWnd : nullptr,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    if (!h) return FALSE;
    created_ = true;
    return SubclassWindow(h);
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    return ::DestroyWindow(h);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    if (!OnWndMsg(message, w, l, &r)) r = DefWindowProc(message, w, l);
    return r;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM w, LPARAM l) {
    if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, message, w, l);
    return DefWindowProcA(m_hWnd, message, w, l);
}

LRESULT CWnd::Default() {
    return DefWindowProc(t_current.msg, t_current.w, t_current.l);
}

UINT CWnd::ctlColorKind() {
    return t_ctlColor;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    LRESULT r = 0;
    UINT reflected =
        WM_REFLECT_BASE +
        ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ? kCtlColorAny : message);
    if (OnCmdMsgMap(reflected, w, l, r)) {
        if (result) *result = r;
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM w, LPARAM l) {
    if (l) {
        if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(l)))
            if (child->OnChildNotify(WM_COMMAND, w, l, nullptr)) return TRUE;
    }
    LRESULT r = 0;
    return OnCmdMsgMap(WM_COMMAND, w, l, r) ? TRUE : FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(w, l)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        UINT saved = t_ctlColor;
        t_ctlColor = message - WM_CTLCOLORMSGBOX;
        BOOL done = FALSE;
        // The child picks its own colours first (reflection), then the parent's OnCtlColor.
        if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(l)); child && child != this)
            done = child->OnChildNotify(message, w, l, result);
        if (!done) done = OnCmdMsgMap(kCtlColorAny, w, l, *result) ? TRUE : FALSE;
        t_ctlColor = saved;
        return done;
    }
    if (message == WM_NOTIFY && l) {
        auto* hdr = reinterpret_cast<const NMHDR*>(l);
        if (CWnd* child = FromHandlePermanent(hdr->hwndFrom); child && child != this)
            if (child->OnChildNotify(message, w, l, result)) return TRUE;
    }
    if (message == WM_DRAWITEM && l) {
        auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(l);
        if (CWnd* child = FromHandlePermanent(dis->hwndItem); child && child != this)
            if (child->OnChildNotify(message, w, l, result)) return TRUE;
    }
    return OnCmdMsgMap(message, w, l, *result) ? TRUE : FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

std::string CWnd::GetWindowText() const {
    int n = GetWindowTextLengthA(m_hWnd);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowTextA(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(findChild(m_hWnd, static_cast<UINT>(id)));
}
void CWnd::SetDlgItemText(int id, const std::string& s) {
    if (HWND h = findChild(m_hWnd, static_cast<UINT>(id))) ::SetWindowTextA(h, s.c_str());
}
std::string CWnd::GetDlgItemText(int id) const {
    CWnd* w = GetDlgItem(id);
    return w ? w->GetWindowText() : std::string();
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    LONG s = ::GetWindowLongA(m_hWnd, GWL_STYLE);
    LONG n = static_cast<LONG>((static_cast<DWORD>(s) & ~remove) | add);
    if (n == s) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, n);
    return TRUE;
}
int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text.c_str(), caption.empty() ? nullptr : caption.c_str(), type);
}

BOOL CButton::OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
        if (result) *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, w, l, result);
}

// ---- dialog templates ----
namespace {
std::unordered_map<UINT, DialogTemplate>& templates() {
    static std::unordered_map<UINT, DialogTemplate> m;
    return m;
}
}  // namespace

void RegisterDialogTemplate(UINT id, const DialogTemplate& t) {
    templates()[id] = t;
}
const DialogTemplate* FindDialogTemplate(UINT id) {
    auto it = templates().find(id);
    return it == templates().end() ? nullptr : &it->second;
}

void MapDialogRect(const DialogTemplate& t, RECT* r) {
    // The dialog's base units: the font's average width of the alphabet and its height.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontA(-MulDiv(t.fontSize, kivo::gui::screenPixelsPerInch(), 72), 0, 0, 0, FW_NORMAL, 0, 0,
                          0, DEFAULT_CHARSET, 0, 0, 0, 0, t.fontName.c_str());
    HGDIOBJ old = SelectObject(dc, f);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE sz{};
    GetTextExtentPoint32A(dc, kAlphabet, 52, &sz);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    int bx = (sz.cx / 26 + 1) / 2, by = sz.cy;
    r->left = MulDiv(r->left, bx, 4);
    r->right = MulDiv(r->right, bx, 4);
    r->top = MulDiv(r->top, by, 8);
    r->bottom = MulDiv(r->bottom, by, 8);
}

// ---- DDX ----
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (!control.m_hWnd) control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}
void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    if (dx->m_bSaveAndValidate)
        value = dx->m_pDlgWnd->GetDlgItemText(id);
    else
        dx->m_pDlgWnd->SetDlgItemText(id, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) {
    if (dx->m_bSaveAndValidate) {
        std::string s = dx->m_pDlgWnd->GetDlgItemText(id);
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end) {
            AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
            throw std::invalid_argument("DDX_Text");
        }
        value = static_cast<int>(v);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, std::to_string(value));
    }
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
    CWnd* w = dx->m_pDlgWnd->GetDlgItem(id);
    if (!w) return;
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(w->SendMessage(BM_GETCHECK));
    else
        w->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    CWnd* first = dx->m_pDlgWnd->GetDlgItem(id);
    if (!first) return;
    int index = 0;
    if (dx->m_bSaveAndValidate) value = -1;
    for (HWND h = first->m_hWnd; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
        if (index > 0 && (::GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageA(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

// ---- CDialog ----
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
KIVO_MFC_ENTRY(WM_INITDIALOG, 0, 0, 0, r = self->OnInitDialog())
END_MESSAGE_MAP()

BOOL CDialog::createFromTemplate(UINT id, CWnd* parent, bool child) {
    installFramework();
    const DialogTemplate* t = FindDialogTemplate(id);
    if (!t) return FALSE;
    RECT r{t->x, t->y, t->x + t->cx, t->y + t->cy};
    MapDialogRect(*t, &r);
    // A page is a child of its sheet whatever its template says about frames.
    DWORD style = child ? (WS_CHILD | (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE)))
                        : (t->style & ~WS_VISIBLE);
    HWND h = CreateWindowExA(0, "#32770", t->caption.c_str(), style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent ? parent->m_hWnd : nullptr, nullptr, nullptr, nullptr);
    if (!h || !SubclassWindow(h)) return FALSE;
    for (const DialogItem& item : t->items) {
        RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(*t, &ir);
        if (item.clsid != GUID_NULL) {
            if (auto control = ole_detail::createTemplateControl(h, item, ir)) controls_.push_back(control);
            continue;
        }
        HWND c =
            CreateWindowExA(0, item.className.c_str(), item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style,
                            ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, h,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
        if (c) ::InvalidateRect(c, nullptr, TRUE);
    }
    ended_ = false;
    ::SendMessageA(h, WM_INITDIALOG, 0, 0);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    HWND owner = parent_ ? parent_->m_hWnd : (gApp && gApp->m_pMainWnd ? gApp->m_pMainWnd->m_hWnd : nullptr);
    if (!createFromTemplate(m_nIDHelp, parent_)) return -1;
    kivo::gui::detail::runModalWindow(
        m_hWnd, owner, [this] { return ended_; },
        [this] {
            if (!ended_) EndDialog(IDCANCEL);
        });
    return result_;
}

BOOL CDialog::Create(UINT idTemplate, CWnd* parent) {
    m_nIDHelp = idTemplate;
    if (!createFromTemplate(idTemplate, parent)) return FALSE;
    if (FindDialogTemplate(idTemplate)->style & WS_VISIBLE) ::ShowWindow(m_hWnd, SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}
void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
BOOL CDialog::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    try {
        DoDataExchange(&dx);
    } catch (std::invalid_argument&) {
        return FALSE;
    }
    return TRUE;
}
LRESULT CDialog::WindowProc(UINT message, WPARAM w, LPARAM l) {
    LRESULT r = CWnd::WindowProc(message, w, l);
    if (message == WM_DESTROY) controls_.clear();
    return r;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Enter and Escape are the dialog's OK and Cancel.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        ::SendMessageA(m_hWnd, WM_COMMAND, msg->wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- CFileDialog ----
CFileDialog::CFileDialog(BOOL open, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : open_(open), defExt_(defExt ? defExt : ""), filter_(filter ? filter : "") {
    // "Text (*.txt)|*.txt||" becomes the system's double-zero list.
    for (char& c : filter_)
        if (c == '|') c = '\0';
    if (fileName) std::strncpy(buffer_, fileName, sizeof buffer_ - 1);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
    m_ofn.lpstrFile = buffer_;
    m_ofn.nMaxFile = sizeof buffer_;
    m_ofn.lpstrDefExt = defExt_.empty() ? nullptr : defExt_.c_str();
    m_ofn.Flags = flags;
}
INT_PTR CFileDialog::DoModal() {
    BOOL ok = open_ ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
    if (!ok) return IDCANCEL;
    path_ = buffer_;
    return IDOK;
}

// ---- the application ----
CWinApp::CWinApp() {
    gApp = this;
}
CWinApp::~CWinApp() {
    if (gApp == this) gApp = nullptr;
}
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return preTranslateChain(*msg);
}
int CWinApp::Run() {
    installFramework();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return ExitInstance() ? ExitInstance() : static_cast<int>(m.wParam);
}
CWinApp* AfxGetApp() {
    return gApp;
}
int AfxWinMain() {
    installFramework();
    if (!gApp) return -1;
    if (!gApp->InitInstance()) return gApp->ExitInstance();
    return gApp->Run();
}
int AfxMessageBox(const std::string& text, UINT type, UINT) {
    std::string caption;
    if (gApp && !gApp->m_pszAppName.empty()) {
        caption = gApp->m_pszAppName;
    } else {
        char buf[MAX_PATH * 4] = {};
        GetModuleFileNameA(nullptr, buf, sizeof buf);
        caption = buf;
        caption = caption.substr(caption.find_last_of('/') + 1);
    }
    return ::MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT help) {
    char text[1024] = {};
    LoadStringA(nullptr, idPrompt, text, sizeof text);
    return AfxMessageBox(std::string(text), type, help == UINT(-1) ? idPrompt : help);
}

}  // namespace kivo::mfc
