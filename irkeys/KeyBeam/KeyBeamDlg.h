// CKeyBeamDlg: KeyBeam's hidden main window: the tray icon, the engine's notifications, device changes,
// the viewers' registrations, and the option sheets.
#pragma once

#include <mfc.h>

#include "KbmPages.h"
#include "PageHardware.h"
#include "SystemTray.h"

// Links the engine with the user and with other programs. Messages from the engine, the devices
// and registering windows arrive through the message map, and the handlers answer with tray
// animations, posts to an open sheet or a registered window, and signals to the engine. A one-time
// timer starts the engine and the window's destruction stops it. The sheet state decides where a
// click is shown.
class CKeyBeam;

class CKeyBeamDlg : public CDialog {
  public:
    explicit CKeyBeamDlg(CKeyBeam* engine);
    ~CKeyBeamDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The window the devices post their notifications to.
    static HWND OwnerWindow();

  protected:
    LRESULT OnDeviceGone(WPARAM w, LPARAM l);
    LRESULT OnRCClicked(WPARAM w, LPARAM l);
    LRESULT OnUnknownKey(WPARAM w, LPARAM l);
    LRESULT OnShutdownMessage(WPARAM w, LPARAM l);
    LRESULT OnRegister(WPARAM w, LPARAM l);
    LRESULT OnDeviceChange(WPARAM w, LPARAM l);
    LRESULT OnKeepHidden(WPARAM w, LPARAM l);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnPaint();
    void OnClose();
    void OnAbout();
    void OnOptions();
    void OnHardware();
    void OnMapping();
    void OnDiagnosis();
    void OnShutdown();
    DECLARE_MESSAGE_MAP()

  private:
    bool CreateTray();
    void OpenSheet(CSheetTools& sheet, CPropertyPage* startPage);
    void RegisterNotifications();

    HICON icon = nullptr;
    CSystemTray tray;
    // Not owned: the engine must outlive this dialog and its pages.
    CKeyBeam* engine;
    CPageAbout pageAbout;
    CPageDiagnosis pageDiagnosis;
    CPageMapping pageMapping;
    CPageHardware pageHardware;
    CPageOptions pageOptions;
    // Declared after the pages, so the sheets are destroyed before the pages they hold.
    CSheetTools normalSheet;
    CSheetTools debugSheet;
    HDEVNOTIFY notifyVidCap = nullptr;
    HDEVNOTIFY notifyBda = nullptr;
    HDEVNOTIFY notifyHid = nullptr;
    BYTE sheetOpen = 0;
    CSheetTools* openSheet = nullptr;
    bool engineStarted = false;
};
