// The application-framework subset: run-time classes, windows with message maps, reflection of
// child notifications (WM_COMMAND, WM_CTLCOLOR…, WM_DRAWITEM), PreTranslateMessage and
// subclassing; dialogs made from the program's templates in dialog units, data exchange;
// buttons (owner-drawn too), edits, statics; AfxMessageBox.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "gui/commdlg.h"
#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/shellapi.h"
#include "gui/syswindows.h"
#include "gui/winmenu.h"
#include "win/input_keys.h"
#include "win/message.h"
#include "win/msgbox.h"
#include "win/window.h"

namespace kivo::mfc {

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    bool IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base) return true;
        return false;
    }
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)                            \
  public:                                               \
    static const ::kivo::mfc::CRuntimeClass class##cls; \
    const ::kivo::mfc::CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(cls, base)                                                \
    const ::kivo::mfc::CRuntimeClass cls::class##cls = {#cls, RUNTIME_CLASS(base)}; \
    const ::kivo::mfc::CRuntimeClass* cls::GetRuntimeClass() const {                \
        return RUNTIME_CLASS(cls);                                                  \
    }
#define DECLARE_DYNCREATE(cls) DECLARE_DYNAMIC(cls)
#define IMPLEMENT_DYNCREATE(cls, base) IMPLEMENT_DYNAMIC(cls, base)

class CObject {
  public:
    virtual ~CObject() = default;
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
};

class CCmdTarget;
// One entry of a message map: the message (WM_COMMAND entries also the code and id range) and a
// handler that returns whether it handled it.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    bool (*pfn)(CCmdTarget* target, WPARAM w, LPARAM l, LRESULT& result);
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Reflected notifications come back to the child as WM_REFLECT_BASE + the parent's message.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
constexpr UINT kAnyCode = 0xFFFFFFFFu;

#define DECLARE_MESSAGE_MAP()                                  \
  protected:                                                   \
    static const ::kivo::mfc::AFX_MSGMAP* GetThisMessageMap(); \
    const ::kivo::mfc::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                       \
    const ::kivo::mfc::AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                  \
    }                                                                \
    const ::kivo::mfc::AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        typedef theClass ThisClass;                                  \
        typedef baseClass TheBaseClass;                              \
        static const ::kivo::mfc::AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                   \
    { 0, 0, 0, 0, nullptr }                                                                 \
    }                                                                                       \
    ;                                                                                       \
    static const ::kivo::mfc::AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                            \
    }

#define KIVO_MFC_ENTRY(msg, code, id, last, body)                                                            \
    {msg, code, id, last, [](::kivo::mfc::CCmdTarget* t, WPARAM wParam, LPARAM lParam, LRESULT& r) -> bool { \
         auto* self = static_cast<ThisClass*>(t);                                                            \
         (void)self;                                                                                         \
         (void)wParam;                                                                                       \
         (void)lParam;                                                                                       \
         (void)r;                                                                                            \
         body;                                                                                               \
         return true;                                                                                        \
     }},
#define ON_MESSAGE(msg, fn) KIVO_MFC_ENTRY(msg, 0, 0, 0, r = self->fn(wParam, lParam))
#define ON_REGISTERED_MESSAGE(msg, fn) ON_MESSAGE(msg, fn)
#define ON_COMMAND(id, fn) KIVO_MFC_ENTRY(WM_COMMAND, 0, id, id, self->fn())
#define ON_COMMAND_RANGE(id, last, fn) \
    KIVO_MFC_ENTRY(WM_COMMAND, 0, id, last, self->fn(static_cast<UINT>(LOWORD(wParam))))
#define ON_CONTROL(code, id, fn) KIVO_MFC_ENTRY(WM_COMMAND, code, id, id, self->fn())
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_NOTIFY(code, id, fn) \
    KIVO_MFC_ENTRY(WM_NOTIFY, code, id, id, self->fn(reinterpret_cast<NMHDR*>(lParam), &r))
