// The player's settings sheet and pages: their templates, the Recording page's lists and folder, the
// Sound Effect page's control entry and the Device page.
#include "SettingSheet.h"

#include <cstring>

#include "FilterHelpers.h"
#include "FxpanelIds.h"
#include "TunelyApp.h"
#include "com/bstr.h"
#include "com/runtime.h"
#include "gui/resources.h"

namespace {

using kivo::com::utf8ToWide;
using kivo::com::wideToUtf8;

// The Sound Effect page's control: its place and persisted state (version 1.0, HIMETRIC extent).
constexpr DWORD kFxpanelVersion = 0x00010000;
constexpr LONG kFxpanelExtentX = 10954, kFxpanelExtentY = 9578;

// Pads the name to 22 columns so the extensions line up in a fixed-pitch font. A 3-letter name
// gets 19 spaces before "(*."; a name longer than 22 is not cut and just pushes its extension
// right. The whole line is limited to 159 bytes by the buffer.
std::string formatLine(const RECORDER_ENTRY& r) {
    char line[160];
    std::snprintf(line, sizeof line, "%-22s(*.%s)", wideToUtf8(r.szDisplayName).c_str(),
                  wideToUtf8(r.szExtension).c_str());
    return line;
}

// Hides the label before a control (the template's order), and the control too if asked.
void hideWithLabel(CWnd* page, int id, bool control) {
    HWND c = CWnd::findChild(page->m_hWnd, static_cast<UINT>(id));
    // A page without this control is left as it is.
    if (!c) return;
    if (HWND label = ::GetWindow(c, GW_HWNDPREV)) ::ShowWindow(label, SW_HIDE);
    if (control) ::ShowWindow(c, SW_HIDE);
}

}  // namespace

