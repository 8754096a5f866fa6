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

#include "com/guid.h"
#include "gui/atlimage.h"
#include "gui/commctrl.h"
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

// Wraps window, drawing, GDI and menu handles in C++ objects and routes window messages to handler
// methods through static tables. Each class's table links to its base's, so a lookup starts at the
// most derived class and ends at CCmdTarget. Control methods such as GetCheck or AddString keep no
// copy of the state but send a message to m_hWnd, so the window has to be created, attached or
// subclassed first. Dialogs are built from templates registered by id, property sheets show such
// dialogs as pages, and a CWinApp runs the message loop around them.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    // A class counts as derived from itself. The test compares addresses, so it relies on one
    // static record per class. For a CButton declared with base CWnd, asking about CWnd fails on
    // the first step and succeeds on the second. A null base gives false, because the loop ends
    // before null is compared.
    bool IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base) return true;
        return false;
    }
};

// Pastes the name onto "class", so RUNTIME_CLASS(CEdit) is &CEdit::classCEdit. It needs an
// unqualified name and a class that declares its own record; CComboBox, for one, does not, so
// naming it here fails to compile.
#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)                            \
  public:                                               \
    static const ::kivo::mfc::CRuntimeClass class##cls; \
    const ::kivo::mfc::CRuntimeClass* GetRuntimeClass() const override;
// Goes in one source file per class, since it defines the static record. The base is stored as an
// address, which is a constant, so the link to it does not depend on the order in which source
// files are initialised.
#define IMPLEMENT_DYNAMIC(cls, base)                                                \
    const ::kivo::mfc::CRuntimeClass cls::class##cls = {#cls, RUNTIME_CLASS(base)}; \
    const ::kivo::mfc::CRuntimeClass* cls::GetRuntimeClass() const {                \
        return RUNTIME_CLASS(cls);                                                  \
    }
// The same as DECLARE_DYNAMIC: the record holds a name and a base but no factory, so an object
// cannot be created from its run-time class.
#define DECLARE_DYNCREATE(cls) DECLARE_DYNAMIC(cls)
#define IMPLEMENT_DYNCREATE(cls, base) IMPLEMENT_DYNAMIC(cls, base)

class CObject {
  public:
    virtual ~CObject() = default;
    static const CRuntimeClass classCObject;
    // A class without DECLARE_DYNAMIC inherits this answer from its nearest base that has one. A
    // CComboBox therefore reports CWnd's record, and IsKindOf cannot tell it from another plain
    // CWnd.
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
};

class CCmdTarget;
// One entry of a message map: the message (WM_COMMAND entries also the code and id range) and a
// handler that returns whether it handled it.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    // For WM_COMMAND and WM_NOTIFY entries this is the notification code; entries for other
    // messages leave it and both ids at 0.
    UINT nCode;
    UINT nID;
    UINT nLastID;
    // A plain function pointer, so a handler entry cannot capture anything: all it knows comes in
    // through the target and the message parameters. Returning false lets the message go on as if
    // the entry had not matched.
    bool (*pfn)(CCmdTarget* target, WPARAM w, LPARAM l, LRESULT& result);
};
struct AFX_MSGMAP {
    // A function rather than a pointer to the base's map: the base table is a static local, built
    // when its function is first called, so it is ready whenever a lookup reaches it.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    // Has no stored length; the all-zero entry with a null pfn that END_MESSAGE_MAP adds marks the
    // end.
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Reflected notifications come back to the child as WM_REFLECT_BASE + the parent's message.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
constexpr UINT kAnyCode = 0xFFFFFFFFu;

// Leaves the access at protected, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                                  \
  protected:                                                   \
    static const ::kivo::mfc::AFX_MSGMAP* GetThisMessageMap(); \
    const ::kivo::mfc::AFX_MSGMAP* GetMessageMap() const override;

// The form classes' message map macros share these names; a file using the MFC subset takes these.
#undef BEGIN_MESSAGE_MAP
#undef END_MESSAGE_MAP
// Opens GetThisMessageMap and its entry table, and leaves both unfinished until END_MESSAGE_MAP
// closes them; only ON_ entries may stand between the two. GetMessageMap is virtual and gives the
// object's own map, while the static GetThisMessageMap gives the map of the class it is called on,
// which is what linking to a base needs. The ThisClass typedef is what the entries cast to.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                       \
    const ::kivo::mfc::AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                  \
    }                                                                \
    const ::kivo::mfc::AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        typedef theClass ThisClass;                                  \
        typedef baseClass TheBaseClass;                              \
        static const ::kivo::mfc::AFX_MSGMAP_ENTRY entries[] = {
// Adds the terminating entry, then links to the base named in BEGIN_MESSAGE_MAP. Naming a base
// further up than the real one compiles, but skips the handlers of the classes between.
#define END_MESSAGE_MAP()                                                                   \
    { 0, 0, 0, 0, nullptr }                                                                 \
    }                                                                                       \
    ;                                                                                       \
    static const ::kivo::mfc::AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                            \
    }

