// The option sheet and its pages (Options, Mapping, Diagnosis, About), the Save As box, the Mapping
// list, the About box and the file-version reader.
#include "KbmPages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

#include "DevMgmt.h"
#include "Device.h"
#include "KbmResults.h"
#include "KbmStrings.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "XMLAdapter.h"
#include "win/files.h"
#include "win/module.h"
#include "win/strings.h"

using kivo::win::toUtf8;
using kivo::win::toWide;

namespace {

// Runs the option dialogs of a remote-control key mapper and carries the user's changes back to
// the engine they share. The property sheet receives remote codes and posts them to the active
// page, which types a test letter, reveals the mapped row or traces the code to its instruction.
// The Options page writes settings straight to the engine and can put the earlier ones back on
// cancel. The Mapping page edits its own copies of the key and job tables, which reach the engine
// through a saved scheme file followed by a reload signal. The About page lists loaded plug-ins
// with versions read from their files.
std::string loadText(UINT id) {
    return toUtf8(KbmString(id));
}

// Gives a code the fixed-width text used to look it up in the engine's remote-code map, so 26
// becomes 0x0000001a. Ten characters and the terminator fit in the 16 places. Changing the padding
// or the letter case would change the lookup key in CPageMapping::OnRCClicked.
std::wstring hex8(DWORD v) {
    wchar_t t[16];
    swprintf(t, 16, L"0x%08x", static_cast<unsigned>(v));
    return t;
}

void reportStyle(CListCtrl& l) {
    l.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_TRACKSELECT | LVS_EX_TWOCLICKACTIVATE);
}

// A scheme name stays a file name inside SCHEME.
bool plainName(const std::wstring& name) {
    // Separators and the colon are refused because they can name another folder, drive or stream,
    // two dots in a row because they can climb to the parent. The test looks at the text alone, so
    // a name like A..B is refused as well.
    return !name.empty() && name.find_first_of(L"/\\:") == std::wstring::npos && name.find(L"..") == std::wstring::npos;
}

// The path is relative, so it depends on the process's current directory. No check is made here:
// the Save As box and OnDelete run plainName on the name beforehand.
std::wstring schemePath(const std::wstring& name) {
    return L"SCHEME\\" + name + L".xml";
}

}  // namespace

// ---- the sheet ----

BEGIN_MESSAGE_MAP(CSheetTools, CPropertySheet)
ON_MESSAGE(WM_KBM_RC_CLICKED, OnRCClicked)
ON_MESSAGE(WM_KBM_SHUTDOWN, OnShutdownMessage)
ON_BN_CLICKED(IDC_SHEET_SHUTDOWN, OnShutdown)
END_MESSAGE_MAP()

CSheetTools::CSheetTools(UINT id, CKeyBeam* e) : CPropertySheet(loadText(id)), captionId(id), engine(e) {
    // Must be set before the sheet is created, because OnInitDialog needs an existing Help button
    // to take its position from.
    m_psh.dwFlags |= PSH_HASHELP;
}

BOOL CSheetTools::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    // The Shutdown button takes the Help button's place.
    if (CWnd* help = GetDlgItem(IDHELP)) {
        RECT r;
        // GetWindowRect answers in screen coordinates while a child window is placed in its
        // parent's client coordinates, so both corners are converted before Create uses them.
        help->GetWindowRect(&r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ScreenToClient(m_hWnd, &tl);
        ScreenToClient(m_hWnd, &br);
        help->ShowWindow(SW_HIDE);
        // A window left from an earlier showing of the same sheet object is destroyed first, since
        // one CButton can hold only one window.
        if (shutdown.m_hWnd) shutdown.DestroyWindow();
        shutdown.Create(loadText(IDS_SHUTDOWN), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        RECT{tl.x, tl.y, br.x, br.y}, this, IDC_SHEET_SHUTDOWN);
    }
    return TRUE;
}

// Posts instead of sending, so the sheet does not wait for the page's work. A page without a
// window is skipped, and a page with no handler for the message, such as About, ignores it.
LRESULT CSheetTools::OnRCClicked(WPARAM w, LPARAM l) {
    if (CPropertyPage* page = GetActivePage())
        if (page->m_hWnd) page->PostMessage(WM_KBM_RC_CLICKED, w, l);
    return 0;
}

LRESULT CSheetTools::OnShutdownMessage(WPARAM, LPARAM) {
    EndDialog(WM_KBM_SHEET_RESULT_SHUTDOWN);
    return 0;
}

