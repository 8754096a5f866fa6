// CKeyBeamDlg: KeyBeam's hidden main window: the tray icon, the engine's notifications, device changes,
// the viewers' registrations, and the option sheets.
#include "KeyBeamDlg.h"

#include <dshow.h>
#include <hidsdi.h>

#include <atomic>
#include <cstring>
#include <string>

#include "Device.h"
#include "KbmResults.h"
#include "KbmStrings.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "win/keyboard.h"
#include "win/message.h"
#include "win/strings.h"

namespace {

constexpr UINT_PTR kStartTimer = 100;
constexpr UINT kStartDelayMs = 300;
constexpr UINT WM_KBM_KEEP_HIDDEN = WM_APP + 0x10;
// Set once the window is ready and null again when it goes. It is atomic so that OwnerWindow can
// be called from other threads.
std::atomic<HWND> g_owner{nullptr};

// Serves the trace only; an event that isn't listed gives an empty text.
const wchar_t* deviceEventName(WPARAM event) {
    switch (event) {
        case 7: return L"DEVNODES_CHANGED";
        case 23: return L"QUERYCHANGECONFIG";
        case 24: return L"CONFIGCHANGED";
        case 25: return L"CONFIGCHANGECANCELED";
        case DBT_DEVICEARRIVAL: return L"DEVICEARRIVAL";
        case 0x8001: return L"DEVICEQUERYREMOVE";
        case 0x8002: return L"DEVICEQUERYREMOVEFAILED";
        case 0x8003: return L"DEVICEREMOVEPENDING";
        case DBT_DEVICEREMOVECOMPLETE: return L"DEVICEREMOVECOMPLETE";
        case 0x8005: return L"DEVICETYPESPECIFI";
        case 0x8006: return L"CUSTOMEVENT";
        case 0xFFFF: return L"USERDEFINED";
        default: return L"";
    }
}

// The name a device-interface record holds (the record is the system's copy, or null).
std::wstring recordName(LPARAM l) {
    auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(l);
    // The record must reach past the start of the name, otherwise there is no name byte to read.
    if (!hdr || hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        hdr->dbch_size <= offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
        return L"";
    auto* rec = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
    // Limits the search for the terminator to the record. The name starts at offset 28, so a
    // record of 40 bytes has at most 12 bytes of name.
    const size_t max = hdr->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    return kivo::win::toWide(std::string(rec->dbcc_name, strnlen(rec->dbcc_name, max)));
}

// Returns 0 for a null handle and for a window that no longer exists, which OnRegister reads as
// having no owner.
DWORD processOf(HWND h) {
    DWORD pid = 0;
    if (h && IsWindow(h)) GetWindowThreadProcessId(h, &pid);
    return pid;
}

}  // namespace

BEGIN_MESSAGE_MAP(CKeyBeamDlg, CDialog)
ON_MESSAGE(WM_KBM_DEVICE_GONE, OnDeviceGone)
ON_MESSAGE(WM_KBM_RC_CLICKED, OnRCClicked)
ON_MESSAGE(WM_KBM_UNKNOWN_KEY, OnUnknownKey)
ON_MESSAGE(WM_KBM_SHUTDOWN, OnShutdownMessage)
ON_MESSAGE(WM_KEYBEAM_REGISTER, OnRegister)
ON_MESSAGE(WM_DEVICECHANGE, OnDeviceChange)
ON_MESSAGE(WM_KBM_KEEP_HIDDEN, OnKeepHidden)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_CLOSE()
ON_COMMAND(ID_APP_ABOUT_KBM, OnAbout)
ON_COMMAND(ID_OPEN_OPTIONS, OnOptions)
ON_COMMAND(ID_OPEN_HARDWARE, OnHardware)
ON_COMMAND(ID_OPEN_MAPPING, OnMapping)
ON_COMMAND(ID_OPEN_DIAGNOSIS, OnDiagnosis)
ON_COMMAND(ID_APP_SHUTDOWN, OnShutdown)
END_MESSAGE_MAP()

CKeyBeamDlg::CKeyBeamDlg(CKeyBeam* e)
    : CDialog(IDD_KEYBEAM_DIALOG),
      engine(e),
      pageAbout(e),
      pageDiagnosis(e),
      pageMapping(e),
      pageHardware(e),
      pageOptions(e),
      normalSheet(IDS_SHEET_CAPTION, e),
      debugSheet(IDS_DEBUG_CAPTION, e) {
    // The order of the list is the order of the tabs. Both sheets hold the same page objects,
    // which relies on OpenSheet never running two sheets at once.
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{&pageOptions, &pageMapping, &pageHardware, &pageAbout})
        normalSheet.AddPage(p);
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{&pageOptions, &pageMapping, &pageHardware,
                                                                  &pageDiagnosis, &pageAbout})
        debugSheet.AddPage(p);
}

