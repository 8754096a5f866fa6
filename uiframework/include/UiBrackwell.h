// The UI controller a main window owns: it builds the UI object tree, turns engine notices, command
// results, remote buttons and media keys into UI keys and state changes, shows the engine's errors
// and, when it goes, asks the tray scheduler to shut the PC down if that was requested.
#pragma once

#include <cstdint>
#include <memory>

#include "IUiFormsHost.h"
#include "MyDebug.h"
#include "win/types.h"

class CmdCallBack;
class ICommand;
class IUiFormsManager;
class UiFormsManager;
class UiStateImpl;

namespace kivo::vcl {
class TCustomForm;
class TOpenDialog;
}  // namespace kivo::vcl

// Texts of the device-removed box.
inline constexpr const char* UI_TEXT_DEVICE_GONE = "Abnormal Stop! Please check power or USB connection. ";
inline constexpr const char* UI_CAPTION_DEVICE_GONE = "Abnormal Stop";

// The exit code the program ends with once its main window has closed: 0, or non-zero after the
// device went away while the program ran. Programs return it from main.
int uiExitCode();
void setUiExitCode(int code);

class UiBrackwell final {
  public:
    // Called from the main window's create handler with its LED timer's interval. The host
    // defaults to the registered one.
    UiBrackwell(int timerIntervalMs, kivo::vcl::TCustomForm* mainWindow, IUiFormsHost* host = nullptr);
    // From the main window's destroy handler: the shut-down request, then the tree.
    ~UiBrackwell();
    UiBrackwell(const UiBrackwell&) = delete;
    UiBrackwell& operator=(const UiBrackwell&) = delete;

    virtual void onTimerTick();
    // WM_ENGINE_NOTIFY (wParam, lParam).
    virtual void onEngineEvent(int notification, intptr_t value);
    virtual void showErrorMessage(int result);

    void onUiStateCode(int state);
    // WM_UI_CMD_NOTIFY (wParam, lParam).
    void onUiCmdNotify(int phase, ICommand* command);
    // WM_KEYBEAM_BUTTON's wParam.
    void onRemoteButton(unsigned button);
    // WM_APPCOMMAND; only lParam is read.
    void onAppCommand(WPARAM wParam, LPARAM lParam);
    // The viewer's Play File button; null plays the last recording.
    void openPlayFileDialog(kivo::vcl::TOpenDialog* dialog);
    // Values read from the sound card's mixer; a negative one leaves its widget alone.
    void setVolumeAndMuteDisplay(int volume, int mute);
    void bringDialogToFront();
    bool hasHardwareState();

    UiStateImpl* getStateImpl() { return stateImpl_.get(); }
    IUiFormsManager* getFormsManager();
    UiFormsManager* formsManager() { return formsManager_.get(); }

  private:
    void recoverRecordFolder();
    bool startedWithoutArguments();

    std::unique_ptr<UiStateImpl> stateImpl_;
    kivo::vcl::TCustomForm* mainWindow_;
    std::unique_ptr<MyDebug> debug_;
    std::unique_ptr<UiFormsManager> formsManager_;
    std::unique_ptr<CmdCallBack> callback_;
};