void CSheetTools::OnShutdown() {
    EndDialog(WM_KBM_SHEET_RESULT_SHUTDOWN);
}

// ---- Options ----

BEGIN_MESSAGE_MAP(CPageOptions, CBasePage)
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_STARTUP, OnStartupClicked)
ON_BN_CLICKED(IDC_CLEAR, OnClear)
ON_MESSAGE(WM_KBM_RC_CLICKED, OnRCClicked)
END_MESSAGE_MAP()

BOOL CPageOptions::OnInitDialog() {
    CBasePage::OnInitDialog();
    delaySlider.SubclassDlgItem(IDC_DELAY, this);
    rateSlider.SubclassDlgItem(IDC_RATE, this);
    // The AtStart copies are the values OnCancel goes back to, and OnApply compares against them
    // to find what changed.
    startup = startupAtStart = engine->m_bRunWhenStartup ? 1 : 0;
    delayMax = engine->m_nRepeatDelayMax;
    delayMin = engine->m_nRepeatDelayMin;
    rateMax = engine->m_nRepeatRateMax;
    rateMin = engine->m_nRepeatRateMin;
    delay = delayAtStart = engine->m_nRepeatDelay;
    rate = rateAtStart = engine->m_nRepeatRate;
    // A long delay sits at the "Long" end, a slow rate at the "Slow" end.
    delaySlider.SetRange(delayMin, delayMax);
    // The slider runs opposite to the value: with limits 1 and 5, a delay of 5 sits at position 1
    // and a delay of 1 at position 5. OnHScroll uses the same sum to turn a position back into a
    // delay.
    delaySlider.SetPos(delayMax + delayMin - delay);
    // The rate's Max is the smaller number, so it gives the low end of the range. With 250 and
    // 1500 and a step of 50, the range is 5 to 30; a rate of 1500 lands on (1500 + 250 - 1500) /
    // 50 = 5 and a rate of 250 on 30.
    rateSlider.SetRange(rateMax / kRateStep, rateMin / kRateStep);
    rateSlider.SetPos((rateMin + rateMax - rate) / kRateStep);
    rateSlider.SetTicFreq(4);
    rateSlider.SetPageSize(4);
    rateSlider.SetLineSize(1);
    ::SendMessageA(CWnd::findChild(m_hWnd, IDC_STARTUP), BM_SETCHECK, startup ? BST_CHECKED : BST_UNCHECKED, 0);
    testText.clear();
    SetDlgItemText(IDC_TEST, testText);
    return TRUE;
}

// Both sliders report here and are told apart by window handle; scroll messages from other
// controls are dropped. While the thumb moves only the page's value follows, and the engine gets
// it once, when tracking ends.
void CPageOptions::OnHScroll(UINT code, UINT, CWnd* bar) {
    if (!bar) return;
    const bool isDelay = bar->m_hWnd == delaySlider.m_hWnd;
    if (!isDelay && bar->m_hWnd != rateSlider.m_hWnd) return;
    // For the rate this inverts the formula in OnInitDialog: with 250, 1500 and a step of 50,
    // position 30 gives (5 - 30) * 50 + 1500 = 250. TB_ENDTRACK does no reading of its own and
    // relies on the value stored by the notifications before it.
    if (code != TB_ENDTRACK) {
        if (isDelay)
            delay = delayMax + delayMin - delaySlider.GetPos();
        else
            rate = (rateMax / kRateStep - rateSlider.GetPos()) * kRateStep + rateMin;
        return;
    }
    if (isDelay)
        engine->m_nRepeatDelay = delay;
    else
        engine->m_nRepeatRate = rate;
    SetModified();
}

