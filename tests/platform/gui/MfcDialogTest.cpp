// Framework dialogs from templates: message maps, data exchange, subclassed edits that filter
// characters, owner-drawn buttons, colours chosen by the parent and reflected to the child.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "GuiTestUtil.h"
#include "gui/testing.h"
#include "mfc.h"

namespace gt = kivo::gui::testing;

namespace {

constexpr UINT IDD_SETUP = 131;
constexpr UINT IDC_NAME = 1001, IDC_FLAG = 1002, IDC_OWNER = 1003, IDC_RED = 1004, IDC_BLUE = 1005;

// Lets digits alone reach the edit. Typing "4a2b" calls OnChar four times, and just '4' and '2' go
// on to the control's own handling, so the text becomes "42". Anything else that arrives as
// WM_CHAR, backspace included, is dropped as well.
class CNumEdit : public CEdit {
    DECLARE_DYNAMIC(CNumEdit)
  public:
    void OnChar(UINT ch, UINT, UINT) {
        if (ch >= '0' && ch <= '9') Default();  // the edit's own handling adds it
    }
    DECLARE_MESSAGE_MAP()
};
// Supplies the runtime class that the IsKindOf checks at the end of the first test walk from
// CNumEdit up to its bases.
IMPLEMENT_DYNAMIC(CNumEdit, CEdit)
BEGIN_MESSAGE_MAP(CNumEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

class COwnerButton : public CButton {
  public:
    // The itemState of each draw request in order, so back() tells how the button was last
    // painted.
    std::vector<UINT> states;
    // Runs when DDX_Control attaches this object to the window the template made. The button types
    // are values within BS_TYPEMASK, not separate bits, so the old type has to be cleared as the
    // new one is set. Without the owner-draw type there would be no draw requests for DrawItem.
    void PreSubclassWindow() override { ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW); }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        states.push_back(dis->itemState);
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(0, 0, 128) : RGB(0, 255, 0));
    }
};