CKeyBeamDlg::~CKeyBeamDlg() {
    g_owner = nullptr;
}

HWND CKeyBeamDlg::OwnerWindow() {
    return g_owner;
}

bool CKeyBeamDlg::CreateTray() {
    HICON trayIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_TRAY));
    if (!tray.Create(this, WM_KBM_TRAY_NOTIFY, kivo::win::toUtf8(KbmString(IDS_TRAY_TIP)), trayIcon, IDR_TRAY_MENU))
        return false;
    tray.SetMenuDefaultItem(2, TRUE);
    return true;
}

BOOL CKeyBeamDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // What the window's creation does: no tray icon, no program.
    if (!CreateTray()) {
        TracePrint(J_ERROR, L"Cannot create the tray icon.");
        // Ends the dialog before the timer is set, so the engine is never started without a tray
        // icon.
        EndDialog(-1);
        return TRUE;
    }
    // The engine starts from the timer, not here, so the window is fully set up and known to the
    // engine before Start runs.
    SetTimer(kStartTimer, kStartDelayMs);
    icon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME));
    SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(icon));
    ShowWindow(SW_HIDE);
    // The modal run shows the window once it is made: hide it again right after.
    PostMessage(WM_KBM_KEEP_HIDDEN);
    sheetOpen = 0;
    SetWindowText("KeyBeam");
    g_owner = m_hWnd;
    engine->SetMainWindow(m_hWnd);
    engine->GetDevMgmt().SetOwnerWindow(m_hWnd);
    return TRUE;
}

// Arrives through the queue, after the modal run has shown the window. If a sheet has been opened
// in the meantime the window is left visible.
LRESULT CKeyBeamDlg::OnKeepHidden(WPARAM, LPARAM) {
    if (!sheetOpen) ShowWindow(SW_HIDE);
    return 0;
}

// Asks for arrival and removal messages for three classes of device interface. Each registration
// stands alone: one that fails is traced and leaves its slot null, which OnDestroy skips.
void CKeyBeamDlg::RegisterNotifications() {
    struct Want {
        const GUID* cls;
        HDEVNOTIFY* slot;
        const wchar_t* failure;
    };
    GUID hid{};
    HidD_GetHidGuid(&hid);
    const Want wants[] = {
        {&KSCATEGORY_BDA_NETWORK_TUNER, &notifyBda, L"RegisterDeviceNotification(BDA) failed hr=%0x08x"},
        {&CLSID_VideoInputDeviceCategory, &notifyVidCap, L"RegisterDeviceNotification(VidCap) failed hr=%0x08x"},
        {&hid, &notifyHid, L"RegisterDeviceNotification(HID) failed hr=%0x08x"}};
    for (const Want& w : wants) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        // The size of the structure with its one-character name: 12 bytes of header fields, 16 of
        // GUID and 1 of name make 29, padded to 32.
        filter.dbcc_size = 32;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = *w.cls;
        *w.slot = RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!*w.slot) TracePrint(J_ERROR, w.failure, static_cast<unsigned>(GetLastError()));
    }
}

void CKeyBeamDlg::OnTimer(UINT_PTR id) {
    if (id != kStartTimer) {
        Default();
        return;
    }
    // A window timer repeats until it is killed, and this one is wanted once. engineStarted also
    // stops a second start should another timer message still come through.
    KillTimer(kStartTimer);
    if (!sheetOpen) ShowWindow(SW_HIDE);
    if (engineStarted) return;
    engineStarted = true;
    engine->Start();
    RegisterNotifications();
}