void CPageOptions::OnStartupClicked() {
    startup = ::SendMessageA(CWnd::findChild(m_hWnd, IDC_STARTUP), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    SetModified();
}

// Commits the page. Each AtStart value moves up to the applied one, so a later Cancel returns to
// the last Apply and not to the state at opening.
BOOL CPageOptions::OnApply() {
    if (m_hWnd) startup = ::SendMessageA(CWnd::findChild(m_hWnd, IDC_STARTUP), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    // The shortcut is added or deleted only when the setting really changed, so repeated Apply
    // calls leave it alone.
    if (startup != startupAtStart) {
        engine->m_bRunWhenStartup = static_cast<BYTE>(startup);
        startupAtStart = startup;
        if (startup)
            engine->AddShortcut(engine->m_strShortcutName);
        else
            engine->DeleteShortcut(engine->m_strShortcutName);
    }
    if (delay != delayAtStart) {
        engine->m_nRepeatDelay = delay;
        delayAtStart = delay;
    }
    if (rate != rateAtStart) {
        engine->m_nRepeatRate = rate;
        rateAtStart = rate;
    }
    return CBasePage::OnApply();
}

// Needed because OnHScroll has already written delay and rate into the engine before any Apply.
// Values that were applied equal their AtStart copies and are left as they are.
void CPageOptions::OnCancel() {
    if (startup != startupAtStart) engine->m_bRunWhenStartup = static_cast<BYTE>(startupAtStart);
    if (delay != delayAtStart) engine->m_nRepeatDelay = delayAtStart;
    if (rate != rateAtStart) engine->m_nRepeatRate = rateAtStart;
}

void CPageOptions::OnClear() {
    testText.clear();
    SetDlgItemText(IDC_TEST, testText);
}

// Each remote key adds one letter, so the user can see the repeat delay and rate at work. The text
// starts over once it holds 34 letters, so the next key shows a single one.
LRESULT CPageOptions::OnRCClicked(WPARAM, LPARAM) {
    if (testText.size() >= 34) testText.clear();
    testText += 'A';
    SetDlgItemText(IDC_TEST, testText);
    return 0;
}

// ---- the Mapping list ----

BOOL CKbmListCtrl::SelectAndReveal(int index) {
    // The list-view message behind SetItemState takes -1 to mean all items, so letting it through
    // would select every row.
    if (index == -1) return FALSE;
    POINT pt{};
    RECT r{};
    GetItemPosition(index, &pt);
    GetItemRect(index, &r, LVIR_BOUNDS);
    // Scroll takes a distance, not a target. Subtracting one row height leaves the row one row
    // below the top of the client area: a row 17 high at y 170 scrolls by 153 and ends at 17.
    Scroll(SIZE{0, pt.y - (r.bottom - r.top)});
    return SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// ---- Save As ----

BOOL CSchemeSaveAs::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_SAVEAS_NAME, page->SelectedSchemeText());
    return TRUE;
}

// Every early return keeps the box open so that another name can be typed; name is set only just
// before the box ends with IDOK.
void CSchemeSaveAs::OnOK() {
    std::string text = GetDlgItemText(IDC_SAVEAS_NAME);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // Only outer blanks and tabs go, inner ones stay. Text made up of blanks alone becomes empty
    // and is then refused by plainName.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    const std::wstring wide = toWide(text);
    // The protected names are compared exactly, so the typed name is raised to upper case first;
    // otherwise a different letter case would get past the check.
    if (page->IsProtected(KbmUpper(wide))) {
        KbmMessage(KbmString(146));
        return;
    }
    // The name becomes a file of SCHEME: nothing that leaves it.
    if (!plainName(wide)) return;
    name = text;
    EndDialog(IDOK);
}

// ---- Mapping ----

BEGIN_MESSAGE_MAP(CPageMapping, CBasePage)
ON_CBN_SELCHANGE(IDC_SCHEME, OnSchemeChanged)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MAP_LIST, OnListItemChanged)
ON_BN_CLICKED(IDC_KEY_MODE, OnKeyMode)
ON_BN_CLICKED(IDC_COMMAND_MODE, OnCommandMode)
ON_MESSAGE(WM_KBM_KEY_CAPTURED, OnKeyCaptured)
ON_BN_CLICKED(IDC_ASSIGN, OnAssign)
ON_BN_CLICKED(IDC_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_SAVE_AS, OnSaveAs)
ON_BN_CLICKED(IDC_DELETE, OnDelete)
ON_MESSAGE(WM_KBM_RC_CLICKED, OnRCClicked)
END_MESSAGE_MAP()

CPageMapping::CPageMapping(CKeyBeam* e) : CBasePage(IDD_PAGE_MAPPING, e), xmlAdapter(new CXMLAdapter), hotkey(e) {}

// Defined here and not in the header because unique_ptr needs the complete CXMLAdapter to delete
// it, and the header only declares that class.
CPageMapping::~CPageMapping() = default;

