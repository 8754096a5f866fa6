// Controls: TControl (geometry, mouse, events), TWinControl (a window of the window list with
// its procedure, message map and children), TGraphicControl (drawn in its parent).
//
// A windowed control's messages run TWinControl::WndProc, then Dispatch (the message map),
// then DefaultHandler (the control's own default behaviour, then DefWindowProc). A form's window
// class is its class name, so that other processes find it with FindWindow.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/classes.h"
#include "gui/graphics.h"
#include "win/input_keys.h"
#include "win/message.h"
#include "win/window.h"

// Mouse key state (wParam of mouse messages).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Notification codes the standard windows send their parents.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_EDITCHANGE 5
#define CBN_DROPDOWN 7
#define STN_CLICKED 0

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// The class library's own messages: component messages and the notifications reflected back to
// the control that sent them (CN_BASE + the parent's message).
#define CM_BASE 0xB000
#define CM_ACTIVATE (CM_BASE + 0)
#define CM_DEACTIVATE (CM_BASE + 1)
#define CM_ENABLEDCHANGED (CM_BASE + 11)
#define CM_COLORCHANGED (CM_BASE + 12)
#define CM_FONTCHANGED (CM_BASE + 13)
#define CM_VISIBLECHANGED (CM_BASE + 22)
#define CM_MOUSEENTER (CM_BASE + 19)
#define CM_MOUSELEAVE (CM_BASE + 20)
#define CM_TEXTCHANGED (CM_BASE + 18)
#define CM_RELEASE (CM_BASE + 33)
#define CM_SHOWINGCHANGED (CM_BASE + 34)
#define CM_ENTER (CM_BASE + 35)
#define CM_EXIT (CM_BASE + 36)
#define CN_BASE 0xBC00
#define CN_COMMAND (CN_BASE + WM_COMMAND)
#define CN_NOTIFY (CN_BASE + WM_NOTIFY)
#define CN_HSCROLL (CN_BASE + WM_HSCROLL)
#define CN_VSCROLL (CN_BASE + WM_VSCROLL)
#define CN_DRAWITEM (CN_BASE + WM_DRAWITEM)
#define CN_CTLCOLORBTN (CN_BASE + WM_CTLCOLORBTN)
#define CN_CTLCOLOREDIT (CN_BASE + WM_CTLCOLOREDIT)
#define CN_CTLCOLORSTATIC (CN_BASE + WM_CTLCOLORSTATIC)
#define CN_KEYDOWN (CN_BASE + WM_KEYDOWN)
#define CN_CHAR (CN_BASE + WM_CHAR)

namespace kivo::gui::detail {
class Peer;
}

namespace kivo::vcl {

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
    WORD WParamLo() const { return LOWORD(WParam); }
    WORD WParamHi() const { return HIWORD(WParam); }
    WORD LParamLo() const { return LOWORD(LParam); }
    WORD LParamHi() const { return HIWORD(LParam); }
};
using PMessage = TMessage*;
// Views of a TMessage with the parameters named (same layout).
struct TWMSysCommand {
    UINT Msg;
    WPARAM CmdType;
    LPARAM Pos;
    LRESULT Result;
    short XPos() const { return static_cast<short>(LOWORD(Pos)); }
    short YPos() const { return static_cast<short>(HIWORD(Pos)); }
};
struct TWMKey {
    UINT Msg;
    WPARAM CharCode;
    LPARAM KeyData;
    LRESULT Result;
};
struct TWMMouse {
    UINT Msg;
    WPARAM Keys;
    LPARAM Pos;
    LRESULT Result;
    short XPos() const { return static_cast<short>(LOWORD(Pos)); }
    short YPos() const { return static_cast<short>(HIWORD(Pos)); }
};
struct TWMCopyData {
    UINT Msg;
    WPARAM From;
    COPYDATASTRUCT* CopyDataStruct;
    LRESULT Result;
};
struct TWMCommand {
    UINT Msg;
    WPARAM Params;
    HWND Ctl;
    LRESULT Result;
    WORD ItemID() const { return LOWORD(Params); }
    WORD NotifyCode() const { return HIWORD(Params); }
};
using TWMNoParams = TMessage;

// Message map of a class: handlers by message number, the rest to the base class.
#define BEGIN_MESSAGE_MAP                   \
    void Dispatch(void* Message) override { \
        switch (static_cast<::kivo::vcl::TMessage*>(Message)->Msg) {
#define VCL_MESSAGE_HANDLER(msg, type, meth) \
    case msg:                                \
        meth(*static_cast<type*>(Message));  \
        break;
#define MESSAGE_HANDLER VCL_MESSAGE_HANDLER
#define END_MESSAGE_MAP(base)    \
    default:                     \
        base::Dispatch(Message); \
        break;                   \
        }                        \
        }