#define ON_NOTIFY_REFLECT(code, fn)                                      \
    KIVO_MFC_ENTRY(::kivo::mfc::WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, \
                   self->fn(reinterpret_cast<NMHDR*>(lParam), &r))
#define ON_WM_HSCROLL()                                            \
    KIVO_MFC_ENTRY(WM_HSCROLL, 0, 0, 0,                            \
                   self->OnHScroll(LOWORD(wParam), HIWORD(wParam), \
                                   ::kivo::mfc::CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
#define ON_CONTROL_REFLECT(code, fn) \
    KIVO_MFC_ENTRY(::kivo::mfc::WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self->fn())
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_WM_PAINT() KIVO_MFC_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint())
#define ON_WM_CREATE() \
    KIVO_MFC_ENTRY(WM_CREATE, 0, 0, 0, r = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() KIVO_MFC_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy())
#define ON_WM_CLOSE() KIVO_MFC_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose())
#define ON_WM_TIMER() KIVO_MFC_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_LBUTTONDOWN()                                                                    \
    KIVO_MFC_ENTRY(WM_LBUTTONDOWN, 0, 0, 0,                                                    \
                   self->OnLButtonDown(static_cast<UINT>(wParam),                              \
                                       ::kivo::mfc::CPoint(static_cast<short>(LOWORD(lParam)), \
                                                           static_cast<short>(HIWORD(lParam)))))
#define ON_WM_LBUTTONUP()                                                                    \
    KIVO_MFC_ENTRY(WM_LBUTTONUP, 0, 0, 0,                                                    \
                   self->OnLButtonUp(static_cast<UINT>(wParam),                              \
                                     ::kivo::mfc::CPoint(static_cast<short>(LOWORD(lParam)), \
                                                         static_cast<short>(HIWORD(lParam)))))
#define ON_WM_MOUSEMOVE()                                                                    \
    KIVO_MFC_ENTRY(WM_MOUSEMOVE, 0, 0, 0,                                                    \
                   self->OnMouseMove(static_cast<UINT>(wParam),                              \
                                     ::kivo::mfc::CPoint(static_cast<short>(LOWORD(lParam)), \
                                                         static_cast<short>(HIWORD(lParam)))))
#define ON_WM_CHAR()      \
    KIVO_MFC_ENTRY(       \
        WM_CHAR, 0, 0, 0, \
        self->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), static_cast<UINT>(HIWORD(lParam))))
#define ON_WM_KEYDOWN()      \
    KIVO_MFC_ENTRY(          \
        WM_KEYDOWN, 0, 0, 0, \
        self->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), static_cast<UINT>(HIWORD(lParam))))
#define ON_WM_SYSCOMMAND() \
    KIVO_MFC_ENTRY(WM_SYSCOMMAND, 0, 0, 0, self->OnSysCommand(static_cast<UINT>(wParam), lParam))
// The parent's choice of colours for a child: OnCtlColor(pDC, pWnd, nCtlColor) returns a brush.
#define ON_WM_CTLCOLOR()                                                                                    \
    KIVO_MFC_ENTRY(::kivo::mfc::kCtlColorAny, 0, 0, 0, ::kivo::mfc::CDC dc(reinterpret_cast<HDC>(wParam));  \
                   r = reinterpret_cast<LRESULT>(                                                           \
                       self->OnCtlColor(&dc, ::kivo::mfc::CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                                        ::kivo::mfc::CWnd::ctlColorKind())))
// The child's own colours, reflected: CtlColor(pDC, nCtlColor) returns a brush (null: the parent's).
#define ON_WM_CTLCOLOR_REFLECT()                                                                          \
    KIVO_MFC_ENTRY(::kivo::mfc::WM_REFLECT_BASE + ::kivo::mfc::kCtlColorAny, 0, 0, 0,                     \
                   ::kivo::mfc::CDC dc(reinterpret_cast<HDC>(wParam));                                    \
                   r = reinterpret_cast<LRESULT>(self->CtlColor(&dc, ::kivo::mfc::CWnd::ctlColorKind())); \
                   if (!r) return false)