// A static that answers the colour request for itself. CSetupDlg::OnCtlColor returns null for its
// id, so the blue in the screenshot can come from this class alone.
class CBlueStatic : public CStatic {
  public:
    // Owned by this object and handed out again at each request. It must live as long as the
    // control can paint, hence the deletion in the destructor and not in CtlColor.
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    ~CBlueStatic() override { DeleteObject(brush); }
    HBRUSH CtlColor(CDC*, UINT) { return brush; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBlueStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CSetupDlg : public CDialog {
  public:
    CSetupDlg() : CDialog(IDD_SETUP) {}
    ~CSetupDlg() override {
        DeleteObject(red);
        DeleteObject(green);
    }
    // Differs from what the test types, so a changed or unchanged value shows whether the exchange
    // back from the window took place.
    std::string name = "7";
    int flag = 0;
    int ownerClicks = 0;
    // Grows with each colour request. The test clears it when it wants to see just the requests
    // that follow a change.
    std::vector<std::pair<int, UINT>> colourKinds;  // (control id, kind) as asked
    CNumEdit edit;
    COwnerButton owner;
    CBlueStatic blue;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    // One function serves both directions. On opening, the DDX_Control lines attach the member
    // objects to their windows and "7" goes into the edit; on OK the same calls read "42" and the
    // check state back into name and flag.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_NAME, edit);
        DDX_Control(dx, IDC_OWNER, owner);
        DDX_Control(dx, IDC_BLUE, blue);
        DDX_Text(dx, IDC_NAME, name);
        DDX_Check(dx, IDC_FLAG, flag);
    }
    void OnOwner() { ++ownerClicks; }
    // The kind is tested before the id. A writable edit therefore gets green, while the same edit
    // asking as a static falls through to the last line and gets null, which loses the green.
    HBRUSH OnCtlColor(CDC*, CWnd* wnd, UINT kind) {
        int id = wnd ? wnd->GetDlgCtrlID() : 0;
        colourKinds.emplace_back(id, kind);
        if (kind == CTLCOLOR_EDIT) return green;
        // The conditional binds more loosely than ||, so either id yields red. Cancel is included
        // on purpose: the test checks that a push button's face ignores the brush.
        return id == static_cast<int>(IDC_RED) || id == IDCANCEL ? red : nullptr;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
ON_BN_CLICKED(IDC_OWNER, OnOwner)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void registerSetup() {
    DialogTemplate t;
    t.caption = "Setup";
    // Positions and sizes are in dialog units, not pixels, which is why the test maps its
    // rectangles with MapDialogRect before it looks at the picture.
    t.x = 0, t.y = 0, t.cx = 200, t.cy = 120;
    // The Owner entry starts as an ordinary push button; COwnerButton changes its type once
    // attached.
    t.items = {{"Edit", "", IDC_NAME, 10, 10, 100, 14, WS_TABSTOP},
               {"Button", "Flag", IDC_FLAG, 10, 30, 80, 12, BS_AUTOCHECKBOX},
               {"Button", "Owner", IDC_OWNER, 10, 50, 50, 20, BS_PUSHBUTTON},
               {"Static", "Red", IDC_RED, 120, 10, 60, 20, SS_LEFT},
               {"Static", "Blue", IDC_BLUE, 120, 40, 60, 20, SS_LEFT},
               {"Button", "OK", IDOK, 100, 95, 40, 16, BS_DEFPUSHBUTTON},
               {"Button", "Cancel", IDCANCEL, 150, 95, 40, 16, BS_PUSHBUTTON}};
    // CSetupDlg knows its template by id alone, so this has to happen before DoModal.
    RegisterDialogTemplate(IDD_SETUP, t);
}

// DoModal does not return until the dialog ends, so the steps that drive it are handed to
// whenModal beforehand and finish by clicking OK. What is checked afterwards are the members of
// dlg and the saved picture, since the window is gone by then.
TEST(MfcDialogs, ATemplateDialogRunsItsMapsDataExchangeAndReflection) {
    gt::install();
    gt::reset();
    registerSetup();
    CSetupDlg dlg;
    // Two files, because the dialog's picture is decoded after DoModal and must not be overwritten
    // by the later shots of the edit.
    std::string shot = kivo::test::freshDir("mfc") + "/setup.png", editShot = shot + ".edit.png";
    // Shows that the callback ran; otherwise its checks would be skipped without a failure.
    bool ran = false;
    gt::whenModal("Setup", [&](kivo::vcl::TObject*) {
        ran = true;
        HWND h = FindWindowA("#32770", "Setup");
        ASSERT_EQ(h, dlg.m_hWnd);
        EXPECT_EQ(gt::text("Setup/#1001"), "7");  // DDX filled it
        dlg.edit.SetSel(0, -1);                   // typing replaces the selection
        gt::type("Setup/#1001", "4a2b");          // the subclass lets digits through only
        EXPECT_EQ(gt::text("Setup/#1001"), "42");
        gt::click("Setup/#1002");
        // Press and release are sent separately so that the selected state can be seen between
        // them. The click is counted once the button is released.
        gt::mouse("Setup/#1003", gt::MouseAction::Down, 5, 5);
        EXPECT_FALSE(dlg.owner.states.empty());
        EXPECT_TRUE(dlg.owner.states.back() & ODS_SELECTED);
        gt::mouse("Setup/#1003", gt::MouseAction::Up, 5, 5);
        EXPECT_EQ(dlg.ownerClicks, 1);
        EXPECT_FALSE(dlg.owner.states.back() & ODS_SELECTED);
        ASSERT_TRUE(gt::screenshot("Setup", shot));
        // Push buttons ask with the button kind, the check box and the statics as statics.
        std::map<int, std::set<UINT>> kinds;
        // A control may be asked many times as it repaints, so the requests are gathered into
        // sets. Comparing a whole set also catches a single request of another kind.
        for (auto [id, kind] : dlg.colourKinds) kinds[id].insert(kind);
        for (auto [id, kind] : {std::pair<int, UINT>{IDOK, CTLCOLOR_BTN},
                                {IDCANCEL, CTLCOLOR_BTN},
                                {IDC_FLAG, CTLCOLOR_STATIC},
                                {IDC_RED, CTLCOLOR_STATIC}})
            EXPECT_EQ(kinds[id], std::set<UINT>{kind}) << id;
        // An enabled, writable edit asks for edit colours; read-only or disabled, for a static's.
        auto editKinds = [&] {
            std::set<UINT> kinds;
            for (auto [id, kind] : dlg.colourKinds)
                if (id == static_cast<int>(IDC_NAME)) kinds.insert(kind);
            return kinds;
        };
        // Right of the text, inside the frame.
        auto editBackground = [&] {
            guitest::Rgb e = guitest::decodeWithFfmpeg(editShot);
            return e.width > 0 ? e.at(e.width - 4, e.height / 2) : ~0u;
        };
        ASSERT_TRUE(gt::screenshot("Setup/#1001", editShot));
        EXPECT_EQ(editKinds(), std::set<UINT>{CTLCOLOR_EDIT});
        EXPECT_EQ(editBackground(), 0x00FF00u);
        // Each entry is a separate way to make the edit ask as a static. The second lifts
        // read-only first, so that being disabled is the sole cause there.
        const std::function<void()> turnStatic[] = {[&] { dlg.edit.SetReadOnly(TRUE); },
                                                    [&] {
                                                        dlg.edit.SetReadOnly(FALSE);
                                                        dlg.edit.EnableWindow(FALSE);
                                                    }};
        for (const auto& change : turnStatic) {
            change();
            // Drops the earlier CTLCOLOR_EDIT requests, which would otherwise still be in the set
            // compared below.
            dlg.colourKinds.clear();
            dlg.edit.Invalidate();
            ASSERT_TRUE(gt::screenshot("Setup/#1001", editShot));
            EXPECT_EQ(editKinds(), std::set<UINT>{CTLCOLOR_STATIC});
            EXPECT_NE(editBackground(), 0x00FF00u);
        }
        dlg.edit.EnableWindow(TRUE);
        gt::click("Setup/#1");  // OK
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(dlg.name, "42");
    EXPECT_EQ(dlg.flag, 1);
    EXPECT_TRUE(dlg.edit.IsKindOf(RUNTIME_CLASS(CEdit)));
    EXPECT_FALSE(dlg.edit.IsKindOf(RUNTIME_CLASS(CButton)));

    // The parent's red for one static, the static's own (reflected) blue for the other.
    guitest::Rgb img = guitest::decodeWithFfmpeg(shot);
    ASSERT_GT(img.width, 0);
    // The template's x, y, width and height turned into edges: 120 + 60 = 180 and 10 + 20 = 30.
    RECT red{120, 10, 180, 30}, blue{120, 40, 180, 60};
    const DialogTemplate* t = FindDialogTemplate(IDD_SETUP);
    MapDialogRect(*t, &red);
    MapDialogRect(*t, &blue);
    // Pixels compare in COLORREF order, with red in the low byte. The point lies near the lower
    // left corner, away from the label, which SS_LEFT text starts at the top.
    EXPECT_EQ(img.at(red.left + 1, red.bottom - 2), 0x0000FFu);
    EXPECT_EQ(img.at(blue.left + 1, blue.bottom - 2), 0xFF0000u);
    // The parent's red for Cancel does not colour a push button's face.
    RECT cancel{150, 95, 190, 111};
    MapDialogRect(*t, &cancel);
    EXPECT_EQ(img.at(cancel.left + 3, cancel.top + 3), GetSysColor(COLOR_BTNFACE) & 0xFFFFFFu);
}

// Escape in the edit ends the dialog as Cancel does. The typed 99 stays in the window and is not
// copied back, so name keeps its "7".
TEST(MfcDialogs, CancelAndEscapeEndTheDialogWithoutExchangingData) {
    gt::install();
    gt::reset();
    registerSetup();
    CSetupDlg dlg;
    gt::whenModal("Setup", [&](kivo::vcl::TObject*) {
        gt::type("Setup/#1001", "99");
        gt::key("Setup/#1001", VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.name, "7");
    // No template is registered under 999, so the dialog cannot be created and DoModal reports -1
    // instead of a button id.
    CDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace

namespace {

constexpr UINT IDD_LEVELS = 132, IDC_SLIDER = 2001, IDC_SPIN = 2002, IDC_BUDDY = 2003;

// Limits itself through its own reflected notification. The range set by the dialog reaches 10, so
// stopping at 3 is due to the refusal.
class CLimitedSpin : public CSpinButtonCtrl {
  public:
    int asked = 0;
    // iPos is the present position and iDelta the proposed step; a nonzero result refuses it. From
    // 2 the sum is 3 and the step is allowed, from 3 it is 4 and is refused. Refused steps count
    // in asked too.
    void OnDelta(NMHDR* hdr, LRESULT* result) {
        ++asked;
        auto* ud = reinterpret_cast<NMUPDOWN*>(hdr);
        *result = ud->iPos + ud->iDelta > 3;  // refuses to go past 3
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLimitedSpin, CSpinButtonCtrl)
ON_NOTIFY_REFLECT(UDN_DELTAPOS, OnDelta)
END_MESSAGE_MAP()

class CLevelsDlg : public CDialog {
  public:
    CLevelsDlg() : CDialog(IDD_LEVELS) {}
    CSliderCtrl slider;
    CLimitedSpin spin;
    std::vector<UINT> codes;
    BOOL OnInitDialog() override {
        // Must come first: the base runs the data exchange that attaches slider and spin to their
        // windows, and the calls below need those.
        CDialog::OnInitDialog();
        slider.SetRange(0, 100);
        spin.SetRange(0, 10);
        spin.SetBuddy(GetDlgItem(IDC_BUDDY));
        spin.SetPos(0);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_SLIDER, slider);
        DDX_Control(dx, IDC_SPIN, spin);
    }
    // Scroll messages of child controls arrive at the parent, so the sender's id decides whether a
    // code is recorded. A null sender is skipped.
    void OnHScroll(UINT code, UINT, CWnd* from) {
        if (from && from->GetDlgCtrlID() == static_cast<int>(IDC_SLIDER)) codes.push_back(code);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLevelsDlg, CDialog)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

TEST(MfcControls, SliderScrollCodesAndASpinWhoseReflectedNotificationRefuses) {
    gt::install();
    gt::reset();
    DialogTemplate t;
    t.caption = "Levels";
    t.cx = 200;
    t.cy = 80;
    t.items = {{"msctls_trackbar32", "", IDC_SLIDER, 5, 5, 150, 20, 0},
               {"Edit", "", IDC_BUDDY, 5, 40, 40, 14, ES_NUMBER},
               {"msctls_updown32", "", IDC_SPIN, 46, 40, 10, 14, UDS_SETBUDDYINT}};
    RegisterDialogTemplate(IDD_LEVELS, t);
    CLevelsDlg dlg;
    gt::whenModal("Levels", [&](kivo::vcl::TObject*) {
        gt::drag("Levels/#2001", 60, 0);
        EXPECT_GT(dlg.slider.GetPos(), 30);
        // Five presses on the upper arrow move 0 to 1, 2 and 3; the last two are refused. That
        // leaves position 3 with asked at 5.
        for (int i = 0; i < 5; ++i) gt::mouse("Levels/#2002", gt::MouseAction::Down, 2, 1);
        EXPECT_EQ(dlg.spin.GetPos(), 3);
        EXPECT_EQ(gt::text("Levels/#2003"), "3");
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_FALSE(dlg.codes.empty());
    // Dragging the thumb reports tracking codes first, and letting go adds the closing end code.
    EXPECT_EQ(dlg.codes.front(), static_cast<UINT>(TB_THUMBTRACK));
    EXPECT_EQ(dlg.codes.back(), static_cast<UINT>(TB_ENDTRACK));
    EXPECT_EQ(dlg.spin.asked, 5);
}

}  // namespace

namespace {

constexpr UINT IDD_SOURCE = 133, IDC_SOURCE = 3001;

class CSourceDlg : public CDialog {
  public:
    CSourceDlg() : CDialog(IDD_SOURCE) {}
    CComboBox combo;
    std::vector<std::string> picked;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        combo.AddString("Tuner");
        combo.AddString("Composite");
        combo.AddString("S-Video");
        // AddString follows CBS_SORT, but InsertString puts the text exactly where told, so "None"
        // stays on top of the sorted three.
        combo.InsertString(0, "None");
        // Set after all insertions, since index 2 means S-Video in the final order of None,
        // Composite, S-Video, Tuner.
        combo.SetItemData(2, 0x55);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_SOURCE, combo); }
    // The selection has already changed when this notification arrives, so GetCurSel gives the new
    // item.
    void OnSource() {
        std::string s;
        combo.GetLBText(combo.GetCurSel(), s);
        picked.push_back(s);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSourceDlg, CDialog)
ON_CBN_SELCHANGE(IDC_SOURCE, OnSource)
END_MESSAGE_MAP()

TEST(MfcControls, ASortedComboFindsByPrefixAndReportsTheUsersChoice) {
    gt::install();
    gt::reset();
    DialogTemplate t;
    t.caption = "Source";
    t.cx = 120;
    t.cy = 60;
    t.items = {{"ComboBox", "", IDC_SOURCE, 5, 5, 100, 60, CBS_DROPDOWNLIST | CBS_SORT}};
    RegisterDialogTemplate(IDD_SOURCE, t);
    CSourceDlg dlg;
    gt::whenModal("Source", [&](kivo::vcl::TObject*) {
        // Sorted: Composite, S-Video, Tuner; then None inserted at the top.
        std::string s;
        dlg.combo.GetLBText(0, s);
        EXPECT_EQ(s, "None");
        EXPECT_EQ(dlg.combo.FindString(-1, "s-v"), 2);
        EXPECT_EQ(dlg.combo.FindString(-1, "x"), CB_ERR);
        EXPECT_EQ(dlg.combo.GetItemData(2), 0x55u);
        dlg.combo.SetCurSel(1);  // in code: no notification
        EXPECT_TRUE(dlg.picked.empty());
        // Chooses as a user would, so the handler runs and records "Tuner", the last of indexes 0
        // to 3.
        gt::select("Source/#3001", 3);
        EXPECT_EQ(dlg.combo.DeleteString(9), CB_ERR);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.picked, (std::vector<std::string>{"Tuner"}));
}

}  // namespace