// Pastes the body ahead of "return true", so a message counts as handled unless the body itself
// returns false first. A comma in the body must stand inside parentheses, or the preprocessor
// splits it into extra arguments. The lambda is written inside a member function, so it may call
// protected and private handlers. The cast is unchecked and holds because the map is found through
// the target's own class.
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
// The handler's return value becomes the message's result, so fn must return something that
// converts to LRESULT.
#define ON_MESSAGE(msg, fn) KIVO_MFC_ENTRY(msg, 0, 0, 0, r = self->fn(wParam, lParam))
#define ON_REGISTERED_MESSAGE(msg, fn) ON_MESSAGE(msg, fn)
// Code 0 is also the value of BN_CLICKED, so ON_COMMAND and ON_BN_CLICKED with the same id make
// equal entries. If a map holds both, the one written first wins.
#define ON_COMMAND(id, fn) KIVO_MFC_ENTRY(WM_COMMAND, 0, id, id, self->fn())
#define ON_COMMAND_RANGE(id, last, fn) \
    KIVO_MFC_ENTRY(WM_COMMAND, 0, id, last, self->fn(static_cast<UINT>(LOWORD(wParam))))
// The code has to match as well as the id, so one control can have several entries, such as
// ON_EN_CHANGE beside another edit notification. The handler takes no arguments.
#define ON_CONTROL(code, id, fn) KIVO_MFC_ENTRY(WM_COMMAND, code, id, id, self->fn())
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
// The handler gets the address of the result and must write its answer there; its own return value
// is dropped. The NMHDR is the start of a larger record for many codes, and the handler casts it
// to the one that belongs to its code.
#define ON_NOTIFY(code, id, fn) \
    KIVO_MFC_ENTRY(WM_NOTIFY, code, id, id, self->fn(reinterpret_cast<NMHDR*>(lParam), &r))
#define ON_NOTIFY_REFLECT(code, fn)                                      \
    KIVO_MFC_ENTRY(::kivo::mfc::WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, \
                   self->fn(reinterpret_cast<NMHDR*>(lParam), &r))
// LOWORD is the scroll code and HIWORD the position, so only 16 bits of position arrive; a handler
// that needs more asks the control. The CWnd passed in may be a temporary one and must not be
// kept.
#define ON_WM_HSCROLL()                                            \
    KIVO_MFC_ENTRY(WM_HSCROLL, 0, 0, 0,                            \
                   self->OnHScroll(LOWORD(wParam), HIWORD(wParam), \
                                   ::kivo::mfc::CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
// Handled by the child's own class instead of its parent's. Adding WM_REFLECT_BASE keeps the entry
// apart from commands that the child receives as a parent. The ids are 0, since the child is the
// only possible sender.
#define ON_CONTROL_REFLECT(code, fn) \
    KIVO_MFC_ENTRY(::kivo::mfc::WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self->fn())
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_WM_PAINT() KIVO_MFC_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint())
// The result is the handler's return value: 0 lets the creation go on, and -1 makes it fail.
#define ON_WM_CREATE() \
    KIVO_MFC_ENTRY(WM_CREATE, 0, 0, 0, r = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() KIVO_MFC_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy())
#define ON_WM_CLOSE() KIVO_MFC_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose())
// Every timer of the window arrives here, so the handler compares the id with the one it gave to
// SetTimer.
#define ON_WM_TIMER() KIVO_MFC_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)))
// The coordinates are cast to short before they widen, so that they keep their sign. With the
// mouse captured, a point left of or above the window is negative: an lParam of 0xFFFE0005 becomes
// (5, -2), where the bare high word would give 65534.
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
// LOWORD of lParam is the repeat count, so one call can stand for several presses of a held key;
// HIWORD holds the scan code and flags.
#define ON_WM_CHAR()      \
    KIVO_MFC_ENTRY(       \
        WM_CHAR, 0, 0, 0, \
        self->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), static_cast<UINT>(HIWORD(lParam))))
#define ON_WM_KEYDOWN()      \
    KIVO_MFC_ENTRY(          \
        WM_KEYDOWN, 0, 0, 0, \
        self->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), static_cast<UINT>(HIWORD(lParam))))
// Marks the command as handled, so a handler for one command passes the others on with Default();
// otherwise moving, sizing and closing from the system menu stop working.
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