BOOL CPageMapping::OnInitDialog() {
    CBasePage::OnInitDialog();
    combo.SubclassDlgItem(IDC_SCHEME, this);
    list.SubclassDlgItem(IDC_MAP_LIST, this);
    hotkey.SubclassDlgItem(IDC_HOTKEY, this);
    keyMode.SubclassDlgItem(IDC_KEY_MODE, this);
    commandMode.SubclassDlgItem(IDC_COMMAND_MODE, this);
    RECT r;
    list.GetClientRect(&r);
    list.InsertColumn(0, "RC Key", LVCFMT_LEFT, r.right / 4);
    list.InsertColumn(1, "Command", LVCFMT_LEFT, r.right);
    reportStyle(list);
    hotkey.EnableWindow(FALSE);
    GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
    GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
    keyMode.SetCheck(BST_CHECKED);
    hotkey.SetMode(TRUE);
    hasModifiedEntry = 0;
    // Has to be set before FillSchemes, whose call to SelectScheme would otherwise mark the page
    // as changed merely by opening it.
    firstSelection = 1;
    currentScheme = engine->GetCurrentScheme();
    FillSchemes();
    return TRUE;
}

bool CPageMapping::IsProtected(const std::wstring& name) const {
    return std::find(protectedNames.begin(), protectedNames.end(), name) != protectedNames.end();
}

std::string CPageMapping::SelectedSchemeText() const {
    std::string text;
    const int i = combo.GetCurSel();
    if (i >= 0) combo.GetLBText(i, text);
    return text;
}

// Rebuilds the combo and both name lists from the scheme files, picks the entry for currentScheme
// and loads it through SelectScheme. With no scheme files it shows a message and loads nothing.
void CPageMapping::FillSchemes() {
    KbmNameList other;
    combo.ResetContent();
    engine->GetAllSchemeFile(schemeNames, other);
    // Protected schemes are the files whose root says so.
    protectedNames.clear();
    for (const std::wstring& n : schemeNames) {
        bool isProtected = false;
        CXMLAdapter probe;
        // A file whose check fails is treated as not protected. Each file gets a fresh adapter, so
        // no state passes from one to the next.
        if (probe.CheckProtect(schemePath(n), isProtected) == KBM_OK && isProtected) protectedNames.push_back(n);
    }
    for (const std::wstring& n : schemeNames) combo.AddString(toUtf8(n));
    if (schemeNames.empty()) {
        KbmMessage(KbmString(147));
        return;
    }
    // The search starts at index 1, so at least one character must stand before the marker.
    const size_t mark = currentScheme.find(L".XM~", 1);
    if (mark != std::wstring::npos) {
        const std::wstring entry = currentScheme.substr(0, std::min(mark + 1, currentScheme.size())) + L"(Modified)";
        combo.InsertString(0, toUtf8(entry));
        combo.SetItemData(0, 1);
        combo.SetCurSel(0);
    } else {
        // Only the current name is raised to upper case here, so a match relies on the listed
        // names being in upper case. An unknown scheme falls back to the first file; front() is
        // valid because the empty list returned above.
        const bool known = std::find(schemeNames.begin(), schemeNames.end(), KbmUpper(currentScheme)) !=
                           schemeNames.end();
        const std::wstring wanted = known ? currentScheme : schemeNames.front();
        combo.SetCurSel(combo.FindString(-1, toUtf8(wanted)));
    }
    SelectScheme();
    GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
    GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
}

void CPageMapping::OnSchemeChanged() {
    SelectScheme();
}

// Loads the scheme selected in the combo into the page's tables and the list. The first call, made
// while the page opens, does not count as a change.
void CPageMapping::SelectScheme() {
    int sel = combo.GetCurSel();
    if (sel < 0) return;
    if (firstSelection)
        firstSelection = 0;
    else
        SetModified();
    if (hasModifiedEntry) {
        if (sel == 0) return;  // the changes shown stay
        // Choosing another scheme drops the unsaved changes together with their entry. Removing
        // index 0 moves the others up, so a selection at 3 becomes 2 and has to be read again.
        combo.DeleteString(0);
        hasModifiedEntry = 0;
        modifiedName.clear();
        sel = combo.GetCurSel();
        if (sel < 0) return;
    }
    const std::wstring name = toWide(SelectedSchemeText());
    const std::wstring path = schemePath(name);
    // Both tables are read into locals and moved over only after both loads succeed, so keys of
    // one scheme are never paired with jobs of another.
    KbmStringMap skeys, jobs;
    KBM_RESULT rc = xmlAdapter->LoadSKey(path, skeys);
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in m_pXMLAdapter->LoadSKey(strPath,m_mapSKey)\n", rc);
        return;
    }
    rc = xmlAdapter->LoadJob(path, jobs);
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in m_pXMLAdapter->LoadJob(strPath,m_mapJob)\n", rc);
        return;
    }
    pageSKeys = std::move(skeys);
    pageJobs = std::move(jobs);
    RefillList();
    GetDlgItem(IDC_DELETE)->EnableWindow(!IsProtected(KbmUpper(name)));
    hotkey.EnableWindow(FALSE);
}