// Has to run before a sheet is built, because the page constructors name these templates by id;
// both Run functions below call it first.
void RegisterSettingSheetResources() {
    kivo::gui::registerStringResource(IDS_SETTING, "SETTING");
    DialogTemplate record;
    record.caption = "Recording";
    record.cx = 285;
    record.cy = 230;
    record.style = WS_CHILD;
    // The order of items matters: hideWithLabel takes the window just before a control as its
    // label, so each Static has to stay directly ahead of its combo box. The combo heights of 80
    // include the dropped-down list.
    record.items = {
        {"Static", "Recording Path", static_cast<UINT>(-1), 14, 14, 80, 8, SS_LEFT},
        {"Edit", "", IDC_RECORD_PATH, 14, 26, 230, 14, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER},
        {"Button", "...", IDC_BROWSE, 248, 26, 22, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {"Button", "Recording Format", static_cast<UINT>(-1), 7, 52, 271, 80, BS_GROUPBOX},
        {"Static", "Format ", static_cast<UINT>(-1), 16, 70, 50, 8, SS_LEFT},
        {"ComboBox", "", IDC_RECORD_FORMAT, 70, 68, 196, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {"Static", "Attributes", static_cast<UINT>(-1), 16, 94, 50, 8, SS_LEFT},
        {"ComboBox", "", IDC_RECORD_ATTRIBUTE, 70, 92, 196, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {"Static", "Attributes", static_cast<UINT>(-1), 16, 150, 50, 8, SS_LEFT | WS_DISABLED},
        {"ComboBox", "", IDC_SOURCE_FORMAT, 70, 148, 196, 80, CBS_DROPDOWNLIST | WS_VSCROLL},
    };
    RegisterDialogTemplate(IDD_RECORD_PAGE, record);

    DialogTemplate fx;
    fx.caption = "Sound Effect";
    fx.cx = 285;
    fx.cy = 230;
    fx.style = WS_CHILD;
    DialogItem control{"", "", IDC_FXPANEL, 7, 7, 276, 223, WS_TABSTOP};
    control.clsid = CLSID_Fxpanel;
    // The control starts from this state when the page creates it, so the version and extent have
    // to suit the class named by clsid.
    control.initData = controlInitData(kFxpanelVersion, kFxpanelExtentX, kFxpanelExtentY);
    fx.items = {control};
    RegisterDialogTemplate(IDD_FXPANEL_PAGE, fx);

    DialogTemplate device;
    device.caption = "Device";
    device.cx = 285;
    device.cy = 230;
    device.style = WS_CHILD;
    // Ids 1024 and 1025 also occur on the Recording page. They do not collide because each page
    // looks up ids among its own children only.
    device.items = {
        {"Button", "Capture Device", 1024, 7, 7, 271, 90, BS_GROUPBOX},
        {"Static", "Device", static_cast<UINT>(-1), 16, 24, 50, 8, SS_LEFT},
        {"ComboBox", "", IDC_DEVICE, 70, 22, 196, 80, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
        {"Static", "Input Port", static_cast<UINT>(-1), 16, 46, 50, 8, SS_LEFT},
        {"ComboBox", "", IDC_INPUT_PORT, 70, 44, 196, 80, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_DISABLED},
        {"Static", "Input Port", static_cast<UINT>(-1), 16, 68, 50, 8, SS_LEFT | WS_DISABLED},
        {"ComboBox", "", IDC_INPUT_PORT2, 70, 66, 196, 80,
         CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_DISABLED},
        {"Static", "", 128, 16, 120, 21, 20, SS_LEFT},
        {"Static", "Tunely", static_cast<UINT>(-1), 46, 120, 80, 8, SS_LEFT},
        {"Static", "Version : 3.0.0.1", static_cast<UINT>(-1), 46, 132, 80, 8, SS_LEFT},
    };
    RegisterDialogTemplate(IDD_DEVICE_PAGE, device);
}

// ---- CSettingSheet ----
BOOL CSettingSheet::OnInitDialog() {
    // The base call comes first because it creates the buttons that are hidden and moved below.
    BOOL result = CPropertySheet::OnInitDialog();
    char title[64] = {};
    LoadStringA(nullptr, IDS_SETTING, title, sizeof title);
    SetTitle(title);
    SetWindowText(title);
    for (int id : {ID_APPLY_NOW, IDHELP, IDCANCEL})
        if (CWnd* b = GetDlgItem(id)) b->ShowWindow(SW_HIDE);
    if (CWnd* ok = GetDlgItem(IDOK)) {
        RECT r;
        // GetWindowRect answers in screen coordinates, but a child window is placed in its
        // parent's client coordinates, hence the conversion before the move.
        ok->GetWindowRect(&r);
        POINT p{r.left, r.top};
        ::ScreenToClient(m_hWnd, &p);
        const int w = r.right - r.left;
        // Shifts OK right by two button widths plus 12 pixels for the gaps. With OK at x = 100 and
        // 75 wide, it lands at 100 + 150 + 12 = 262.
        ok->SetWindowPos(nullptr, p.x + 2 * w + 12, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    return result;
}

// ---- CRecordPage ----
BEGIN_MESSAGE_MAP(CRecordPage, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
ON_CBN_SELCHANGE(IDC_RECORD_FORMAT, OnFormatSelect)
ON_CBN_SELCHANGE(IDC_RECORD_ATTRIBUTE, OnAttributeSelect)
ON_CBN_SELCHANGE(IDC_SOURCE_FORMAT, OnSourceFormatSelect)
END_MESSAGE_MAP()

CRecordPage::CRecordPage() : CPropertyPage(IDD_RECORD_PAGE) {
    // Everything but the pitch stays zero, so Windows picks a default fixed-pitch font. The lists
    // need equal column widths for the padding in formatLine and the leading spaces in the profile
    // texts.
    LOGFONTA lf{};
    lf.lfPitchAndFamily = FIXED_PITCH;
    m_Font.CreateFontIndirect(&lf);
}

// Runs in both directions. With UpdateData(FALSE) the folder goes to the edit box and comes back
// unchanged; when saving, the box's text replaces m_strFolder. The DDX_Control lines attach the
// members to their windows, so no combo box member is usable before the first exchange.
void CRecordPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_RECORD_PATH, m_Path);
    DDX_Control(dx, IDC_RECORD_FORMAT, m_Format);
    DDX_Control(dx, IDC_RECORD_ATTRIBUTE, m_Attribute);
    DDX_Control(dx, IDC_SOURCE_FORMAT, m_SourceFormat);
    std::string folder = wideToUtf8(m_strFolder);
    DDX_Text(dx, IDC_RECORD_PATH, folder);
    m_strFolder = utf8ToWide(folder);
}

BOOL CRecordPage::OnInitDialog() {
    // The base call runs the first data exchange, which attaches m_SourceFormat and the other
    // controls used from here on.
    CPropertyPage::OnInitDialog();
    // The device's own formats and their label are kept out of sight.
    hideWithLabel(this, IDC_SOURCE_FORMAT, true);
    CTunelyApp* app = GetTunelyApp();
    for (size_t i = 0; app && i < app->m_DeviceAudioFormats.GetCount(); ++i) {
        std::wstring text;
        FormatAudioType(app->m_DeviceAudioFormats.GetAt(i), &text);
        m_SourceFormat.AddString(wideToUtf8(text));
    }
    m_SourceFormat.SetCurSel(0);
    // The stored folder shows (and comes back on OK) even when no recorder can be used.
    m_strFolder = app ? app->m_strRecordFolder : std::wstring();
    // Without an application the index is -1, so the range test below stops before it dereferences
    // app.
    m_nFormatIndex = app ? static_cast<int>(app->m_dwRecordAudioFormat) : -1;
    m_nAttributeIndex = app ? static_cast<int>(app->m_dwRecordAudioAttribue) : 0;
    // With no usable recorder the lists stay empty and both indices keep their stored values, so
    // OK writes the same ones back.
    if (m_nFormatIndex < 0 || static_cast<size_t>(m_nFormatIndex) >= app->m_Recorders.size()) {
        UpdateData(FALSE);
        return FALSE;
    }
    const RECORDER_ENTRY& r = *app->m_Recorders[static_cast<size_t>(m_nFormatIndex)];
    const size_t count = r.bWma ? r.WmaProfiles.size() : r.OutputFormats.GetCount();
    // A stored attribute beyond the current list falls back to the first: index 5 with 3 formats
    // becomes 0.
    if (m_nAttributeIndex < 0 || static_cast<size_t>(m_nAttributeIndex) >= count) m_nAttributeIndex = 0;
    m_Format.ResetContent();
    for (const auto& entry : app->m_Recorders) m_Format.AddString(formatLine(*entry));
    m_Format.SetCurSel(m_nFormatIndex);
    m_Format.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), TRUE);
    // Keyed by the exact profile name. The leading spaces right-align the rates, so " 20" and
    // "128" end in the same column.
    static const std::pair<const WCHAR*, const WCHAR*> kProfiles[] = {
        {L"Mono, 28.8 Kbps", L" 20 Kbps, 22KHz, Mono"},
        {L"FM Radio Stereo, 28.8 Kbps", L" 20 Kbps, 22KHz, Stereo"},
        {L"32 Kbps", L" 32 Kbps, 32KHz, Stereo"},
        {L"Near CD quality, 48 Kbps", L" 48 Kbps, 44KHz, Stereo"},
        {L"CD quality, 64 Kbps", L" 64 Kbps, 44KHz, Stereo"},
        {L"Better than CD quality, 96 Kbps", L" 96 Kbps, 44KHz, Stereo"},
        {L"Better than CD quality, 128 Kbps", L"128 Kbps, 44KHz, Stereo"},
    };
    for (auto [name, text] : kProfiles) m_ProfileTexts[name] = text;
    // Comes after the table is filled, since the profile texts are looked up there, and before
    // SetCurSel, since filling resets the list and its selection.
    fillAttributes(m_nFormatIndex);
    m_Attribute.SetCurSel(m_nAttributeIndex);
    m_Attribute.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), TRUE);
    UpdateData(FALSE);
    return TRUE;
}

// Rebuilds the attribute list for one recorder. An index out of range, including the -1 that
// GetCurSel gives for no selection, leaves the list empty.
void CRecordPage::fillAttributes(int format) {
    m_Attribute.ResetContent();
    CTunelyApp* app = GetTunelyApp();
    if (!app || format < 0 || static_cast<size_t>(format) >= app->m_Recorders.size()) return;
    const RECORDER_ENTRY& r = *app->m_Recorders[static_cast<size_t>(format)];
    if (r.bWma) {
        for (const WMA_PROFILE_ENTRY& p : r.WmaProfiles) {
            // A profile the table does not name shows an empty line (and is remembered as such).
            const int line = m_Attribute.AddString(wideToUtf8(m_ProfileTexts[p.szName]));
            // The item data carries the profile's own index, while m_nAttributeIndex holds the
            // line number. The two may differ, so don't swap one for the other.
            m_Attribute.SetItemData(line, p.dwIndex);
        }
        return;
    }
    for (size_t i = 0; i < r.OutputFormats.GetCount(); ++i) {
        std::wstring text;
        FormatAudioType(r.OutputFormats.GetAt(i), &text);
        const int line = m_Attribute.AddString(wideToUtf8(text));
        m_Attribute.SetItemData(line, static_cast<DWORD_PTR>(line));
    }
}

// A selection set from code sends no CBN_SELCHANGE, so the new attribute index is read back here
// instead of in OnAttributeSelect. It becomes -1 if the recorder has no attributes.
void CRecordPage::OnFormatSelect() {
    const int format = m_Format.GetCurSel();
    fillAttributes(format);
    m_nFormatIndex = format;
    m_Attribute.SetCurSel(0);
    m_nAttributeIndex = m_Attribute.GetCurSel();
    SetModified();
}

void CRecordPage::OnAttributeSelect() {
    m_nAttributeIndex = m_Attribute.GetCurSel();
    SetModified();
}

void CRecordPage::OnSourceFormatSelect() {
    m_nSourceFormatIndex = m_SourceFormat.GetCurSel();
    SetModified();
}

void CRecordPage::OnBrowse() {
    char display[MAX_PATH] = {};
    BROWSEINFOA bi{};
    bi.pszDisplayName = display;
    bi.lpszTitle = "Pick a Directory";
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    // Null means the user cancelled; the folder stays as it was.
    if (!pidl) return;
    char path[MAX_PATH] = {};
    // Fails for picks that are not file system folders, such as virtual ones; the old folder is
    // then kept.
    if (SHGetPathFromIDListA(pidl, path)) {
        m_strFolder = utf8ToWide(path);
        UpdateData(FALSE);
        SetModified();
    }
    // The shell allocates the item list and the caller has to free it, whether or not it gave a
    // path.
    CoTaskMemFree(pidl);
}

// ---- CDevicePage ----
CDevicePage::CDevicePage(const WCHAR* deviceName) : CPropertyPage(IDD_DEVICE_PAGE) {
    // The array has 261 zeroed elements and at most 260 are copied, so the last one always remains
    // as terminator. A null name leaves the string empty.
    if (deviceName) std::wcsncpy(m_szDeviceName, deviceName, 260);
}

BOOL CDevicePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    hideWithLabel(this, IDC_INPUT_PORT, false);
    // The list is sorted, so the line to select is taken from AddString's answer and not assumed.
    m_Device.SetCurSel(m_Device.AddString(wideToUtf8(m_szDeviceName)));
    return FALSE;
}