// Adds no fields and no virtual functions to POINT, so its address can be passed wherever a POINT*
// is wanted. The same holds for CRect and RECT.
struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
};
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT
    // Right and bottom lie just outside the rectangle, so no 1 is added: from 10 to 30 is 20 wide.
    // The result is negative when the sides are swapped.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Left and top belong to the rectangle, right and bottom do not: CRect(0, 0, 10, 10) holds (9,
    // 9) but not (10, 10).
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
    // Only stores the handle and does nothing to one already held, so Detach that first.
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
        // Passes the length of the string, so the text does not end at an embedded zero byte.
        return ::TextOutA(m_hDC, x, y, s.c_str(), static_cast<int>(s.size()));
    }
    // With DT_CALCRECT in the flags nothing is drawn and the rectangle is changed to fit the text,
    // which is why it is not const.
    int DrawText(const std::string& s, RECT* r, UINT f) {
        return ::DrawTextA(m_hDC, s.c_str(), static_cast<int>(s.size()), r, f);
    }
    SIZE GetTextExtent(const std::string& s) const;
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        // A null source gives a null source DC, which suits raster operations that read no source,
        // such as PATCOPY or BLACKNESS.
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    // Returns the object that was selected before. Keep it and select it back before the new
    // object's wrapper is destroyed, because a GDI object must not be deleted while a DC uses it.
    HGDIOBJ SelectObject(HGDIOBJ o) { return ::SelectObject(m_hDC, o); }
    // A null region removes the clipping.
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
    // Virtual, so a lookup begins with the map of the object's real class even when it is called
    // through a CWnd pointer.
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
    // Goes through the virtual CreateEx with no extended style. The Create functions of the
    // control classes end here too, so an override of CreateEx sees those windows as well.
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

    // The entry point for a window's messages. OnWndMsg reports through its BOOL whether the
    // message was handled and through the pointer what the result is; the two are separate because
    // 0 is a valid result.
    virtual LRESULT WindowProc(UINT message, WPARAM w, LPARAM l);
    virtual BOOL OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM w, LPARAM l);
    // Takes no parameters: it is for use inside a handler and stands for the default treatment of
    // the message being handled.
    LRESULT Default();
    // Called by the loop for each message of this window or its children before it is dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // A hook for set-up that needs the window, such as changing its style; it does nothing here,
    // so an override of a direct CWnd subclass has no base work to keep.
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
        // Turns corners into a position and a size: {10, 20, 110, 70} moves the window to (10, 20)
        // and makes it 100 by 50.
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        // A null "after" has the value of HWND_TOP, so it brings the window to the top of the Z
        // order unless the flags hold SWP_NOZORDER.
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void GetWindowRect(RECT* r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(RECT* r) const { ::GetClientRect(m_hWnd, r); }
    // Only marks the whole client area for painting; WM_PAINT comes later, from the loop. Call
    // UpdateWindow after it to paint at once.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // Without a callback the timer arrives as WM_TIMER and so reaches an ON_WM_TIMER handler.
    // Setting an id again that this window already uses replaces the running timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC p = nullptr) { return ::SetTimer(m_hWnd, id, ms, p); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    // Returns only once the message has been handled, so l may point at a local. It is not const,
    // which is why const methods of the control classes call ::SendMessageA directly.
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageA(m_hWnd, m, w, l); }
    // Returns before the message is handled, so anything l points at has to live until then; a
    // local of the caller does not.
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::PostMessageA(m_hWnd, m, w, l); }
    // The result may be a temporary CWnd, valid until the next FromHandle. Use it at once and do
    // not store it; the same goes for SetFocus and other methods that return through FromHandle.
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
    // The procedure the window had before this object took it over, to which messages it does not
    // handle are passed.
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
    // Takes the BST_ values 0, 1 and 2; 2 has a meaning only for the three-state kinds.
    void SetCheck(int c) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(c), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
    UINT GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFF); }
    // Clears the low byte of the style and then sets s, so the old kind goes while the higher
    // window style bits stay. Bits of s above the low byte are added but do not replace anything.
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
    // SetSel(0, -1) selects all the text, and a start of -1 removes the selection. With start
    // equal to end the caret moves there with nothing selected.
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
    // Returns the item's index, or a negative value on failure. With CBS_SORT the item may land
    // anywhere, so use the returned index for SetItemData instead of assuming the last one.
    int AddString(const std::string& s) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())));
    }
    // Puts the item at i even in a sorted box; -1 appends it.
    int InsertString(int i, const std::string& s) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                               reinterpret_cast<LPARAM>(s.c_str())));
    }
    int DeleteString(UINT i) { return static_cast<int>(::SendMessageA(m_hWnd, CB_DELETESTRING, i, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
    // -1 clears the selection, and the return value is then CB_ERR although nothing failed. The
    // parent gets no CBN_SELCHANGE for a change made by message, so the caller runs whatever its
    // handler would have done.
    int SetCurSel(int i) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0));
    }
    void GetLBText(int i, std::string& s) const {
        // The length excludes the terminating zero and is negative (CB_ERR) for an index that does
        // not exist.
        LRESULT n = ::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // Makes room for the terminator, which the control writes as well. For "abc", n is 3 and
        // the buffer 4 bytes; for an empty item it is 1 byte.
        s.assign(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
        // Skips the read for a bad index, so s ends up empty and the caller cannot tell that from
        // an empty item.
        if (n >= 0)
            ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        // Drops the terminator, so that size() is the text's length: 4 bytes go back to 3 for
        // "abc".
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    // CB_ERR comes back as the largest DWORD_PTR value, so an item whose data is -1 looks the same
    // as a bad index.
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    // Matches the start of an item without regard to case. The search begins with the item behind
    // "after" and wraps round to the top; -1 searches from the first item.
    int FindString(int after, const std::string& s) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(after),
                                               reinterpret_cast<LPARAM>(s.c_str())));
    }
    // Like FindString, but the whole item has to match: "Pro" does not find "Profile".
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
    // Both ends share one LPARAM, so each has 16 bits: 0 to 1000 fits, while 70000 would arrive as
    // 4464.
    void SetRange(int min, int max, BOOL redraw = FALSE) {
        ::SendMessageA(m_hWnd, TBM_SETRANGE, redraw, MAKELPARAM(min, max));
    }
    int GetRangeMin() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0)); }
    int GetRangeMax() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0)); }
    // TRUE redraws the thumb at once. Unlike the range, the position has the whole LPARAM to
    // itself.
    void SetPos(int p) { ::SendMessageA(m_hWnd, TBM_SETPOS, TRUE, p); }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, TBM_GETPOS, 0, 0)); }
    void SetTicFreq(int f) { ::SendMessageA(m_hWnd, TBM_SETTICFREQ, static_cast<WPARAM>(f), 0); }
    // The step for a click beside the thumb and for Page Up and Page Down; SetLineSize is the step
    // for the arrow keys. Both return the previous value.
    int SetPageSize(int s) { return static_cast<int>(::SendMessageA(m_hWnd, TBM_SETPAGESIZE, 0, s)); }
    int SetLineSize(int s) { return static_cast<int>(::SendMessageA(m_hWnd, TBM_SETLINESIZE, 0, s)); }
};