// Shows one row for each key of the page's own tables, resolved with Convert1 against those tables
// and not the engine's, so unapplied edits are what appears.
void CPageMapping::RefillList() {
    hasModifiedEntry = 0;
    modifiedName.clear();
    list.DeleteAllItems();
    int row = 0;
    for (const auto& [skey, job] : pageSKeys) {
        (void)job;
        list.InsertItem(row, toUtf8(skey));
        std::wstring jobName, command, display;
        const KBM_RESULT rc = engine->Convert1(skey, jobName, command, pageSKeys, pageJobs);
        // A key that cannot be converted ends the fill. An instruction that cannot be parsed only
        // marks its own row, and the loop goes on.
        if (rc != KBM_OK) {
            TracePrint(J_ERROR,
                       L"FAILED(eCode=0x%x) in m_pKeyBeam->Convert1(it->first,strJOB,strCommand , m_mapSKey , "
                       L"m_mapJob)\n",
                       rc);
            return;
        }
        const KBM_RESULT parsed = engine->GetExecutive()->ParseInstruction(display, command);
        list.SetItemText(row, 1, parsed == KBM_OK || parsed == 2 ? toUtf8(display) : "<<ERROR>>");
        ++row;
    }
}

int CPageMapping::SelectedRow() const {
    return list.GetNextItem(-1, LVNI_SELECTED);
}

// The list reports every state change of an item, so moving the selection can pass through a
// moment with no row selected; the controls are switched off for that case.
void CPageMapping::OnListItemChanged(NMHDR*, LRESULT* r) {
    *r = 0;
    const int row = SelectedRow();
    if (row < 0) {
        GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
        GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
        hotkey.EnableWindow(FALSE);
        return;
    }
    // The edit gets the text shown in the list and settles on key or command mode itself; the two
    // mode buttons then follow it. Assign stays off until a key is captured or command mode is
    // chosen.
    hotkey.SetInstruction(toWide(list.GetItemText(row, 1)));
    const bool keys = hotkey.IsKeyMode();
    keyMode.SetCheck(keys ? BST_CHECKED : BST_UNCHECKED);
    commandMode.SetCheck(keys ? BST_UNCHECKED : BST_CHECKED);
    GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
    GetDlgItem(IDC_REMOVE)->EnableWindow(TRUE);
    hotkey.EnableWindow(TRUE);
}

void CPageMapping::OnKeyMode() {
    commandMode.SetCheck(BST_UNCHECKED);
    keyMode.SetCheck(BST_CHECKED);
    hotkey.SetMode(TRUE);
}

void CPageMapping::OnCommandMode() {
    keyMode.SetCheck(BST_UNCHECKED);
    commandMode.SetCheck(BST_CHECKED);
    hotkey.SetMode(FALSE);
    // A typed command can be assigned as soon as it is valid.
    GetDlgItem(IDC_ASSIGN)->EnableWindow(SelectedRow() >= 0);
}

LRESULT CPageMapping::OnKeyCaptured(WPARAM, LPARAM) {
    GetDlgItem(IDC_ASSIGN)->EnableWindow(TRUE);
    return 0;
}

// Goes from the selected row's key to its JOB name and from there to the instruction, and changes
// only the page's tables. Callers mark the scheme as modified after a true result.
bool CPageMapping::SetMapData(const std::wstring& display, const std::wstring& instruction) {
    const int row = SelectedRow();
    if (row < 0) {
        KbmMessage(KbmString(145));
        return false;
    }
    const std::wstring skey = toWide(list.GetItemText(row, 0));
    auto s = pageSKeys.find(skey);
    if (s == pageSKeys.end()) {
        TracePrint(J_ERROR, L"SetMapData() Find SKEY failed. (%s)", skey.c_str());
        return false;
    }
    auto j = pageJobs.find(s->second);
    if (j == pageJobs.end()) {
        TracePrint(J_ERROR, L"SetMapData() Find JOB failed. (%s)", s->second.c_str());
        return false;
    }
    j->second = instruction;
    // Every row of that JOB shows the change.
    for (int i = 0; i < list.GetItemCount(); ++i) {
        auto other = pageSKeys.find(toWide(list.GetItemText(i, 0)));
        // Keys may share a JOB: if two keys both point to JOB1, assigning a command to one changes
        // the other too, so both rows need the new text.
        if (other != pageSKeys.end() && other->second == s->second) list.SetItemText(i, 1, toUtf8(display));
    }
    return true;
}

