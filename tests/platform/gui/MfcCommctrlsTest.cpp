// Framework common controls and pages: property sheets with their page rules, the list view in
// report view, image lists, tool tips on the virtual clock, and the template library's image.
#include <gtest/gtest.h>

#include <fstream>

#include "GuiTestUtil.h"
#include "gui/testing.h"
#include "mfc.h"
#include "win/clock.h"

namespace gt = kivo::gui::testing;

namespace {

// Both pages use the same edit control id, so one page class with one data exchange serves either
// template, and the driver's "#1101" means the edit of whichever page is showing.
constexpr UINT IDD_PAGE_A = 201, IDD_PAGE_B = 202, IDC_VALUE = 1101;

// Writes "name:event" into a log that the pages of a sheet share, so the order of calls across
// pages can be compared as one list. Each override logs before it decides, so a refused call
// leaves its entry too.
class CLogPage : public CPropertyPage {
  public:
    // The log is kept by reference and has to outlive the page; the tests declare it before the
    // pages.
    CLogPage(UINT id, std::vector<std::string>& log, std::string name)
        : CPropertyPage(id), log_(log), name_(std::move(name)) {}
    bool allowLeave = true, allowApply = true;
    std::string value;
    BOOL OnSetActive() override {
        log_.push_back(name_ + ":set");
        return CPropertyPage::OnSetActive();
    }
    // With allowLeave false the && stops short and the base class is not called, so a refusal also
    // skips whatever the base does on leaving.
    BOOL OnKillActive() override {
        log_.push_back(name_ + ":kill");
        return allowLeave && CPropertyPage::OnKillActive();
    }
    // Answers from the flag alone and does not call the base, so a test can make the page refuse
    // to apply while leaving it still succeeds.
    BOOL OnApply() override {
        log_.push_back(name_ + ":apply");
        return allowApply;
    }
    void OnReset() override { log_.push_back(name_ + ":reset"); }
    BOOL OnInitDialog() override {
        log_.push_back(name_ + ":init");
        return CPropertyPage::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_VALUE, value); }

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

// A sheet with a button of its own: 1137 is both the button's control id and the code that DoModal
// returns.
class CCustomSheet : public CPropertySheet {
  public:
    using CPropertySheet::CPropertySheet;
    void OnDone() { EndDialog(1137); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCustomSheet, CPropertySheet)
ON_BN_CLICKED(1137, OnDone)
END_MESSAGE_MAP()

void registerPages() {
    // The sheet tests call this before they build their pages, since a page is constructed with
    // nothing but its template id.
    for (UINT id : {IDD_PAGE_A, IDD_PAGE_B}) {
        DialogTemplate t;
        t.caption = id == IDD_PAGE_A ? "General" : "Remote";
        t.cx = 160;
        t.cy = 80;
        t.style = WS_CHILD;
        t.items = {{"Edit", "", IDC_VALUE, 10, 10, 100, 14, 0}};
        RegisterDialogTemplate(id, t);
    }
}

// Driver paths are the window's caption, a slash, then "#" and the control id.
const char* const kTab = "Options/#12320";

TEST(MfcPropertySheets, PagesAreMadeWhenFirstShownAndMayRefuseToBeLeft) {
    gt::install();
    gt::reset();
    registerPages();
    std::vector<std::string> log;
    CLogPage a(IDD_PAGE_A, log, "A"), b(IDD_PAGE_B, log, "B");
    // The last argument is the index of the start page, so the sheet opens on b, the second page
    // added. That leaves a without a window at first.
    CPropertySheet sheet("Options", nullptr, 1);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    // Set up before DoModal, which does not return until the sheet ends. The steps run while the
    // sheet is up and finish by pressing OK; the log is compared only afterwards.
    gt::whenModal("Options", [&](kivo::vcl::TObject*) {
        // Opens on the start page; the other page has no window yet.
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(a.m_hWnd, nullptr);
        EXPECT_FALSE(gt::enabled("Options/#12321"));  // Apply waits for a change
        // A refused switch must leave the sheet's active index and the tab control's own selection
        // both at 1. If only one were put back, the tab would name a page other than the one
        // shown.
        b.allowLeave = false;
        gt::select(kTab, 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(static_cast<int>(sheet.GetTabControl()->GetCurSel()), 1);
        b.allowLeave = true;
        gt::select(kTab, 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // Asserted, not just expected, because the lines below use the window that this first
        // showing must have made.
        ASSERT_NE(a.m_hWnd, nullptr);
        EXPECT_TRUE(IsWindowVisible(a.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(b.m_hWnd));
        a.SetDlgItemText(IDC_VALUE, "x");
        // The page has no handler for edits, so the change is announced by hand; this call is what
        // should enable Apply.
        a.SetModified();
        EXPECT_TRUE(gt::enabled("Options/#12321"));
        gt::click("Options/#12321");  // Apply
        EXPECT_FALSE(gt::enabled("Options/#12321"));
        // OK goes through the whole round again although Apply has just done so and is disabled.
        gt::click("Options/#1");  // OK
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // Opening gives B:init and B:set, the refused and the granted switch one B:kill each, then A
    // is made and set. Apply and OK each give A:kill, A:apply, B:apply: only the active page is
    // asked to let go, but both pages that have been shown are applied, in page order.
    EXPECT_EQ(log,
              (std::vector<std::string>{"B:init", "B:set", "B:kill", "B:kill", "A:init", "A:set", "A:kill",
                                        "A:apply", "B:apply", "A:kill", "A:apply", "B:apply"}));
    EXPECT_EQ(a.value, "x");
}

TEST(MfcPropertySheets, ARefusedApplyKeepsTheSheetOpenAndCancelResetsShownPagesOnly) {
    gt::install();
    gt::reset();
    registerPages();
    std::vector<std::string> log;
    CLogPage a(IDD_PAGE_A, log, "A"), b(IDD_PAGE_B, log, "B");
    // Without a start index the sheet opens on a, and nothing here switches pages, so b never gets
    // a window.
    CPropertySheet sheet("Options");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    bool stillOpen = false;
    gt::whenModal("Options", [&](kivo::vcl::TObject*) {
        a.allowApply = false;
        gt::key("Options/#1101", VK_RETURN);  // Enter is OK
        // Noted while the sheet is up, because after DoModal the window can no longer tell whether
        // the refused Enter had closed it. Escape then ends the sheet, hence IDCANCEL.
        stillOpen = IsWindowVisible(sheet.m_hWnd) != 0;
        gt::key("Options/#1101", VK_ESCAPE);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(b.m_hWnd, nullptr);
    EXPECT_EQ(log.back(), "A:reset");
    // A page that was never shown has nothing to undo and must not be called.
    EXPECT_EQ(std::count(log.begin(), log.end(), "B:reset"), 0);
}

TEST(MfcPropertySheets, ACustomButtonEndsTheSheetWithItsOwnCodeAndHiddenButtonsStayHidden) {
    gt::install();
    gt::reset();
    registerPages();
    std::vector<std::string> log;
    CLogPage a(IDD_PAGE_A, log, "A");
    CCustomSheet sheet("Options");
    // Set before DoModal, since the flag decides which buttons are made when the sheet opens.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&a);
    gt::whenModal("Options", [&](kivo::vcl::TObject*) {
        // Searches the sheet's children by class and caption; a null result means the button does
        // not exist, which is more than being hidden.
        EXPECT_EQ(FindWindowExA(sheet.m_hWnd, nullptr, "Button", "&Apply"), nullptr);
        sheet.GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
        EXPECT_FALSE(gt::visible("Options/#2"));
        RECT r{10, 10, 80, 30};
        // The button object lives only until the end of these steps, so the click has to come
        // before it goes out of scope.
        CButton done;
        // The sheet is the parent, so the click notification reaches the sheet's message map even
        // though the button is made at run time.
        done.Create("Done", WS_CHILD | WS_VISIBLE, r, &sheet, 1137);
        gt::click("Options/#1137");
    });
    EXPECT_EQ(sheet.DoModal(), 1137);
}

// ---- list view ----
constexpr UINT IDD_KEYS = 210, IDC_LIST = 1201;

// Fills a report list and records its notifications for the test to read. The image list and its
// strip are members because the list goes on drawing from them after OnInitDialog has returned.
class CKeysDlg : public CDialog {
  public:
    CKeysDlg() : CDialog(IDD_KEYS) {}
    CListCtrl list;
    CImageList images;
    CBitmap strip;
    // Whole structures are copied, as the one a notification points to is good only during the
    // call.
    std::vector<NMLISTVIEW> changes;
    std::vector<int> clicks, doubleClicks;
    BOOL OnInitDialog() override {
        // Must come first: the base runs the data exchange that ties the list member to its
        // control, and the calls below need that window.
        CDialog::OnInitDialog();
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES);
        RECT rc;
        list.GetClientRect(&rc);
        // One third and two thirds, both rounded down, so together they never exceed the client
        // width: 200 gives 66 and 133.
        list.InsertColumn(0, "Key", LVCFMT_LEFT, rc.right / 3);
        list.InsertColumn(1, "Code", LVCFMT_LEFT, rc.right * 2 / 3);
        // Two 16x16 images: red, and a blue square on magenta (the transparent colour).
        strip.Attach(CreateBitmap(32, 16, 1, 32, nullptr));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, strip);
        RECT red{0, 0, 16, 16}, magenta{16, 0, 32, 16}, blue{20, 4, 28, 12};
        CDC cdc(dc);
        cdc.FillSolidRect(&red, RGB(255, 0, 0));
        cdc.FillSolidRect(&magenta, RGB(255, 0, 255));
        cdc.FillSolidRect(&blue, RGB(0, 0, 255));
        cdc.Detach();
        // The strip has to be out of the DC before the image list takes it, as a bitmap can be
        // selected into only one DC at a time.
        SelectObject(dc, old);
        DeleteDC(dc);
        images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 1);
        // The strip is cut by the image width: 32 / 16 gives images 0 and 1. Magenta pixels become
        // the transparent part of the mask.
        images.Add(&strip, RGB(255, 0, 255));
        // Makes image 1 overlay number 2. Overlay numbers start at 1, as 0 in an item's state
        // means no overlay.
        images.SetOverlayImage(1, 2);
        list.SetImageList(&images, LVSIL_SMALL);
        // Thirty rows are more than the control can show, which the scrolling steps rely on.
        for (int i = 0; i < 30; ++i) {
            list.InsertItem(i, "Key " + std::to_string(i), 0);
            // The digits after "0x" are decimal: row 7 gets 100 + 7 and reads "0x107".
            list.SetItemText(i, 1, "0x" + std::to_string(100 + i));
        }
        // The overlay number sits in bits 8 to 11 of the state, so 2 becomes 0x200; the mask keeps
        // the other state bits of row 0 untouched.
        list.SetItemState(0, INDEXTOOVERLAYMASK(2), LVIS_OVERLAYMASK);
        changes.clear();  // inserting and the overlay are not what the test looks at
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_LIST, list); }
    void OnChanged(NMHDR* hdr, LRESULT*) { changes.push_back(*reinterpret_cast<NMLISTVIEW*>(hdr)); }
    void OnClick(NMHDR* hdr, LRESULT*) { clicks.push_back(reinterpret_cast<NMITEMACTIVATE*>(hdr)->iItem); }
    void OnDblClk(NMHDR* hdr, LRESULT*) {
        doubleClicks.push_back(reinterpret_cast<NMITEMACTIVATE*>(hdr)->iItem);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeysDlg, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, OnChanged)
ON_NOTIFY(NM_CLICK, IDC_LIST, OnClick)
ON_NOTIFY(NM_DBLCLK, IDC_LIST, OnDblClk)
END_MESSAGE_MAP()

TEST(MfcListCtrl, RowsColumnsSelectionChecksScrollingAndNotifications) {
    gt::install();
    gt::reset();
    DialogTemplate t;
    t.caption = "Keys";
    t.cx = 200;
    t.cy = 120;
    // Single selection is what makes a selection set in code drop the earlier row.
    t.items = {{WC_LISTVIEWA, "", IDC_LIST, 0, 0, 200, 100, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS}};
    RegisterDialogTemplate(IDD_KEYS, t);
    CKeysDlg dlg;
    std::string shot = kivo::test::freshDir("mfc_list") + "/keys.png";
    gt::whenModal("Keys", [&](kivo::vcl::TObject*) {
        CListCtrl& l = dlg.list;
        EXPECT_EQ(l.GetItemCount(), 30);
        EXPECT_EQ(l.GetItemText(7, 1), "0x107");
        // A column or a row that does not exist reads as empty text.
        EXPECT_EQ(l.GetItemText(7, 5), "");
        EXPECT_EQ(l.GetItemText(99, 0), "");
        // Taken before any click, so no selection or tick disturbs the pixels checked after the
        // dialog has closed.
        ASSERT_TRUE(gt::screenshot("Keys", shot));

        // A click in the second column selects the row (full-row select) and reports old and new state.
        RECT r;
        ASSERT_TRUE(l.GetItemRect(2, &r, LVIR_BOUNDS));
        // Five pixels past the first column's right edge, so the click lands in "Code" and not on
        // the key text.
        int codeX = l.GetColumnWidth(0) + 5;
        gt::mouse("Keys/#1201", gt::MouseAction::Down, codeX, (r.top + r.bottom) / 2);
        gt::mouse("Keys/#1201", gt::MouseAction::Up, codeX, (r.top + r.bottom) / 2);
        ASSERT_FALSE(dlg.changes.empty());
        EXPECT_EQ(dlg.changes.back().iItem, 2);
        EXPECT_EQ(dlg.changes.back().uOldState & LVIS_SELECTED, 0u);
        EXPECT_NE(dlg.changes.back().uNewState & LVIS_SELECTED, 0u);
        EXPECT_EQ(dlg.clicks, (std::vector<int>{2}));

        // Single selection: selecting another row in code drops the first, with its notification.
        dlg.changes.clear();
        l.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(l.GetSelectedCount(), 1u);
        EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 5);
        ASSERT_EQ(dlg.changes.size(), 2u);
        EXPECT_EQ(dlg.changes[0].iItem, 2);
        EXPECT_EQ(dlg.changes[1].iItem, 5);
        POSITION pos = l.GetFirstSelectedItemPosition();
        // Fetching the only selected row also moves the position on, to null, which ends the usual
        // loop over a selection.
        EXPECT_EQ(l.GetNextSelectedItem(pos), 5);
        EXPECT_EQ(pos, nullptr);

        // The check box toggles on its own square only.
        EXPECT_FALSE(l.GetCheck(3));
        l.GetItemRect(3, &r, LVIR_BOUNDS);
        // Six pixels in is inside the 16-pixel check box square. Only the press is sent, so the
        // tick must change on button down.
        gt::mouse("Keys/#1201", gt::MouseAction::Down, r.left + 6, (r.top + r.bottom) / 2);
        EXPECT_TRUE(l.GetCheck(3));
        gt::doubleClick("Keys/#1201");
        EXPECT_FALSE(dlg.doubleClicks.empty());

        // Scrolling is by rows; the driver's select scrolls the row into view and clicks it.
        int rowH = r.bottom - r.top;
        // Scroll takes pixels, so four rows are four row heights: 68 with rows of 17.
        l.Scroll(SIZE{0, rowH * 4});
        EXPECT_EQ(l.GetTopIndex(), 4);
        POINT p;
        l.GetItemPosition(4, &p);
        EXPECT_EQ(p.y, 20);  // just under the header
        gt::select("Keys/#1201", 29);
        EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 29);
        EXPECT_GT(l.GetTopIndex(), 4);
        // Deleting the selected row leaves no selection; it does not pass to a neighbour.
        EXPECT_TRUE(l.DeleteItem(29));
        EXPECT_EQ(l.GetSelectedCount(), 0u);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);

    // Row 0 shows the red image with the blue overlay, the column texts beside it.
    guitest::Rgb img = guitest::decodeWithFfmpeg(shot);
    // A failed decode gives an empty picture of width 0. Stopping here matters because at() does
    // not check its range.
    ASSERT_GT(img.width, 0);
    const int lead = 16, rowTop = 20;                         // check box, then the image, under the header
    EXPECT_EQ(img.at(lead + 1, rowTop + 1), 0x0000FFu);       // red corner
    // Colours read as 0x00BBGGRR, so 0xFF0000 is blue. The overlay's square covers 4 to 11 of the
    // image both ways: (8, 8) is inside it and (1, 1) is not.
    EXPECT_EQ(img.at(lead + 8, rowTop + 8), 0xFF0000u);       // blue overlay in the middle
    EXPECT_EQ(img.at(lead + 1, rowTop + 17 + 1), 0x0000FFu);  // row 1: red, no overlay
    EXPECT_EQ(img.at(lead + 8, rowTop + 17 + 8), 0x0000FFu);
}

// ---- image lists ----
struct DrawCase {
    // Names the failing case in the test output.
    const char* what;
    COLORREF bk;
    UINT style;
    COLORREF atCorner, atCentre;  // image 1 drawn on white: magenta corner, blue centre
};

TEST(ImageLists, MasksBackgroundsOverlaysAndBadIndexes) {
    CBitmap strip, mask;
    strip.Attach(CreateBitmap(20, 10, 1, 32, nullptr));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    CDC cdc(dc);
    // Image 1 is the right half, so its blue centre covers 3 to 6 within the image. That puts (0,
    // 0) on magenta and (5, 5) on blue, the two points read in each case.
    RECT left{0, 0, 10, 10}, right{10, 0, 20, 10}, centre{13, 3, 17, 7};
    cdc.FillSolidRect(&left, RGB(0, 255, 0));
    cdc.FillSolidRect(&right, RGB(255, 0, 255));
    cdc.FillSolidRect(&centre, RGB(0, 0, 255));
    cdc.Detach();
    SelectObject(dc, old);
    DeleteDC(dc);

    CImageList il;
    ASSERT_TRUE(il.Create(10, 10, ILC_COLOR32 | ILC_MASK, 2, 2));
    // Returns the index of the first image added; a strip 20 wide makes two images of 10.
    EXPECT_EQ(il.Add(&strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(il.GetImageCount(), 2);
    EXPECT_EQ(ImageList_Add(nullptr, strip, nullptr), -1);

    // The key colour shows the canvas, or the background colour if one is set, unless the
    // transparent style overrules it. The mask style draws the mask itself, white where
    // transparent and black where opaque.
    const DrawCase cases[] = {
        {"transparent", CLR_NONE, ILD_NORMAL, RGB(255, 255, 255), RGB(0, 0, 255)},
        {"background colour", RGB(255, 255, 0), ILD_NORMAL, RGB(255, 255, 0), RGB(0, 0, 255)},
        {"transparent style wins", RGB(255, 255, 0), ILD_TRANSPARENT, RGB(255, 255, 255), RGB(0, 0, 255)},
        {"mask", CLR_NONE, ILD_MASK, RGB(255, 255, 255), RGB(0, 0, 0)},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is shared by the cases, so each one has to set its own background colour.
        il.SetBkColor(c.bk);
        HDC target = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateBitmap(10, 10, 1, 32, nullptr);
        HGDIOBJ was = SelectObject(target, canvas);
        RECT all{0, 0, 10, 10};
        CDC(target).FillSolidRect(&all, RGB(255, 255, 255));
        EXPECT_TRUE(ImageList_Draw(il, 1, target, 0, 0, c.style));
        EXPECT_EQ(GetPixel(target, 0, 0), c.atCorner);
        EXPECT_EQ(GetPixel(target, 5, 5), c.atCentre);
        // The canvas is taken out of the DC first, because a bitmap that is still selected cannot
        // be deleted.
        SelectObject(target, was);
        DeleteObject(canvas);
        DeleteDC(target);
    }

    // The green image with image 1 as overlay 1: green corner, blue centre.
    il.SetBkColor(CLR_NONE);
    ASSERT_TRUE(il.SetOverlayImage(1, 1));
    EXPECT_FALSE(il.SetOverlayImage(5, 1));
    // Overlay numbers have four bits, so 15 is the highest; 16 would shift to 0x1000, outside the
    // overlay field 0x0F00.
    EXPECT_FALSE(il.SetOverlayImage(0, 16));
    HDC target = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateBitmap(10, 10, 1, 32, nullptr);
    HGDIOBJ was = SelectObject(target, canvas);
    EXPECT_TRUE(ImageList_Draw(il, 0, target, 0, 0, ILD_NORMAL | INDEXTOOVERLAYMASK(1)));
    // The overlay's magenta corner is masked out, so the green below it stays.
    EXPECT_EQ(GetPixel(target, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(target, 5, 5), RGB(0, 0, 255));
    // With two images, 2 is the first index past the end.
    EXPECT_FALSE(ImageList_Draw(il, 2, target, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_Draw(il, -1, target, 0, 0, ILD_NORMAL));
    SelectObject(target, was);
    DeleteObject(canvas);
    DeleteDC(target);
    // Removing image 0 leaves one image, so index 3 is out of range for the call below.
    EXPECT_TRUE(il.Remove(0));
    EXPECT_EQ(il.GetImageCount(), 1);
    EXPECT_FALSE(il.Remove(3));
}

// ---- tool tips ----
constexpr UINT IDD_TIPS = 220, IDC_TIPPED = 1301, IDC_OTHER = 1302;

// A tip control sees the mouse only through messages relayed to it, so the dialog passes on each
// one it is about to translate.
class CTipsDlg : public CDialog {
  public:
    CTipsDlg() : CDialog(IDD_TIPS) {}
    CToolTipCtrl tips;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        tips.Create(this);
        tips.AddTool(GetDlgItem(IDC_TIPPED), "Starts the scan");
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        // Messages can arrive before OnInitDialog has made the tip window, hence the check.
        // Relaying comes before the base, which may consume the message.
        if (tips.m_hWnd) tips.RelayEvent(msg);
        return CDialog::PreTranslateMessage(msg);
    }
};

TEST(MfcToolTips, ATipShowsAfterTheDelayOfRestingAndGoesOnLeaveClickOrDeactivation) {
    gt::install();
    gt::reset();
    DialogTemplate t;
    t.caption = "Tips";
    t.cx = 160;
    t.cy = 60;
    t.items = {{"Button", "Scan", IDC_TIPPED, 5, 5, 50, 14, 0},
               {"Button", "Other", IDC_OTHER, 70, 5, 50, 14, 0}};
    RegisterDialogTemplate(IDD_TIPS, t);
    // Installed before the dialog exists so that the tip's delay runs on the clock that advance()
    // moves, and removed at the end so later tests get real time back.
    kivo::win::testing::installVirtualClock();
    CTipsDlg dlg;
    gt::whenModal("Tips", [&](kivo::vcl::TObject*) {
        HWND tip = dlg.tips.m_hWnd;
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(dlg.tips.GetToolCount(), 1);
        gt::mouse("Tips/#1301", gt::MouseAction::Move, 3, 3);
        gt::advance(400);
        EXPECT_FALSE(IsWindowVisible(tip));
        // 400 ms of rest is too short and 600 ms in all is enough, so the test fixes the delay
        // only to somewhere between.
        gt::advance(200);
        EXPECT_TRUE(IsWindowVisible(tip));
        char text[64] = {};
        GetWindowTextA(tip, text, sizeof text);
        EXPECT_STREQ(text, "Starts the scan");
        dlg.tips.UpdateTipText("Stops the scan", dlg.GetDlgItem(IDC_TIPPED));
        std::string got;
        dlg.tips.GetText(got, dlg.GetDlgItem(IDC_TIPPED));
        EXPECT_EQ(got, "Stops the scan");
        // The new text must also reach the tip that is already on screen, not just the stored
        // tool.
        GetWindowTextA(tip, text, sizeof text);
        EXPECT_STREQ(text, "Stops the scan");

        gt::mouse("Tips/#1302", gt::MouseAction::Move, 3, 3);  // off the tool
        EXPECT_FALSE(IsWindowVisible(tip));
        gt::mouse("Tips/#1301", gt::MouseAction::Move, 4, 4);
        gt::advance(600);
        EXPECT_TRUE(IsWindowVisible(tip));
        gt::mouse("Tips/#1301", gt::MouseAction::Down, 4, 4);  // a click pops it
        EXPECT_FALSE(IsWindowVisible(tip));
        gt::mouse("Tips/#1301", gt::MouseAction::Up, 4, 4);

        dlg.tips.Activate(FALSE);
        // Leaves the tool first, so that the next move enters it afresh. The 1000 ms that follow
        // are well over the 600 that showed the tip earlier.
        gt::mouse("Tips/#1302", gt::MouseAction::Move, 3, 3);
        gt::mouse("Tips/#1301", gt::MouseAction::Move, 3, 3);
        gt::advance(1000);
        EXPECT_FALSE(IsWindowVisible(tip));
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    kivo::win::testing::removeVirtualClock();
}

// ---- the template library's image ----
TEST(AtlImage, LoadsFfmpegBmpAndJpegSavesBothAndBlits) {
    std::string dir = kivo::test::freshDir("atl_image");
    std::string src = dir + "/src.png", bmp = dir + "/a.bmp", jpg = dir + "/a.jpg";
    // The odd width is useful: 33 pixels of 3 bytes are 99, so each 24-bit BMP row is padded to
    // 100, and code that forgets the padding slants the picture.
    ASSERT_TRUE(guitest::ffmpeg("-f lavfi -i testsrc2=size=33x21:rate=1 -frames:v 1 '" + src + "'"));
    ASSERT_TRUE(guitest::ffmpeg("-i '" + src + "' -pix_fmt bgr24 '" + bmp + "'"));
    ASSERT_TRUE(guitest::ffmpeg("-i '" + src + "' -q:v 2 '" + jpg + "'"));
    guitest::Rgb refBmp = guitest::decodeWithFfmpeg(bmp), refJpg = guitest::decodeWithFfmpeg(jpg);
    ASSERT_GT(refBmp.width, 0);

    // Collects the image in the same layout as the ffmpeg reference, so the two byte vectors
    // compare directly.
    auto pixels = [](const CImage& im) {
        guitest::Rgb r;
        r.width = im.GetWidth();
        r.height = im.GetHeight();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                COLORREF c = im.GetPixel(x, y);
                r.data.insert(r.data.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
            }
        return r;
    };
    CImage a;
    ASSERT_EQ(a.Load(bmp), S_OK);
    EXPECT_EQ(a.GetBPP(), 24);
    EXPECT_EQ(pixels(a).data, refBmp.data);
    // Row y of the bits, whichever way the rows run.
    auto* bits = static_cast<unsigned char*>(a.GetBits());
    // The pitch is signed and the bits start at the top row, so the same sum works for rows stored
    // upwards. With a pitch of -100, pixel (7, 5) is at -500 + 21 = -479.
    const unsigned char* px = bits + 5 * a.GetPitch() + 7 * 3;  // (7, 5), stored blue, green, red
    EXPECT_EQ(RGB(px[2], px[1], px[0]), a.GetPixel(7, 5));

    CImage j;
    ASSERT_EQ(j.Load(jpg), S_OK);
    // JPEG decoders may round differently, so closeness is asked for, not equality: 40 dB is a
    // mean squared error of about 6.5. Pictures of different sizes score 0 and fail.
    EXPECT_GT(guitest::psnr(pixels(j), refJpg), 40);

    // Saved as JPEG and BMP, read back by ffmpeg.
    ASSERT_EQ(a.Save(dir + "/out.jpg"), S_OK);
    ASSERT_EQ(a.Save(dir + "/out.bmp"), S_OK);
    // The bar is lower here because the picture has been through lossy coding once; the BMP below
    // must come back exactly.
    EXPECT_GT(guitest::psnr(guitest::decodeWithFfmpeg(dir + "/out.jpg"), refBmp), 30);
    EXPECT_EQ(guitest::decodeWithFfmpeg(dir + "/out.bmp").data, refBmp.data);

    // Blitted and drawn stretched onto a memory DC.
    CImage canvas;
    ASSERT_TRUE(canvas.Create(80, 60, 32));
    HDC dc = canvas.GetDC();
    EXPECT_TRUE(a.BitBlt(dc, 10, 10));
    // The target is 66 x 20, twice the width and nearly the same height. It starts at row 40,
    // below the plain copy that ends at row 30, so it cannot cover the pixels checked.
    EXPECT_TRUE(a.Draw(dc, RECT{0, 40, 66, 60}));
    canvas.ReleaseDC();
    EXPECT_EQ(canvas.GetPixel(10 + 3, 10 + 4), a.GetPixel(3, 4));
    // Neither drawing touches this corner, so it shows that a new canvas starts out black.
    EXPECT_EQ(canvas.GetPixel(0, 0), RGB(0, 0, 0));

    // Missing, truncated and lying files fail without a picture.
    std::string whole = kivo::test::readFile(bmp);
    std::ofstream(dir + "/cut.bmp", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string lying = whole;
    // Bytes 18 to 21 of a BMP hold the width, lowest byte first: 33 turns into 0x7F7F, which is
    // 32639.
    lying[18] = '\x7f';  // a width far past the data
    lying[19] = '\x7f';
    std::ofstream(dir + "/lying.bmp", std::ios::binary) << lying;
    std::string jwhole = kivo::test::readFile(jpg);
    std::ofstream(dir + "/cut.jpg", std::ios::binary) << jwhole.substr(0, 200);
    for (const char* name : {"/missing.bmp", "/cut.bmp", "/lying.bmp", "/cut.jpg"}) {
        SCOPED_TRACE(name);
        CImage bad;
        EXPECT_EQ(bad.Load(dir + name), E_FAIL);
        // A failed load must not leave a half-built picture behind.
        EXPECT_TRUE(bad.IsNull());
    }
}

// ---- string table and icons ----
TEST(Resources, StringsLoadByIdCutToTheBufferAndIconsDrawWithTheirTransparency) {
    gt::install();
    gt::reset();
    kivo::gui::registerStringResource(142, "TV Remote");
    char buf[16] = {};
    // The result counts the characters copied, without the closing zero: 9 for "TV Remote".
    EXPECT_EQ(LoadStringA(nullptr, 142, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "TV Remote");
    // A buffer of 4 holds three characters and the closing zero, so the text is cut, not refused.
    EXPECT_EQ(LoadStringA(nullptr, 142, buf, 4), 3);
    EXPECT_STREQ(buf, "TV ");
    EXPECT_EQ(LoadStringA(nullptr, 999, buf, sizeof buf), 0);
    std::vector<std::string> texts;
    // Answers the message box in place of a user and keeps its text, which shows that the id was
    // looked up in the string table.
    gt::setDialogResponder([&](const kivo::gui::DialogRequest& r) {
        texts.push_back(r.text);
        return kivo::gui::DialogAnswer{true, IDOK};
    });
    EXPECT_EQ(AfxMessageBox(142), IDOK);
    EXPECT_EQ(texts, (std::vector<std::string>{"TV Remote"}));

    // A red square on a magenta ground that is the icon's transparent colour.
    CBitmap art;
    art.Attach(CreateBitmap(32, 32, 1, 32, nullptr));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, art);
    RECT all{0, 0, 32, 32}, inner{8, 8, 24, 24};
    CDC(dc).FillSolidRect(&all, RGB(255, 0, 255));
    CDC(dc).FillSolidRect(&inner, RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    kivo::gui::registerIconResource(136, art, RGB(255, 0, 255));

    CImage target;
    ASSERT_TRUE(target.Create(40, 40, 32));
    HDC t = target.GetDC();
    RECT white{0, 0, 40, 40};
    CDC(t).FillSolidRect(&white, RGB(255, 255, 255));
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(136));
    ASSERT_NE(icon, LoadIconA(nullptr, MAKEINTRESOURCEA(137)));  // not registered: stands as itself
    EXPECT_TRUE(DrawIcon(t, 4, 4, icon));
    target.ReleaseDC();
    // The icon is drawn at (4, 4), so this is its pixel (1, 1), magenta, and the white below shows
    // through. The next check reads its pixel (16, 16), inside the red square from 8 to 23.
    EXPECT_EQ(target.GetPixel(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(target.GetPixel(4 + 16, 4 + 16), RGB(255, 0, 0));
}

}  // namespace