class CSpinButtonCtrl : public CWnd {
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create("msctls_updown32", "", style, r, parent, id);
    }
    // The message wants the upper limit in the low word, so the arguments are swapped here. An
    // upper limit below the lower one is allowed and reverses the direction of the arrows.
    void SetRange(short lower, short upper) {
        ::SendMessageA(m_hWnd, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
    }
    int SetPos(int p) { return static_cast<int>(::SendMessageA(m_hWnd, UDM_SETPOS, 0, MAKELPARAM(p, 0))); }
    // The low word holds the position and is cast to short to keep its sign: 0xFFFB is -5, not
    // 65531. The high word, the control's error flag, is dropped.
    int GetPos() const { return static_cast<short>(LOWORD(::SendMessageA(m_hWnd, UDM_GETPOS, 0, 0))); }
    // Returns the previous buddy, possibly as a temporary CWnd; a null w leaves the control
    // without one.
    CWnd* SetBuddy(CWnd* w) {
        return FromHandle(reinterpret_cast<HWND>(
            ::SendMessageA(m_hWnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(w ? w->m_hWnd : nullptr), 0)));
    }
    CWnd* GetBuddy() const {
        return FromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, UDM_GETBUDDY, 0, 0)));
    }
};

// GDI objects owned by their wrappers (deleted with them unless detached).
class CGdiObject : public CObject {
  public:
    HGDIOBJ m_hObject = nullptr;
    // Runs after the derived part is gone, which is fine because the handle lives in this base.
    // Destroy the wrapper only when no DC has the object selected.
    ~CGdiObject() override { DeleteObject(); }
    HGDIOBJ GetSafeHandle() const { return this ? m_hObject : nullptr; }
    // Deletes the object held so far, so the Create functions that end here can be called again on
    // the same wrapper. If making the new object failed, h is null: the wrapper is then empty and
    // the result FALSE.
    BOOL Attach(HGDIOBJ h) {
        DeleteObject();
        m_hObject = h;
        return h != nullptr;
    }
    // Gives up ownership: the wrapper is empty afterwards and its destructor does nothing, so the
    // caller has to delete the object.
    HGDIOBJ Detach() {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        // The :: is needed, since the bare name would call this method again. The handle is
        // cleared whatever the call answers, so a second call or the destructor finds nothing to
        // delete.
        BOOL ok = ::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return ok;
    }
};
class CBitmap : public CGdiObject {
  public:
    // Lends the handle without giving it away; it is good only as long as this wrapper holds the
    // object.
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    BOOL CreateCompatibleBitmap(CDC* dc, int w, int h) {
        return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
    }
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
        return Attach(::CreateBitmap(w, h, planes, bits, data));
    }
    BOOL LoadBitmapFromFile(const std::string& path) { return Attach(::LoadBitmapFromFileA(path.c_str())); }
};
class CBrush : public CGdiObject {
  public:
    CBrush() = default;
    // Explicit, so that a COLORREF, which is a plain integer, does not turn into a brush
    // unnoticed. A constructor cannot report failure; test GetSafeHandle when it matters.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
    BOOL CreatePatternBrush(CBitmap* b) {
        return Attach(::CreatePatternBrush(b ? static_cast<HBITMAP>(*b) : nullptr));
    }
};
class CPen : public CGdiObject {
  public:
    CPen() = default;
    CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
};
class CFont : public CGdiObject {
  public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
    // The size is in tenths of a point: 90 is a 9 point font. The DC argument is accepted but not
    // used.
    BOOL CreatePointFont(int tenths, const std::string& face, CDC* = nullptr) {
        return Attach(::CreatePointFontA(tenths, face.c_str()));
    }
    BOOL CreatePointFontIndirect(const LOGFONTA* lf, CDC* = nullptr) {
        return Attach(::CreatePointFontIndirectA(lf));
    }
};