constexpr UINT kCtlColorAny = 0x0019;  // WM_CTLCOLOR: every WM_CTLCOLOR… message maps to it
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
};
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool PtInRect(POINT p) const { return ::PtInRect(this, p) != 0; }
};

// A DC attached to a handle (not owned unless made by the class).
class CDC : public CObject {
  public:
    CDC() = default;
    explicit CDC(HDC h) : m_hDC(h) {}
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    static CDC* FromHandle(HDC h);
    BOOL CreateCompatibleDC(CDC* other);
    void Attach(HDC h) { m_hDC = h; }
    HDC Detach() {
        HDC h = m_hDC;
        m_hDC = nullptr;
        return h;
    }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
    void FillSolidRect(const RECT* r, COLORREF c);
    void FillRect(const RECT* r, HBRUSH b) { ::FillRect(m_hDC, r, b); }
    void FrameRect(const RECT* r, HBRUSH b) { ::FrameRect(m_hDC, r, b); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL TextOut(int x, int y, const std::string& s) {
        return ::TextOutA(m_hDC, x, y, s.c_str(), static_cast<int>(s.size()));
    }
    int DrawText(const std::string& s, RECT* r, UINT f) {
        return ::DrawTextA(m_hDC, s.c_str(), static_cast<int>(s.size()), r, f);
    }
    SIZE GetTextExtent(const std::string& s) const;
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    HGDIOBJ SelectObject(HGDIOBJ o) { return ::SelectObject(m_hDC, o); }
    int SelectClipRgn(HRGN r) { return ::SelectClipRgn(m_hDC, r); }
    BOOL MoveTo(int x, int y) { return ::MoveToEx(m_hDC, x, y, nullptr); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

  protected:
    bool own_ = false;

  public:
    ~CDC() override;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
  public:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    // Runs the first matching entry of the maps from this class down to CCmdTarget.
    bool OnCmdMsgMap(UINT message, WPARAM w, LPARAM l, LRESULT& result);
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
  public:
    CWnd() = default;
    ~CWnd() override;
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return this ? m_hWnd : nullptr; }
    operator HWND() const { return m_hWnd; }
    // The CWnd of a window: the one attached, or a temporary one (valid until the next call).
    static CWnd* FromHandle(HWND h);
    static CWnd* FromHandlePermanent(HWND h);
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id);
    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateEx(0, className, windowName, style, rect, parent, id);
    }
    virtual BOOL DestroyWindow();
    // Takes the window over: its messages come to this object first, then to the old procedure.
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL Attach(HWND h);
    HWND Detach();

    virtual LRESULT WindowProc(UINT message, WPARAM w, LPARAM l);
    virtual BOOL OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM w, LPARAM l);
    LRESULT Default();
    // Called by the loop for each message of this window or its children before it is dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PreSubclassWindow() {}
    // A child's notification offered back to the child first; true when it took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result);
    virtual BOOL OnCommand(WPARAM w, LPARAM l);

    void SetWindowText(const std::string& s) { ::SetWindowTextA(m_hWnd, s.c_str()); }
    std::string GetWindowText() const;
    void GetWindowText(std::string& s) const { s = GetWindowText(); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL EnableWindow(BOOL e = TRUE) { return ::EnableWindow(m_hWnd, e); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    void MoveWindow(const RECT& r, BOOL repaint = TRUE) {
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void GetWindowRect(RECT* r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(RECT* r) const { ::GetClientRect(m_hWnd, r); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC p = nullptr) { return ::SetTimer(m_hWnd, id, ms, p); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageA(m_hWnd, m, w, l); }
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::PostMessageA(m_hWnd, m, w, l); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return static_cast<int>(::GetWindowLongA(m_hWnd, GWL_ID)); }
    void SetDlgItemText(int id, const std::string& s);
    std::string GetDlgItemText(int id) const;
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    LONG GetStyle() const { return ::GetWindowLongA(m_hWnd, GWL_STYLE); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT = 0);
    int MessageBox(const std::string& text, const std::string& caption = "", UINT type = MB_OK);
    // The WM_CTLCOLOR… kind (CTLCOLOR_BTN …) of the message being handled.
    static UINT ctlColorKind();

    // The child of a window with an id.
    static HWND findChild(HWND parent, UINT id);

  protected:
    WNDPROC m_pfnSuper = nullptr;
    bool temporary_ = false;
    bool created_ = false;
    DECLARE_MESSAGE_MAP()
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};
LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM w, LPARAM l);

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
  public:
    BOOL Create(const std::string& caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("Button", caption.c_str(), style, r, parent, id);
    }
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int c) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(c), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
    UINT GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFF); }
    void SetButtonStyle(UINT s) { ModifyStyle(0xFF, s); }
    // Owner-drawn buttons draw here (reflected WM_DRAWITEM).
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("Edit", "", style, r, parent, id);
    }
    void SetSel(int start, int end) { ::SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end); }
    void ReplaceSel(const std::string& s) {
        ::SendMessageA(m_hWnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(s.c_str()));
    }
    BOOL SetReadOnly(BOOL r = TRUE) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_SETREADONLY, r, 0));
    }
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
  public:
    BOOL Create(const std::string& text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("Static", text.c_str(), style, r, parent, id);
    }
};

