// The devices present in the PC, offered to every listed product; and the thread that closes the
// system's new-hardware wizard while the installer runs.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <vcl.h>

#include "ThreadMutex.h"
#include "drvhelper.h"

class Install_IniFile;

inline constexpr int PRESENT_DEVICE_CAPACITY = 256;

class PcHwStatus {
  public:
    explicit PcHwStatus(Install_IniFile* ini);
    ~PcHwStatus() = default;
    PcHwStatus(const PcHwStatus&) = delete;
    PcHwStatus& operator=(const PcHwStatus&) = delete;

    // Lists the present devices anew and lets each listed product match them.
    void refresh();
    // A present device on the id's bus (with its ids, except on STREAM) whose text contains the id's.
    bool isPresent(const tag_HardwareID& id);
    int deviceCount();

  private:
    std::vector<tag_HardwareID> devices_;
    Install_IniFile* ini_;
    ThreadMutex lock_;
};

class CheckDeviceWizardThread : public TThread {
  public:
    explicit CheckDeviceWizardThread(bool createSuspended);
    ~CheckDeviceWizardThread() override;

    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setKeepTopmost(int keep);
    // The form kept on top (the application's main form).
    void setMainWindow(HWND window) { mainWindow_ = window; }
    // One pass of the closer (what each 500 ms cycle does while enabled).
    void closeWizard();

  protected:
    void Execute() override;

  private:
    // The wizard's caption from newdev.dll, read once; empty when it cannot be had.
    const std::string& wizardCaption();

    // Set at tear-down, so the cycle's wait ends at once.
    HANDLE wake_;
    std::atomic<HWND> mainWindow_{nullptr};
    // The process of the last wizard seen: its balloon may outlive the wizard's window.
    DWORD wizardProcess_ = 0;
    std::atomic<bool> enabled_{false};
    std::atomic<int> keepTopmost_{0};
    int systemVersion_;
    bool captionRead_ = false;
    std::string caption_;
};