// Not a CGdiObject, because an image list is freed with ImageList_Destroy and not with
// DeleteObject. The ownership rule is the same: the wrapper destroys the list it holds.
class CImageList : public CObject {
  public:
    HIMAGELIST m_hImageList = nullptr;
    ~CImageList() override { DeleteImageList(); }
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return this ? m_hImageList : nullptr; }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        // Frees the former list first, so Create can be called again; a control that still uses
        // the old handle must be given the new one.
        DeleteImageList();
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL DeleteImageList() {
        if (!m_hImageList) return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    // Returns the index of the first image added, or -1. A bitmap wider than the list's cx adds
    // several images: 64 pixels at a cx of 16 make four. Either wrapper may be null here.
    int Add(CBitmap* image, CBitmap* mask) {
        return ImageList_Add(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr,
                             mask ? static_cast<HBITMAP>(*mask) : nullptr);
    }
    // Makes the mask from a colour: pixels of exactly this colour become transparent.
    int Add(CBitmap* image, COLORREF mask) {
        return ImageList_AddMasked(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr, mask);
    }
    // An index of -1 removes all images; removing one moves those behind it down, so stored
    // indexes above i change.
    BOOL Remove(int i) { return ImageList_Remove(m_hImageList, i); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
    // The overlay number counts from 1 and is what a draw style refers to; the image index counts
    // from 0.
    BOOL SetOverlayImage(int image, int overlay) {
        return ImageList_SetOverlayImage(m_hImageList, image, overlay);
    }
    BOOL Draw(CDC* dc, int i, POINT pt, UINT style) {
        return ImageList_Draw(m_hImageList, i, dc ? dc->m_hDC : nullptr, pt.x, pt.y, style);
    }
};

// Opaque to callers. CListCtrl stores a number in it and not an address, so it must never be
// dereferenced.
typedef struct __POSITION* POSITION;

// The system's list view; report view is the one drawn.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTVIEWA, "", style, r, parent, id);
    }
    int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL DeleteColumn(int col) {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col)));
    }
    int GetColumnWidth(int col) const {
        // Uses ::SendMessageA because the method is const and CWnd's SendMessage is not; the const
        // readers below do the same.
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col), 0));
    }
    BOOL SetColumnWidth(int col, int cx) {
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0)));
    }
    // Returns the row's real index, which in a sorted list can differ from item->iItem; use the
    // returned one for later calls.
    int InsertItem(const LVITEM* item) {
        return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    int InsertItem(int i, const std::string& text, int image = -1);
    BOOL SetItem(const LVITEM* item) {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The caller fills in mask, iItem and iSubItem first, and to read text also supplies pszText
    // with its size in cchTextMax.
    BOOL GetItem(LVITEM* item) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int i, int sub, const std::string& text);
    std::string GetItemText(int i, int sub) const;
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL SetItemState(int i, UINT state, UINT mask);
    UINT GetItemState(int i, UINT mask) const {
        return static_cast<UINT>(::SendMessageA(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask));
    }
    BOOL SetItemData(int i, DWORD_PTR data);
    DWORD_PTR GetItemData(int i) const;
    // The check box is a state image kept in bits 12 to 15: image 1 is the empty box, 2 the ticked
    // one. TRUE gives 2 << 12 = 0x2000, FALSE 0x1000. The mask leaves selection and focus alone.
    BOOL SetCheck(int i, BOOL check = TRUE) {
        return SetItemState(i, (check ? 2u : 1u) << 12, LVIS_STATEIMAGEMASK);
    }
    // Undoes SetCheck's shift: 0x2000 >> 12 is 2, so checked. A list without check boxes has state
    // image 0 and answers FALSE.
    BOOL GetCheck(int i) const { return (GetItemState(i, LVIS_STATEIMAGEMASK) >> 12) == 2; }
    // The search starts behind "start", so -1 includes row 0; the result is -1 when no further row
    // matches.
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
    }
    UINT GetSelectedCount() const {
        return static_cast<UINT>(::SendMessageA(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0));
    }
    // Positions are the selected indexes plus one (null: no more).
    POSITION GetFirstSelectedItemPosition() const {
        // Adding 1 lets row 0 differ from null: GetNextItem gives -1 when nothing is selected, and
        // -1 + 1 is the null position.
        return reinterpret_cast<POSITION>(static_cast<intptr_t>(GetNextItem(-1, LVNI_SELECTED) + 1));
    }
    int GetNextSelectedItem(POSITION& pos) const {
        // With rows 2 and 5 selected, the first position is 3. This call returns 2 and moves pos
        // to 6; the next returns 5 and makes pos null, which ends the loop. Do not call it with a
        // null pos.
        int i = static_cast<int>(reinterpret_cast<intptr_t>(pos)) - 1;
        // The next row is looked up before the caller acts on this one. Deleting row 2 in the loop
        // moves row 5 to 4, yet the next call still returns 5, so collect the indexes first or
        // delete from the end.
        pos = reinterpret_cast<POSITION>(static_cast<intptr_t>(GetNextItem(i, LVNI_SELECTED) + 1));
        return i;
    }
    // The mask in wParam is 0, which means the whole set is replaced. To add one style, combine it
    // with GetExtendedStyle() first. Returns the previous set.
    DWORD SetExtendedStyle(DWORD ex) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex)));
    }
    DWORD GetExtendedStyle() const {
        return static_cast<DWORD>(::SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    }
    // Keeps the wrapper's pointer and does not take it over: the CImageList must outlive its use
    // here, because its destructor destroys the handle the control draws with.
    CImageList* SetImageList(CImageList* list, int kind) {
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                    reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
        // The old wrapper comes from this object's own record and not from the message's answer,
        // so a list set by sending the message directly is not returned here or by GetImageList.
        CImageList* old = images_[kind & 3];
        images_[kind & 3] = list;
        return old;
    }
    CImageList* GetImageList(int kind) const { return images_[kind & 3]; }
    BOOL GetItemRect(int i, RECT* r, UINT code) const {
        if (!r) return FALSE;
        // The message reads which part of the row is wanted (LVIR_ codes) from left, then
        // overwrites the record with the answer.
        r->left = static_cast<LONG>(code);
        return static_cast<BOOL>(
            ::SendMessageA(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
    BOOL GetItemPosition(int i, POINT* p) const {
        return static_cast<BOOL>(
            ::SendMessageA(m_hWnd, LVM_GETITEMPOSITION, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(p)));
    }
    int HitTest(POINT pt, UINT* flags = nullptr) const {
        // Starts with row -1; the message fills in flags, which tell icon, label and empty space
        // apart even when no row was hit.
        LVHITTESTINFO ht{pt, 0, -1, 0};
        int i = static_cast<int>(::SendMessageA(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht)));
        if (flags) *flags = ht.flags;
        return i;
    }
    BOOL Scroll(SIZE size) {
        return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy));
    }
    // The second argument, by its place the choice to accept a partly visible row, is ignored: the
    // message is sent with 0.
    BOOL EnsureVisible(int i, BOOL = FALSE) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(i)));
    }
    int GetTopIndex() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETTOPINDEX, 0, 0)); }
    int GetCountPerPage() const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0));
    }

  private:
    // One slot for each value of kind & 3. The mask keeps the index inside the array, so kinds
    // that differ by 4 share a slot.
    CImageList* images_[4] = {};
};