// Takes things down in the reverse order of the start: first the device notifications, then the
// engine, then the window handle that others use.
void CKeyBeamDlg::OnDestroy() {
    for (HDEVNOTIFY* n : {&notifyBda, &notifyVidCap, &notifyHid})
        if (*n) {
            UnregisterDeviceNotification(*n);
            *n = nullptr;
        }
    // Must come before SetMainWindow(nullptr). The engine's threads send messages to this window
    // synchronously, so it has to stay reachable until they have stopped.
    if (engineStarted) engine->Stop();
    engineStarted = false;
    engine->SetMainWindow(nullptr);
    g_owner = nullptr;
    Default();
}

void CKeyBeamDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        Default();
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT r;
    GetClientRect(&r);
    // Centres the icon, rounding half a pixel up: a client width of 37 and an icon of 32 give (37
    // - 32 + 1) / 2 = 3.
    DrawIcon(dc, (r.right - GetSystemMetrics(SM_CXICON) + 1) / 2, (r.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2,
             icon);
    EndPaint(m_hWnd, &ps);
}

// OnOK and OnCancel are overridden to do nothing, so Enter and Escape don't end the program; a
// close message does, through here.
void CKeyBeamDlg::OnClose() {
    EndDialog(IDCANCEL);
}

// Only what this process's own devices posted: a foreign 1040 closes nothing.
LRESULT CKeyBeamDlg::OnDeviceGone(WPARAM w, LPARAM l) {
    if (kivo::win::currentMessageFromOtherProcess()) return 0;
    auto notify = reinterpret_cast<HDEVNOTIFY>(w);
    auto file = reinterpret_cast<HANDLE>(l);
    // The message's values are only numbers until CDevice confirms the pair. If it doesn't,
    // neither handle is touched.
    if (!CDevice::TakeGoneHandles(notify, file)) return 0;
    CloseHandle(file);
    UnregisterDeviceNotification(notify);
    return 0;
}

// Shows the click in one place, the open sheet or else the tray icon, and separately passes it on
// to a registered window. The engine waits in this call, so both the sheet and that window are
// posted to and not sent to: a busy receiver can't hold up the engine.
LRESULT CKeyBeamDlg::OnRCClicked(WPARAM w, LPARAM) {
    const DWORD code = static_cast<DWORD>(w);
    // A registered window that went is forgotten: its keys run their jobs again.
    if (engine->m_bTargetRegistered && !IsWindow(engine->m_hTargetWnd)) {
        TracePrint(J_WINDOW, L"The registered window is gone.");
        engine->m_bTargetRegistered = 0;
    }
    const bool registered = engine->m_bTargetRegistered != 0;
    if (sheetOpen && openSheet && openSheet->m_hWnd)
        openSheet->PostMessage(WM_KBM_RC_CLICKED, code, registered ? 1 : 0);
    else
        tray.Animate(IDI_CLICK_FIRST, IDI_CLICK_LAST, 50, 1);
    if (registered) {
        int index = -1;
        // The registered window gets the key's position, not the raw code, and a code the tables
        // don't know isn't passed on.
        if (engine->ConvertRC2SKEYIndex(code, &index) == KBM_OK)
            ::PostMessageA(engine->m_hTargetWnd, WM_KEYBEAM_BUTTON, static_cast<WPARAM>(index), KEYBEAM_BUTTON_TAG);
    }
    return 0;
}

LRESULT CKeyBeamDlg::OnUnknownKey(WPARAM, LPARAM) {
    // While a sheet is open the tray icon is hidden, so there is nothing to animate.
    if (!sheetOpen) tray.Animate(IDI_UNKNOWN_FIRST, IDI_UNKNOWN_LAST, 50, 1);
    return 0;
}

// An open sheet runs its own modal loop inside OpenSheet, so it has to end first. OpenSheet then
// sees the shutdown result and ends this dialog.
LRESULT CKeyBeamDlg::OnShutdownMessage(WPARAM, LPARAM) {
    if (openSheet && openSheet->m_hWnd)
        openSheet->PostMessage(WM_KBM_SHUTDOWN);
    else
        EndDialog(IDOK);
    return 0;
}