// In command mode the validated command, unquoted, becomes the JOB's instruction.
void CPageMapping::OnAssign() {
    std::wstring display, instruction;
    if (!hotkey.GetCommand(display, instruction)) return;
    if (!hotkey.IsKeyMode()) {
        // The command arrives in quotes. The outer pair is cut off for the table while the list
        // keeps the quoted form: 7 characters with quotes leave substr(1, 5).
        if (display.size() < 2 || display.front() != L'"') return;
        instruction = display.substr(1, display.size() - 2);
    }
    if (!SetMapData(display, instruction)) return;
    GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
    GetDlgItem(IDC_REMOVE)->EnableWindow(TRUE);
    MarkModified();
}

// The key keeps its row and its JOB; only the instruction and the text shown are replaced, for
// every key that shares the JOB.
void CPageMapping::OnRemove() {
    hotkey.SetInstruction(L"");
    if (!SetMapData(L"", L"")) return;
    GetDlgItem(IDC_ASSIGN)->EnableWindow(FALSE);
    GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
    MarkModified();
}

// Puts an extra entry on top of the combo to stand for the unsaved tables; further edits reuse it.
void CPageMapping::MarkModified() {
    if (hasModifiedEntry) return;
    // The text has to be read before the insertion and SetCurSel, which change what is selected.
    const std::string entry = SelectedSchemeText() + "(Modified)";
    combo.InsertString(0, entry);
    // Setting the selection from code sends no CBN_SELCHANGE, so SelectScheme does not run and the
    // edited tables are not reloaded from the file.
    combo.SetCurSel(0);
    hasModifiedEntry = 1;
    modifiedName = entry;
    // Delete is allowed here even if the scheme beneath is protected, because it then only
    // discards the changes and touches no file.
    GetDlgItem(IDC_DELETE)->EnableWindow(TRUE);
    SetModified();
}

void CPageMapping::SaveScheme(const std::string& name) {
    const std::wstring path = schemePath(toWide(name));
    TracePrint(J_DATA, L"Save SKeyMap file[%s]", path.c_str());
    xmlAdapter->SaveScheme(path, pageSKeys, pageJobs);
    currentScheme = path;
    modifiedName.clear();
}

void CPageMapping::OnSaveAs() {
    CSchemeSaveAs box(this, this);
    if (box.DoModal() != IDOK) return;
    SaveAsName(box.name);
}

void CPageMapping::SaveAsName(const std::string& name) {
    const int sel = combo.GetCurSel();
    if (sel >= 0) {
        // Read first, since the selection goes away with the deleted string.
        const std::wstring old = toWide(SelectedSchemeText());
        combo.DeleteString(static_cast<UINT>(sel));
        if (sel == 0 && hasModifiedEntry) hasModifiedEntry = 0;
        std::replace(schemeNames.begin(), schemeNames.end(), old, toWide(name));
    }
    // The returned index is used because a sorted combo may place the string somewhere other than
    // at the end.
    const int at = combo.AddString(name);
    combo.SetCurSel(at);
    SaveScheme(name);
}

// With a modified entry showing, this throws away the edits; otherwise it deletes the scheme's
// file. A failed deletion leaves the combo and the name list as they were.
void CPageMapping::OnDelete() {
    const int sel = combo.GetCurSel();
    if (sel < 0) return;
    if (!hasModifiedEntry) {
        const std::wstring name = toWide(SelectedSchemeText());
        if (!plainName(name) || !DeleteFileW(schemePath(name).c_str())) {
            KbmMessage(L"Delete File failed");
            return;
        }
        schemeNames.remove(name);
    } else {
        // Must be cleared before SelectScheme below, which would otherwise take index 0 for the
        // modified entry and either return early or delete a real scheme's entry.
        hasModifiedEntry = 0;
        modifiedName.clear();
    }
    combo.DeleteString(static_cast<UINT>(sel));
    if (!protectedNames.empty()) {
        // The exact search is needed because FindString would also accept a longer name that
        // begins with the same text.
        combo.SetCurSel(combo.FindStringExact(-1, toUtf8(protectedNames.front())));
        SelectScheme();
    }
}

BOOL CPageMapping::OnApply() {
    const std::string selected = SelectedSchemeText();
    // The file is written before the engine is given the name and told to reload, so that the
    // reload can find the new content.
    if (!selected.empty() && selected == modifiedName) SaveScheme(selected);
    if (!selected.empty()) {
        engine->SetCurrentScheme(toWide(selected));
        engine->SignalDataReload();
    }
    return CBasePage::OnApply();
}