class CTabCtrl : public CWnd {
  public:
    BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return CWnd::Create(WC_TABCONTROLA, "", style, r, parent, id);
    }
    int InsertItem(int i, const std::string& text) {
        TCITEMA it{};
        it.mask = TCIF_TEXT;
        // The record is used for reading as well, so its text pointer is not const; an insert only
        // reads the text, which makes the cast harmless. The string has to live only until
        // SendMessage returns.
        it.pszText = const_cast<LPSTR>(text.c_str());
        return static_cast<int>(
            SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
    }
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, TCM_GETCURSEL, 0, 0)); }
    // Returns the tab selected before. The parent is not sent TCN_SELCHANGE for this, so the
    // caller changes the visible page itself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
    BOOL GetItemRect(int i, RECT* r) const {
        return static_cast<BOOL>(
            ::SendMessageA(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
};

// Tool tips for the tools of one window; RelayEvent feeds it the mouse messages.
class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
  public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool is known by its window and id together, so DelTool, UpdateTipText and GetText need
    // the same pair that was given here.
    BOOL AddTool(CWnd* wnd, const std::string& text, const RECT* rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    void UpdateTipText(const std::string& text, CWnd* wnd, UINT_PTR id = 0);
    void GetText(std::string& text, CWnd* wnd, UINT_PTR id = 0) const;
    void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(active)); }
    // Meant to be called with each message before it is dispatched, for instance from
    // PreTranslateMessage, as the mouse messages go to the tool's window and not to the tip.
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Pop() { SendMessage(TTM_POP); }
    // The time travels in the low word, so it is limited to 16 bits of milliseconds.
    void SetDelayTime(UINT which, int ms) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(ms, 0)); }
    int GetToolCount() const { return static_cast<int>(::SendMessageA(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }

  private:
    TOOLINFOA info(CWnd* wnd, UINT_PTR id, const std::string* text) const;
};

// A control of a dialog template, in dialog units.
struct DialogItem {
    std::string className;  // "Button", "Edit", "Static" …
    std::string text;
    UINT id;
    // A horizontal unit is a quarter of the font's average character width, a vertical one an
    // eighth of its height. With characters 6 wide and 16 high, a cx of 50 is 75 pixels and a cy
    // of 14 is 28.
    int x, y, cx, cy;
    DWORD style;
    // An ActiveX control made by CLSID (with control containment enabled) with its persisted state.
    CLSID clsid = GUID_NULL;
    // Has a default like clsid, so templates listing ordinary controls can stop after style. The
    // fields are filled by position in such lists, so their order must not change.
    std::vector<BYTE> initData = {};
};
struct DialogTemplate {
    std::string caption;
    int x, y, cx, cy;  // dialog units
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Font name and size also set the scale: changing either resizes the whole dialog, because its
    // dialog units are measured with this font.
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::vector<DialogItem> items;
};
// The program's dialog resources, by id (a program registers its own at start).
void RegisterDialogTemplate(UINT id, const DialogTemplate& t);
const DialogTemplate* FindDialogTemplate(UINT id);
// Dialog units to pixels for a font (as MapDialogRect does).
void MapDialogRect(const DialogTemplate& t, RECT* r);

// Carries the direction of one exchange, so a single DoDataExchange serves both ways: TRUE reads
// the controls into the variables, FALSE writes the variables to the controls.
class CDataExchange {
  public:
    CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Ties a control to a member object, so that later calls on the member reach the dialog's child
// window; the member has to live as long as that window.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of a group that starts at id (-1 none).
void DDX_Radio(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
  public:
    // Makes no window; it only notes the template and the parent. Handles of child controls are
    // therefore not available in a derived constructor, and work on them belongs in OnInitDialog.
    explicit CDialog(UINT idTemplate = 0, CWnd* parent = nullptr) : m_nIDHelp(idTemplate), parent_(parent) {}
    // Made from the template, modal: runs until EndDialog and returns its result (-1: no template).
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Empty, so a dialog without bound variables needs no override. UpdateData is the way to start
    // it, not a direct call.
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL save = TRUE);
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;
    UINT m_nIDHelp;

  protected:
    DECLARE_MESSAGE_MAP()
    BOOL createFromTemplate(UINT id, CWnd* parent, bool child = false);
    // The template's ActiveX controls, closed and released when the window is destroyed.
    std::vector<std::shared_ptr<void>> controls_;
    CWnd* parent_;
    // Kept apart from result_ because 0 is a result EndDialog can be given, so the result alone
    // cannot show whether the dialog has ended.
    bool ended_ = false;
    int result_ = 0;
};

// Property sheets: pages made from dialog templates inside a tab strip, with OK, Cancel, Apply
// (ID_APPLY_NOW) and Help under them. A page's window is made when it is first shown.
#define ID_APPLY_NOW 0x3021
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_HASHELP 0x00000200
// Button numbers for PressButton, not control ids: PSBTN_OK is 3, while IDOK is 1.
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020;

class CPropertySheet;
class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
  public:
    explicit CPropertyPage(UINT idTemplate, UINT idCaption = 0);
    // The sheet moves to this page; FALSE keeps the page it was on.
    virtual BOOL OnSetActive();
    // The sheet leaves this page (another page, OK or Apply); FALSE keeps it here. Exchanges data.
    virtual BOOL OnKillActive();
    // OK or Apply; FALSE keeps the sheet open. Calls OnOK.
    virtual BOOL OnApply();
    // Replaces CDialog's version with nothing, because accepting a page must not end it like a
    // dialog; the sheet does the closing. A page that stores its settings overrides this.
    void OnOK() override {}
    void OnCancel() override {}
    virtual void OnReset() { OnCancel(); }
    // Asked before a cancel goes through; a page returns FALSE to keep the sheet open, for example
    // to confirm lost changes.
    virtual BOOL OnQueryCancel() { return TRUE; }
    // Enables the sheet's Apply while any page is modified.
    void SetModified(BOOL modified = TRUE);
    bool isModified() const { return modified_; }
    // Enter and Escape are the sheet's.
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    std::string caption() const;

  private:
    // The sheet needs this access to make the page's window through createIn, which is private so
    // that nobody else does.
    friend class CPropertySheet;
    BOOL createIn(CPropertySheet* sheet);
    CPropertySheet* sheet_ = nullptr;
    UINT idCaption_;
    bool modified_ = false;
};

