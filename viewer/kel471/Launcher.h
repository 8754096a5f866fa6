// The launcher's start of the viewer: the first-run test and the viewer's start, both through the
// configuration store loaded by name, and the launcher's forms.
#pragma once

#include <string>

#include "vcl.h"

inline constexpr const char* LAUNCHER_STORE_FILE = "tunerhub.dll";
inline constexpr const char* LAUNCHER_VIEWER_FILE = "kel471B.exe";
inline constexpr const char* LAUNCHER_SETTINGS_FILE = "prefsDesk.exe";
inline constexpr const char* LAUNCHER_SETTINGS_ARGUMENT = "FirstRun";
inline constexpr const char* LAUNCHER_VIEWER_ARGUMENT = "StartBySchedule";
inline constexpr const char* LAUNCHER_MISSING_STORE = "Can not find ";

// Whether the launcher was started with an argument (the tray's start_by_schedule).
void setLauncherHasArguments(bool hasArguments);
bool launcherHasArguments();

// The stored board's hardware id, as the store gave it at its last load.
int launcherHardwareId();

// 1 first run, 0 set up, -1 configuration store missing (after the message).
int isFirstRun();
// Starts the viewer, with StartBySchedule when the launcher had an argument.
void launchViewer();
// The splash picture of a hardware id in the program folder ("" when there is none).
std::string splashPicturePath(const std::string& programFolder, int hardwareId);

// The splash: the viewer starts while it shows, and it closes once the viewer's window is there.
class TlogoForm : public TForm {
  public:
    explicit TlogoForm(TComponent* owner);
    void FormCreate(TObject* sender);
    void Timer1Timer(TObject* sender);

    TImage* Image1 = nullptr;
    TTimer* Timer1 = nullptr;
    int ticks = 0;

  private:
    // Set once the viewer's window has been seen: the next tick closes the splash.
    bool closing_ = false;
};

// The first-run message; closing it runs the settings program, then the viewer.
class TconfigForm : public TForm {
  public:
    explicit TconfigForm(TComponent* owner);
    // The destroy handler runs here, while the form is whole.
    ~TconfigForm() override;
    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void okButtonClick(TObject* sender);

    TsuiForm* suiForm1 = nullptr;
    TLabel* msg0Label = nullptr;
    TLabel* msg1Label = nullptr;
    TLabel* msg2Label = nullptr;
    TsuiButton* okButton = nullptr;

  private:
    bool destroyed_ = false;
};