// Turns the code into a key name through the engine's map and selects the first row with that
// name, ignoring case. Unknown codes do nothing.
LRESULT CPageMapping::OnRCClicked(WPARAM w, LPARAM) {
    const KbmStringMap rc = engine->GetMapRC();
    auto it = rc.find(hex8(static_cast<DWORD>(w)));
    if (it == rc.end()) return 0;
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (kivo::win::equalsNoCase(list.GetItemText(i, 0), toUtf8(it->second))) {
            list.SelectAndReveal(i);
            break;
        }
    return 0;
}

// ---- Diagnosis ----

BEGIN_MESSAGE_MAP(CPageDiagnosis, CBasePage)
ON_MESSAGE(WM_KBM_RC_CLICKED, OnRCClicked)
ON_BN_CLICKED(IDC_DUMP_SKEY, OnDumpSKey)
END_MESSAGE_MAP()

BOOL CPageDiagnosis::OnInitDialog() {
    CBasePage::OnInitDialog();
    rcCode.clear();
    rcKey.clear();
    job.clear();
    instruction.clear();
    keyboard.clear();
    GetDlgItem(IDC_STATUS_ICON)->ShowWindow(SW_HIDE);
    GetDlgItem(IDC_UNRECOGNIZED)->ShowWindow(SW_HIDE);
    ShowTexts();
    return TRUE;
}

void CPageDiagnosis::ShowTexts() {
    SetDlgItemText(IDC_RC_CODE, toUtf8(rcCode));
    SetDlgItemText(IDC_RC_KEY, toUtf8(rcKey));
    SetDlgItemText(IDC_JOB, toUtf8(job));
    SetDlgItemText(IDC_INSTRUCTION, toUtf8(instruction));
    SetDlgItemText(IDC_KEYBOARD, toUtf8(keyboard));
}

LRESULT CPageDiagnosis::OnRCClicked(WPARAM w, LPARAM registered) {
    keyboard.clear();
    rcCode = hex8(static_cast<DWORD>(w));
    std::wstring command;
    // Uses the engine's live tables, so edits on the Mapping page that were not applied do not
    // show here.
    KBM_RESULT rc = engine->Convert2(static_cast<DWORD>(w), rcKey, job, command, engine->GetMapRC(),
                                     engine->GetMapSKey(), engine->GetMapJob());
    if (rc != KBM_OK) {
        TracePrint(J_ERROR,
                   L"FAILED(eCode=0x%x) in m_pKeyBeam->Convert2((DWORD)wParam,m_strSKEY,m_strJOB,strCommand , "
                   L"m_pKeyBeam->GetMapRC() , m_pKeyBeam->GetMapSKey(), m_pKeyBeam->GetMapJob())\n",
                   rc);
    } else if (registered) {
        job = L"EncodexSuite";
    } else {
        std::vector<std::wstring> pieces;
        KbmSplit(command, L';', pieces);
        instruction.clear();
        // Edit controls need a carriage return and a line feed to break a line, so each piece ends
        // with both.
        for (const std::wstring& p : pieces) instruction += p + L"\r\n";
        rc = engine->GetExecutive()->ParseInstruction(keyboard, command);
        if (rc != KBM_OK && rc != 2)
            TracePrint(J_ERROR,
                       L"FAILED(eCode=0x%x) in m_pKeyBeam->GetExecutive()->ParseInstruction(m_strKeyBoard,strCommand)\n",
                       rc);
    }
    CWnd* icon = GetDlgItem(IDC_STATUS_ICON);
    CWnd* label = GetDlgItem(IDC_UNRECOGNIZED);
    // rc holds the result of the last step that ran, the conversion or the parsing, so a failure
    // in either one shows the icon and label.
    if (rc == KBM_OK || rc == 2) {
        icon->ShowWindow(SW_HIDE);
        label->ShowWindow(SW_HIDE);
    } else {
        icon->SetWindowText(rc == KBM_E_RC_DATA ? "!" : "X");
        label->SetWindowText(rc == KBM_E_RC_DATA ? "Unrecognized Code" : "Error");
        icon->ShowWindow(SW_SHOW);
        label->ShowWindow(SW_SHOW);
    }
    ShowTexts();
    return 0;
}