struct PROPSHEETHEADER {
    DWORD dwFlags = 0;
    UINT nStartPage = 0;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
  public:
    explicit CPropertySheet(const std::string& caption, CWnd* parent = nullptr, UINT selectPage = 0);
    // Keeps a bare pointer, and the sheet declares no destructor that would delete it. The caller
    // owns the page and keeps it alive as long as the sheet.
    void AddPage(CPropertyPage* page);
    void RemovePage(int i);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int i) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const { return GetPage(active_); }
    // Before any page is shown, active_ is -1 and the start page is given instead. With nStartPage
    // 2 this is 2 from the beginning, while GetActivePage still asks for page -1.
    int GetActiveIndex() const { return active_ < 0 ? static_cast<int>(m_psh.nStartPage) : active_; }
    BOOL SetActivePage(int i);
    BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
    CTabCtrl* GetTabControl() { return &tab_; }
    // Modal: returns IDOK, IDCANCEL or the code given to EndDialog.
    virtual INT_PTR DoModal();
    // The sheet is made, its first page shown; the window is not visible yet.
    virtual BOOL OnInitDialog() { return TRUE; }
    void EndDialog(int result);
    BOOL PressButton(int button);
    void SetTitle(const std::string& caption);
    BOOL OnCommand(WPARAM w, LPARAM l) override;
    BOOL OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Public so that the caller can set PSH_ flags and the start page; do that before the sheet is
    // made.
    PROPSHEETHEADER m_psh;

  private:
    friend class CPropertyPage;
    bool activate(int i, bool leave);
    void updateApply();
    void ok();
    void apply();
    void cancel();
    bool applyAll();
    std::vector<CPropertyPage*> pages_;
    std::string caption_;
    CWnd* parent_;
    CTabCtrl tab_;
    RECT pageRect_{};
    int active_ = -1;
    bool ended_ = false;
    int result_ = 0;
};