class CComboBox : public CWnd {
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("ComboBox", "", style, r, parent, id);
    }
    int AddString(const std::string& s) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())));
    }
    int InsertString(int i, const std::string& s) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                               reinterpret_cast<LPARAM>(s.c_str())));
    }
    int DeleteString(UINT i) { return static_cast<int>(::SendMessageA(m_hWnd, CB_DELETESTRING, i, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int i) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0));
    }
    void GetLBText(int i, std::string& s) const {
        LRESULT n = ::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        s.assign(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
        if (n >= 0)
            ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    int FindString(int after, const std::string& s) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(after),
                                               reinterpret_cast<LPARAM>(s.c_str())));
    }
    int FindStringExact(int after, const std::string& s) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(after),
                                               reinterpret_cast<LPARAM>(s.c_str())));
    }
};

class CSliderCtrl : public CWnd {
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("msctls_trackbar32", "", style, r, parent, id);
    }
    void SetRange(int min, int max, BOOL redraw = FALSE) {
        ::SendMessageA(m_hWnd, TBM_SETRANGE, redraw, MAKELPARAM(min, max));
    }
    int GetRangeMin() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0)); }
    int GetRangeMax() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0)); }
    void SetPos(int p) { ::SendMessageA(m_hWnd, TBM_SETPOS, TRUE, p); }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETPOS, 0, 0)); }
    void SetTicFreq(int f) { ::SendMessageA(m_hWnd, TBM_SETTICFREQ, static_cast<WPARAM>(f), 0); }
    int SetPageSize(int s) { return static_cast<int>(::SendMessageA(m_hWnd, TBM_SETPAGESIZE, 0, s)); }
    int SetLineSize(int s) { return static_cast<int>(::SendMessageA(m_hWnd, TBM_SETLINESIZE, 0, s)); }
};

class CSpinButtonCtrl : public CWnd {
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("msctls_updown32", "", style, r, parent, id);
    }
    void SetRange(short lower, short upper) {
        ::SendMessageA(m_hWnd, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
    }
    int SetPos(int p) { return static_cast<int>(::SendMessageA(m_hWnd, UDM_SETPOS, 0, MAKELPARAM(p, 0))); }
    int GetPos() const { return static_cast<short>(LOWORD(::SendMessageA(m_hWnd, UDM_GETPOS, 0, 0))); }
    CWnd* SetBuddy(CWnd* w) {
        return FromHandle(reinterpret_cast<HWND>(
            ::SendMessageA(m_hWnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(w ? w->m_hWnd : nullptr), 0)));
    }
    CWnd* GetBuddy() const {
        return FromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, UDM_GETBUDDY, 0, 0)));
    }
};

