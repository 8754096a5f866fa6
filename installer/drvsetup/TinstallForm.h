// The driver installer's main window: the product list, the install and uninstall buttons, the
// runs' progress in the status bar, and the automatic runs of the command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <vcl.h>

#include "InstallThread.h"
#include "Install_IniFile.h"
#include "PcHwStatus.h"

inline constexpr int INSTALL_PRODUCT_BUTTONS = 7;
// The video capture devices' interface class, whose arrivals and removals the window follows.
inline constexpr GUID KSCATEGORY_CAPTURE_GUID = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

class TinstallForm : public TForm, public InstallWindow {
  public:
    explicit TinstallForm(TComponent* owner);
    // The same with the program's arguments given (its name first).
    TinstallForm(TComponent* owner, const std::vector<std::string>& arguments);
    ~TinstallForm() override;

    // An argument "/s" (any case) each: a beep; any: the window stays hidden.
    static int silentArguments(const std::vector<std::string>& arguments);

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void installButtonClick(TObject* Sender);
    void uninstallButtonClick(TObject* Sender);
    void exitButtonClick(TObject* Sender);
    void productRadioButtonClick(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void statusBarDrawPanel(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect);

    // InstallWindow.
    HWND windowHandle() override { return Handle(); }
    void refreshHardware() override;
    void pauseWizardCloser() override;
    void resumeWizardCloser() override;

    void buildProductList();
    void refreshProductColours();
    void showHardwareId(Install_IniSection* section);
    void writeIrToolName();

    Install_IniFile* iniFile() const { return ini_.get(); }
    PcHwStatus* hardwareStatus() const { return hardware_.get(); }
    CheckDeviceWizardThread* wizardCloser() const { return closer_.get(); }
    InstallThread* currentThread() const { return currentThread_; }
    int rebootNeeded() const { return rebootNeeded_; }
    bool closeRequested() const { return closeRequested_; }

    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_DEVICECHANGE, TMessage, WMDeviceChange)
    VCL_MESSAGE_HANDLER(WM_INSTALL_STATUS, TMessage, InstallThreadStatus)
    END_MESSAGE_MAP(TForm)

    TsuiForm* suiForm1 = nullptr;
    TGroupBox* productGroupBox = nullptr;
    TRadioButton* radioButtons[INSTALL_PRODUCT_BUTTONS] = {};
    TButton* installButton = nullptr;
    TButton* uninstallButton = nullptr;
    TButton* exitButton = nullptr;
    TLabel* infFileLabel = nullptr;
    TLabel* infFileNameLabel = nullptr;
    TStaticText* hwVidPidText = nullptr;
    TAnimate* installAnimate = nullptr;
    TStatusBar* statusBar = nullptr;
    TProgressBar* myProgressBar = nullptr;
    TTimer* Timer1 = nullptr;

  private:
    void WMDeviceChange(TMessage& Message);
    void InstallThreadStatus(TMessage& Message);
    void setCaptions(const std::string& caption);
    // A box of the window with the wizard closer paused; the button pressed.
    int prompt(const std::string& text, UINT buttons);
    bool autoMode() const;
    std::string text(int index) const;
    void endRun();
    void startRun(int kind);
    static std::string fileNameOf(const std::string& path);

    std::vector<std::string> arguments_;
    std::unique_ptr<Install_IniFile> ini_;
    std::unique_ptr<PcHwStatus> hardware_;
    std::unique_ptr<CheckDeviceWizardThread> closer_;
    HDEVNOTIFY notification_ = nullptr;
    InstallThread* currentThread_ = nullptr;
    InstallStatus statusCopy_{};
    int rebootNeeded_ = 0;
    bool closeRequested_ = false;
    bool autoActionDone_ = false;
    bool hideHardwareId_ = false;
    bool destroyed_ = false;
};