enum TShiftStateBits {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = int;  // a set of TShiftStateBits
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeAll = -22,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crNo = -18, crHandPoint = -21;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

class TWinControl;
class TPopupMenu;
class TCustomForm;

class TSizeConstraints : public TPersistent {
  public:
    int MinWidth() const { return minW_; }
    void setMinWidth(int v) { minW_ = v; }
    int MinHeight() const { return minH_; }
    void setMinHeight(int v) { minH_ = v; }
    int MaxWidth() const { return maxW_; }
    void setMaxWidth(int v) { maxW_ = v; }
    int MaxHeight() const { return maxH_; }
    void setMaxHeight(int v) { maxH_ = v; }
    void apply(int& w, int& h) const;

  private:
    int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;
};

class TControl : public TComponent {
  public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void setParent(TWinControl* p);
    int Left() const { return left_; }
    void setLeft(int v) { SetBounds(v, top_, width_, height_); }
    int Top() const { return top_; }
    void setTop(int v) { SetBounds(left_, v, width_, height_); }
    int Width() const { return width_; }
    void setWidth(int v) { SetBounds(left_, top_, v, height_); }
    int Height() const { return height_; }
    void setHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual int ClientWidth() const { return width_; }
    virtual void setClientWidth(int v) { setWidth(v); }
    virtual int ClientHeight() const { return height_; }
    virtual void setClientHeight(int v) { setHeight(v); }
    TRect BoundsRect() const { return TRect(left_, top_, left_ + width_, top_ + height_); }
    void setBoundsRect(const TRect& r) { SetBounds(r.left, r.top, r.Width(), r.Height()); }
    TRect ClientRect() const { return TRect(0, 0, ClientWidth(), ClientHeight()); }
    virtual void SetBounds(int l, int t, int w, int h);
    TAlign Align() const { return align_; }
    void setAlign(TAlign a);
    TSizeConstraints* Constraints() { return &constraints_; }

    bool Visible() const { return visible_; }
    virtual void setVisible(bool v);
    void Show() { setVisible(true); }
    void Hide() { setVisible(false); }
    // Visible here and in every parent up to a showing form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    std::string Caption() const { return GetText(); }
    void setCaption(const std::string& s) { SetText(s); }
    std::string Text() const { return GetText(); }
    void setText(const std::string& s) { SetText(s); }
    std::string Hint() const { return hint_; }
    void setHint(const std::string& h) { hint_ = h; }
    bool ShowHint() const { return showHint_; }
    void setShowHint(bool s) { showHint_ = s; }
    TCursor Cursor() const { return cursor_; }
    void setCursor(TCursor c) { cursor_ = c; }
    TColor Color() const { return color_; }
    void setColor(TColor c);
    TFont* Font() { return &font_; }
    void setFont(TFont* f) { font_.Assign(f); }
    bool ParentFont() const { return parentFont_; }
    void setParentFont(bool p) { parentFont_ = p; }
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void setPopupMenu(TPopupMenu* m) { popupMenu_ = m; }
    bool Transparent() const { return transparent_; }
    void setTransparent(bool t);
    std::string ImeName() const { return imeName_; }
    void setImeName(const std::string& n) { imeName_ = n; }
    int HelpContext() const { return helpContext_; }
    void setHelpContext(int h) { helpContext_ = h; }

    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;
    void BringToFront();
    void SendToBack();
    virtual void Invalidate();
    void Repaint() { Invalidate(); }
    void Refresh() { Invalidate(); }
    void Update() {}
    // The form this control is on (null while unparented).
    TCustomForm* GetParentForm() const;

    // Sends a message through this control's procedure.
    LRESULT Perform(UINT msg, WPARAM w, LPARAM l);
    virtual void WndProc(TMessage& Message);
    void Dispatch(void* Message) override;
    virtual void DefaultHandler(void* Message);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TContextPopupEvent OnContextPopup;
    TNotifyEvent OnResize;

    // The layer's own: the widget behind the control (null before it is shown).
    kivo::gui::detail::Peer* peer() const { return peer_.get(); }
    void SyncPeer();
    // Makes the widget (and a window for windowed controls) when the parent has one.
    virtual void CreatePeerTree();
    void DestroyPeerTree();