void CPageDiagnosis::OnDumpSKey() {
    CFileDialog dlg(FALSE, nullptr, "*.xml", OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                    "xml Files (*.xml)|*.xml|All Files (*.*)|*.*||", this);
    if (dlg.DoModal() != IDOK) return;
    KbmStringMap byIndex;
    DWORD i = 0;
    // Numbers the keys in map order, so the eleventh gets 0x0000000a. The fixed width makes text
    // order agree with numeric order.
    for (const auto& entry : engine->GetMapSKey()) byIndex[hex8(i++)] = entry.first;
    CXMLAdapter adapter;
    adapter.DumpSKey(toWide(dlg.GetPathName()), byIndex);
}

// ---- About ----

BOOL CPageAbout::OnInitDialog() {
    CBasePage::OnInitDialog();
    SetDlgItemText(IDC_PLUGIN_LABEL, loadText(IDS_PLUGINS));
    plugins.SubclassDlgItem(IDC_PLUGIN_LIST, this);
    RECT r;
    plugins.GetClientRect(&r);
    plugins.InsertColumn(0, loadText(IDS_NAME), LVCFMT_LEFT, r.right / 2);
    plugins.InsertColumn(1, loadText(IDS_VERSION), LVCFMT_LEFT, r.right / 4);
    plugins.InsertColumn(2, loadText(IDS_FILE_PATH), LVCFMT_LEFT, r.right / 2);
    reportStyle(plugins);
    CDevMgmt& devices = engine->GetDevMgmt();
    // The lock covers the whole walk over the module list. Any early return added to the loop
    // would have to release it.
    devices.EnterDeviceLock();
    int row = 0;
    for (HMODULE m : devices.Modules()) {
        std::wstring name;
        // The export decides which wrapper fits the module. The probe exists only to ask for the
        // name and is destroyed at the end of its block.
        if (GetProcAddress(m, "GetPluginName")) {
            CDevPlugin probe(nullptr, L"", L"", nullptr, m);
            probe.GetPluginName(&name);
        } else {
            CHIDDevPlugin probe(L"", L"", L"", nullptr, m);
            probe.GetPluginName(&name);
        }
        char path[MAX_PATH] = {};
        GetModuleFileNameA(m, path, MAX_PATH);
        CVersionReader version;
        // The result can be ignored because the reader is new for each module: if nothing can be
        // read, its parts are still zero and the row shows 0.0.0.0.
        version.Read(path);
        plugins.InsertItem(row, toUtf8(name));
        plugins.SetItemText(row, 1, version.FileVersion());
        plugins.SetItemText(row, 2, path);
        ++row;
    }
    devices.LeaveDeviceLock();
    return TRUE;
}

BEGIN_MESSAGE_MAP(CAbout, CDialog)
ON_BN_CLICKED(IDC_ABOUT_EXIT, OnExit)
END_MESSAGE_MAP()

BOOL CAbout::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText("About KeyBeam");
    SetDlgItemText(IDC_PLUGIN_LABEL, loadText(IDS_PLUGINS));
    if (showExit) GetDlgItem(IDC_ABOUT_EXIT)->ShowWindow(SW_SHOW);
    return TRUE;
}

// ---- version resources ----

BOOL CVersionReader::Read(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size) return FALSE;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return FALSE;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len) && fixed) {
        // Each DWORD packs two parts, high word first: 0x00020005 gives 2 and 5.
        parts[0] = HIWORD(fixed->dwFileVersionMS);
        parts[1] = LOWORD(fixed->dwFileVersionMS);
        parts[2] = HIWORD(fixed->dwFileVersionLS);
        parts[3] = LOWORD(fixed->dwFileVersionLS);
    }
    WORD* translation = nullptr;
    // The length is in bytes, and one entry is two WORDs, language and code page, hence the
    // minimum of 4. Only the first entry is used.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                        &len) ||
        !translation || len < 4)
        return TRUE;
    auto text = [&](const char* name) {
        char key[96];
        // The pair 0x0409 and 0x04b0 gives the table name 040904b0. With the longest name asked
        // for, FileDescription, the key has 40 characters and fits in 96.
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        UINT n = 0;
        if (!VerQueryValueA(block.data(), key, reinterpret_cast<LPVOID*>(&value), &n) || !value) return std::string();
        // Copies the text, because value points into block, which is freed on return. strnlen
        // stops at the terminator and reads no further than the reported length.
        return std::string(value, strnlen(value, n));
    };
    productName = text("ProductName");
    companyName = text("CompanyName");
    legalCopyright = text("LegalCopyright");
    productVersion = text("ProductVersion");
    fileDescription = text("FileDescription");
    return TRUE;
}

std::string CVersionReader::FileVersion() const {
    char t[48];
    std::snprintf(t, sizeof t, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return t;
}