class CMenu : public CObject {
  public:
    HMENU m_hMenu = nullptr;
    ~CMenu() override {
        // Frees only menus this object made or loaded. A view handed out by GetSubMenu has own_
        // false, so the sub-menu is left to its parent menu.
        if (own_ && m_hMenu) ::DestroyMenu(m_hMenu);
    }
    BOOL CreatePopupMenu() {
        m_hMenu = ::CreatePopupMenu();
        own_ = true;
        return m_hMenu != nullptr;
    }
    BOOL LoadMenu(UINT id) {
        // The id travels in the pointer argument, as Win32 does for resource numbers. Each load is
        // a fresh copy, so changing items does not touch the resource and the copy belongs to this
        // object.
        m_hMenu = ::LoadMenuA(nullptr, MAKEINTATOM(id));
        own_ = true;
        return m_hMenu != nullptr;
    }
    // With MF_POPUP in the flags, id is the handle of the sub-menu and not a command id.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    // A view of the sub-menu (owned by this menu).
    CMenu* GetSubMenu(int pos) {
        // Each call adds a new view that lives as long as this menu. The views are held by
        // unique_ptr, so pointers given out earlier stay valid when the vector grows.
        subs_.emplace_back(std::make_unique<CMenu>());
        subs_.back()->m_hMenu = ::GetSubMenu(m_hMenu, pos);
        // Null when the item at pos has no sub-menu or does not exist; test it before use.
        return subs_.back()->m_hMenu ? subs_.back().get() : nullptr;
    }
    BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
    // The item is taken as a command id unless MF_BYPOSITION is given, since MF_BYCOMMAND is 0.
    // Likewise MF_UNCHECKED is 0, so leaving out MF_CHECKED removes the mark.
    UINT CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
    UINT EnableMenuItem(UINT item, UINT flags) {
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
    }
    // With TPM_RETURNCMD the BOOL is really the chosen command's id, so compare it with ids and
    // not with TRUE; 0 means the menu was dismissed.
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
    // Takes what follows the last slash of either kind: in "C:\a\b.txt" that is at 4, so the
    // result starts at 5, "b.txt". Without a separator npos + 1 wraps to 0 and the whole path is
    // returned.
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
    // The place to make the main window. Returning FALSE skips the message loop, so a program that
    // only shows a modal dialog does it here and then returns FALSE.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    // The message loop (with PreTranslateMessage), until WM_QUIT.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;
    // The company key under HKEY_CURRENT_USER\Software that the program's profile lives in.
    void SetRegistryKey(LPCSTR key) { m_pszRegistryKey = key ? key : ""; }
    std::string m_pszRegistryKey;
    HICON LoadIcon(UINT id) const { return ::LoadIconA(nullptr, MAKEINTRESOURCEA(id)); }
};
CWinApp* AfxGetApp();
// Runs InitInstance; when it succeeds, Run; then ExitInstance (the framework's WinMain).
int AfxWinMain();
// Returns the id of the button pressed, such as IDOK or IDYES. A quoted text selects this overload
// and an integer id the string table one below.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT help = 0);
// The box with the string table's text of that id.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT help = UINT(-1));

}  // namespace kivo::mfc

#include "gui/mfcole.h"

using namespace kivo::mfc;  // NOLINT: the framework's names are global, as its own headers make them