  protected:
    virtual std::string GetText() const { return text_; }
    virtual void SetText(const std::string& s);
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton b, TShiftState s, int x, int y);
    virtual void MouseUp(TMouseButton b, TShiftState s, int x, int y);
    virtual void MouseMove(TShiftState s, int x, int y);
    virtual void Resize();
    virtual void BoundsChanged() {}
    // The widget kind of this control; each control class makes its own.
    virtual kivo::gui::detail::Peer* CreatePeer();
    // Pushes the properties into the widget.
    virtual void UpdatePeer();
    // Whether a left click inside ends in Click (labels, images, panels do).
    virtual bool ClicksOnMouseUp() const { return true; }
    void changedFont();

    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    std::string hint_;
    bool showHint_ = false;
    TCursor cursor_ = crDefault;
    TColor color_ = clBtnFace;
    TFont font_;
    bool parentFont_ = true;
    TAlign align_ = alNone;
    TSizeConstraints constraints_;
    TPopupMenu* popupMenu_ = nullptr;
    bool transparent_ = false;
    std::string imeName_;
    int helpContext_ = 0;
    bool mouseInside_ = false;
    bool clickPending_ = false;
    std::unique_ptr<kivo::gui::detail::Peer> peer_;
    friend class TWinControl;
    friend class kivo::gui::detail::Peer;
};

class TGraphicControl : public TControl {
  public:
    explicit TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
    // Drawing happens on the parent's paint; Canvas is valid inside OnPaint/Paint.
    TCanvas* Canvas() { return &canvas_; }

  protected:
    virtual void Paint() {}
    friend class kivo::gui::detail::Peer;
    TCanvas canvas_;
};

class TWinControl : public TControl {
  public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // The window; made (with the windows of the children) on first use.
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded() { Handle(); }
    // A new window for the control (its properties kept), as a style change needs.
    void RecreateWnd();
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int i) const { return controls_.at(static_cast<size_t>(i)); }
    // The child control at a client point (visible ones, topmost first); null for none.
    TControl* ControlAtPos(const TPoint& p, bool allowDisabled = false) const;
    bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();
    int TabOrder() const { return tabOrder_; }
    void setTabOrder(int t) { tabOrder_ = t; }
    // Focuses the control after (or before) current in the tab order of this control's children,
    // wrapping round; containers pass the focus on to their own controls. False for none.
    bool SelectNext(TWinControl* current, bool forward, bool checkTabStop);
    bool TabStop() const { return tabStop_; }
    void setTabStop(bool t) { tabStop_ = t; }
    int ChildId() const { return childId_; }
    void setChildId(int id) { childId_ = id; }
    void Invalidate() override;
    void SetBounds(int l, int t, int w, int h) override;
    void setVisible(bool v) override;
    void setEnabled(bool e) override;
    void CreatePeerTree() override;
    void WndProc(TMessage& Message) override;
    void DefaultHandler(void* Message) override;
    void Dispatch(void* Message) override;
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    // Finds the control of a window of this process (null for other windows).
    static TWinControl* FindControl(HWND h);
    // The window procedure of every control's class.
    static LRESULT CALLBACK StdWndProc(HWND h, UINT msg, WPARAM w, LPARAM l);

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

  protected:
    virtual void CreateParams(CREATESTRUCTA& params);
    virtual void CreateWnd();
    virtual void DestroyWnd();
    // The window's own default behaviour (what its class's procedure does), before DefWindowProc.
    // Returns true when it handled the message.
    virtual bool DefaultWindowProc(TMessage& Message);
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(char& Key);
    virtual void DoEnter();
    virtual void DoExit();
    void SetText(const std::string& s) override;
    void UpdatePeer() override;
    kivo::gui::detail::Peer* CreatePeer() override;
    bool ClicksOnMouseUp() const override { return false; }
    // Sends a notification (WM_COMMAND with this window's id) to the parent window.
    void NotifyParent(WORD code);
    void addControl(TControl* c);
    void removeControl(TControl* c);
    friend class TControl;

    HWND handle_ = nullptr;
    std::vector<TControl*> controls_;
    int tabOrder_ = 0;
    bool tabStop_ = true;
    int childId_ = 0;
    bool recreating_ = false;
};

// A windowed control that draws itself on a canvas (Paint, OnPaint).
class TCustomControl : public TWinControl {
  public:
    explicit TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
    TCanvas* Canvas() { return &canvas_; }

  protected:
    virtual void Paint() {}
    bool DefaultWindowProc(TMessage& Message) override;
    TCanvas canvas_;
};

}  // namespace kivo::vcl