INT_PTR RunSettingSheet(CTunelyApp& app, CWnd* parent) {
    RegisterSettingSheetResources();
    CSettingSheet sheet(parent);
    CRecordPage record;
    CFxpanelPage fxpanel;
    CDevicePage device(app.m_szDeviceName);
    // The Recording page goes first because a sheet creates a page's window only when the page is
    // first shown. Being the opening page, it loads the stored values at once; a page never opened
    // would hand back index 0 and an empty folder on OK.
    sheet.AddPage(&record);
    sheet.AddPage(&fxpanel);
    sheet.AddPage(&device);
    const INT_PTR result = sheet.DoModal();
    if (result == IDOK) {
        // The page's windows are gone once DoModal returns, so the values come from its members.
        // An index of -1 is stored as 0xFFFFFFFF and turns into -1 again when the page next loads
        // it.
        record.GetFolder(app.m_strRecordFolder);
        app.m_dwRecordAudioFormat = static_cast<DWORD>(record.GetFormatIndex());
        app.m_dwRecordAudioAttribue = static_cast<DWORD>(record.GetAttributeIndex());
        app.m_dwRecordThird = static_cast<DWORD>(record.GetSourceFormatIndex());
    }
    return result;
}

// Copies nothing into the application; the caller gets just the sheet's answer.
INT_PTR RunSoundEffectSheet(CWnd* parent) {
    RegisterSettingSheetResources();
    CSettingSheet sheet(parent);
    CFxpanelPage fxpanel;
    sheet.AddPage(&fxpanel);
    return sheet.DoModal();
}