// A control of a dialog template, in dialog units.
struct DialogItem {
    std::string className;  // "Button", "Edit", "Static" …
    std::string text;
    UINT id;
    int x, y, cx, cy;
    DWORD style;
};
struct DialogTemplate {
    std::string caption;
    int x, y, cx, cy;  // dialog units
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::vector<DialogItem> items;
};
// The program's dialog resources, by id (a program registers its own at start).
void RegisterDialogTemplate(UINT id, const DialogTemplate& t);
const DialogTemplate* FindDialogTemplate(UINT id);
// Dialog units to pixels for a font (as MapDialogRect does).
void MapDialogRect(const DialogTemplate& t, RECT* r);

class CDataExchange {
  public:
    CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of a group that starts at id (-1 none).
void DDX_Radio(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
  public:
    explicit CDialog(UINT idTemplate = 0, CWnd* parent = nullptr) : m_nIDHelp(idTemplate), parent_(parent) {}
    // Made from the template, modal: runs until EndDialog and returns its result (-1: no template).
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL save = TRUE);
    BOOL PreTranslateMessage(MSG* msg) override;
    UINT m_nIDHelp;

  protected:
    DECLARE_MESSAGE_MAP()
    BOOL createFromTemplate(UINT id, CWnd* parent);
    CWnd* parent_;
    bool ended_ = false;
    int result_ = 0;
};

class CMenu : public CObject {
  public:
    HMENU m_hMenu = nullptr;
    ~CMenu() override {
        if (own_ && m_hMenu) ::DestroyMenu(m_hMenu);
    }
    BOOL CreatePopupMenu() {
        m_hMenu = ::CreatePopupMenu();
        own_ = true;
        return m_hMenu != nullptr;
    }
    BOOL LoadMenu(UINT id) {
        m_hMenu = ::LoadMenuA(nullptr, MAKEINTATOM(id));
        own_ = true;
        return m_hMenu != nullptr;
    }
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    // A view of the sub-menu (owned by this menu).
    CMenu* GetSubMenu(int pos) {
        subs_.emplace_back(std::make_unique<CMenu>());
        subs_.back()->m_hMenu = ::GetSubMenu(m_hMenu, pos);
        return subs_.back()->m_hMenu ? subs_.back().get() : nullptr;
    }
    BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
    UINT CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
    UINT EnableMenuItem(UINT item, UINT flags) {
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
    }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, const RECT* r = nullptr) {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, wnd ? wnd->m_hWnd : nullptr, r);
    }

  private:
    bool own_ = false;
    std::vector<std::unique_ptr<CMenu>> subs_;
};

#define OFN_FILEMUSTEXIST_MFC OFN_FILEMUSTEXIST
// The system's file dialog: DoModal answers IDOK with GetPathName set, else IDCANCEL.
class CFileDialog : public CObject {
  public:
    CFileDialog(BOOL open, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr, DWORD flags = OFN_HIDEREADONLY,
                LPCSTR filter = nullptr, CWnd* parent = nullptr);
    INT_PTR DoModal();
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const { return path_.substr(path_.find_last_of("/\\") + 1); }
    OPENFILENAMEA m_ofn{};

  private:
    BOOL open_;
    std::string defExt_, filter_, path_;
    char buffer_[MAX_PATH * 4] = {};
};

class CWinApp : public CCmdTarget {
  public:
    CWinApp();
    ~CWinApp() override;
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    // The message loop (with PreTranslateMessage), until WM_QUIT.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;
};
CWinApp* AfxGetApp();
// Runs InitInstance; when it succeeds, Run; then ExitInstance (the framework's WinMain).
int AfxWinMain();
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT help = 0);

}  // namespace kivo::mfc

using namespace kivo::mfc;  // NOLINT: the framework's names are global, as its own headers make them
