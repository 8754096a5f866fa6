// What every install and uninstall run of the installer shares: the progress record and its window
// message, the warning box, the media player setup, the restart marker and closing running programs.
#pragma once

#include <cstdint>
#include <string>

#include <vcl.h>

#include "Install_IniSection.h"
#include "ThreadMutex.h"

class PcHwStatus;

// WM_USER + 12: wParam the address of the run's record, lParam 0.
inline constexpr UINT WM_INSTALL_STATUS = 1036;
inline constexpr int INSTALL_KIND_INSTALL = 1;
inline constexpr int INSTALL_KIND_UNINSTALL = 2;
inline constexpr const char* INSTALL_STATE_KEY = "Software\\Kivo Devices\\InstllShield_Install";

struct InstallStatus {
    int32_t kind;
    int32_t percent;
    char text[256];
    int32_t success;
    int32_t done;
};

// The installer window as the runs reach it: on its thread only.
class InstallWindow {
  public:
    virtual ~InstallWindow() = default;
    virtual HWND windowHandle() = 0;
    virtual void refreshHardware() = 0;
    virtual void pauseWizardCloser() = 0;
    virtual void resumeWizardCloser() = 0;
};

class InstallThread : public TThread {
  public:
    InstallThread(bool createSuspended, PcHwStatus* hardware, int* rebootNeeded, int kind,
                  Install_IniSection* section);
    ~InstallThread() override = default;

    // The window the runs report to; set by the window before its first run.
    static void setWindow(InstallWindow* window);
    static InstallWindow* window();
    // The shared record and the copy the window takes of it (under the record's lock).
    static InstallStatus* status();
    static InstallStatus statusCopy();
    static ThreadMutex* statusLock();
    // The Windows folder; empty when it cannot be had.
    static std::string windowsFolder();

    void postProgress(const std::string& text, int percent);
    void showWarning(const std::string& text);
    // A message box on the window thread with the wizard closer paused; the button pressed.
    int askOnWindow(const std::string& text, const char* caption, UINT type);
    void postDone(TObject* sender);
    void syncRefreshHardware();
    bool installMediaPlayer();
    static void setNeedReboot(int flag);
    bool registerMpeg2Data();
    bool registerPsisRndr();
    void closeRunningPrograms();
    void setSuccess(int success);
    // Success, unless a warning came on the way (the steps after it still ran).
    void finish() { setSuccess(warned_ ? 0 : 1); }
    const std::string& warningText() const { return warningText_; }
    bool warned() const { return warned_; }

  protected:
    // The steps the families share.
    PerInfFile* inf(int n) { return section_->infFile(n); }
    // A copy of the INF's install id (all zero without a matching present device).
    static tag_HardwareID installIdOf(PerInfFile* file, const char* filter = nullptr);
    bool installFrom(PerInfFile* file, const char* filter = nullptr);
    bool installDevice(tag_HardwareID* id, const std::string& infPath);
    void reenumerate();
    bool present() { return section_->isHardwarePresent(); }
    // Removes one id's driver and INF files; a driver that stays gives a warning.
    void standardSteps(tag_HardwareID id, bool paused);
    void standardUninstall(bool paused);
    // The standard steps, a restart marked when asked, and success.
    void plainUninstall(bool restart);
    void pausedUninstall();
    // Install from INF 0 and finish.
    void installFirstInf();

    HWND mainWindow_ = nullptr;
    std::string warningText_;
    Install_IniSection* section_;
    int* rebootNeeded_;
    PcHwStatus* hardwareStatus_;

  private:
    bool registerModule(const char* module);
    bool warned_ = false;
};