// A window registers itself only: a live window of the sending process. Unregistering is for that
// process too, unless the window it registered is gone.
LRESULT CKeyBeamDlg::OnRegister(WPARAM w, LPARAM) {
    if (!engine) return 0;
    const DWORD sender = kivo::win::currentMessageSenderProcessId();
    auto target = reinterpret_cast<HWND>(w);
    if (target) {
        // The test of sender matters when both lookups fail: a dead window gives 0, and an unknown
        // sender of 0 would otherwise match it.
        if (processOf(target) != sender || !sender) {
            TracePrint(J_ERROR, L"WM_KEYBEAM_REGISTER refused: 0x%08x is no window of process %u",
                       static_cast<unsigned>(w), static_cast<unsigned>(sender));
            return 0;
        }
        // The window is stored before the flag, so whoever sees the flag set also finds the new
        // window.
        engine->m_hTargetWnd = target;
        engine->m_bTargetRegistered = 1;
        return 0;
    }
    // A holder of 0 means the registered window is gone, and then any process may clear the
    // registration.
    const DWORD holder = processOf(engine->m_hTargetWnd);
    if (engine->m_bTargetRegistered && holder && holder != sender) {
        TracePrint(J_ERROR, L"WM_KEYBEAM_REGISTER(0) refused from process %u", static_cast<unsigned>(sender));
        return 0;
    }
    engine->m_bTargetRegistered = 0;
    return 0;
}

LRESULT CKeyBeamDlg::OnDeviceChange(WPARAM w, LPARAM l) {
    std::wstring text = deviceEventName(w);
    if (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE) text += L": " + recordName(l);
    TracePrint(J_DEVICE_V, L"OnDeviceChange( 0x%08x ,%s)\n", static_cast<unsigned>(w), text.c_str());
    // Only a finished arrival or removal makes the engine look at its devices again; the other
    // events are just traced.
    if (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE) {
        TracePrint(J_DEVICE, w == DBT_DEVICEARRIVAL ? L"DBT_DEVICEARRIVAL\n" : L"DBT_DEVICEREMOVECOMPLETE\n");
        engine->SignalDeviceChanged();
    }
    return 0;
}

// Runs one sheet modally. Meanwhile the tray icon is hidden and m_bDispatchEnabled is 0, and
// sheetOpen turns away any further request. A null startPage leaves the sheet's start page as it
// is.
void CKeyBeamDlg::OpenSheet(CSheetTools& sheet, CPropertyPage* startPage) {
    if (sheetOpen) return;
    if (startPage) sheet.m_psh.nStartPage = static_cast<UINT>(sheet.GetPageIndex(startPage));
    sheetOpen = 1;
    tray.HideIcon();
    engine->m_bDispatchEnabled = 0;
    SetWindowPos(nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOREDRAW | SWP_NOZORDER);
    SetWindowText("KeyBeam");
    ShowWindow(SW_SHOW);
    openSheet = &sheet;
    const INT_PTR result = sheet.DoModal();
    openSheet = nullptr;
    // The program is ending, so the state is deliberately not restored: sheetOpen stays 1 and no
    // other sheet can open.
    if (result == WM_KBM_SHEET_RESULT_SHUTDOWN) {
        EndDialog(IDOK);
        return;
    }
    ShowWindow(SW_HIDE);
    engine->m_bDispatchEnabled = 1;
    tray.ShowIcon();
    sheetOpen = 0;
}

void CKeyBeamDlg::OnOptions() {
    // The left Shift key as it is now, not as it was when the command was posted.
    if (GetAsyncKeyState(VK_LSHIFT) & 0x8000)
        OpenSheet(debugSheet, nullptr);
    else
        OpenSheet(normalSheet, &pageOptions);
}

void CKeyBeamDlg::OnHardware() {
    OpenSheet(normalSheet, &pageHardware);
}

void CKeyBeamDlg::OnMapping() {
    OpenSheet(normalSheet, &pageMapping);
}

// Only the debug sheet has the Diagnosis page.
void CKeyBeamDlg::OnDiagnosis() {
    OpenSheet(debugSheet, &pageDiagnosis);
}

// Unlike OpenSheet this leaves m_bDispatchEnabled and sheetOpen alone; only the tray icon is
// hidden while the box is up.
void CKeyBeamDlg::OnAbout() {
    tray.HideIcon();
    CAbout about(true, this);
    about.DoModal();
    tray.ShowIcon();
}

void CKeyBeamDlg::OnShutdown() {
    EndDialog(IDOK);
}
