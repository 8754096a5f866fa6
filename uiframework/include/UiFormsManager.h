// The forms manager: what is on the screen beside the UI state machine. It owns the main-form
// wrapper, the widget factory, the video window form and each dialog while it is open; runs the
// display tick and the slider hold; routes command news and keys; answers the engine's wait for
// the user after scheduled recordings and stops.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "IUiFormsHost.h"
#include "IUiFormsManager.h"

class MainFormFactoryBase;
class MainFormWrap;
class TscheduleMsg_Form;
class TvideoWinDummyForm;
class UiStateImpl;

namespace kivo::vcl {
class TCustomForm;
class TForm;
}  // namespace kivo::vcl

// Texts of the stop messages that answer a wait for the user.
inline constexpr const char* UI_TEXT_ABNORMAL_STOP = "Abnormal Stop";
inline constexpr const char* UI_TEXT_PAUSE_BUFFER_LOW = "Pause Buffer is Low, Stop Play/Record";
inline constexpr const char* UI_TEXT_SYSTEM_SPACE_LOW = "System Space is Low, Stop Play/Record";

class UiFormsManager : public IUiFormsManager {
  public:
    // Registers itself with the state machine, then makes the factory (from the host), the wrapper
    // and the video window form. The host defaults to the registered one.
    UiFormsManager(UiStateImpl* uiState, kivo::vcl::TCustomForm* mainForm, IUiFormsHost* host = nullptr);
    ~UiFormsManager();
    UiFormsManager(const UiFormsManager&) = delete;
    UiFormsManager& operator=(const UiFormsManager&) = delete;

    void showCaptureSettings() override;
    void showVideoSourceSettings() override;
    void showVideoSettings() override;
    void showTunerSetup(unsigned char flag) override;
    void showBusy(bool on) override;
    void showAbout() override;
    void showStillCapture() override;
    void showSoftDecoderDialog() override;
    void showVolume(int level) override;
    void showMute(int flag) override;
    void showClock(int hours, int minutes, int seconds) override;
    void showRecordTime(int hours, int minutes, int seconds) override;
    void showPlayPosition(int hours, int minutes, int seconds) override;
    void showStreamPosition(int position) override;
    const char* getOsdItemText(int item) override;
    void bringDialogToFront() override;
    void refreshForState(int state) override;
    void showCommandProgress(int command) override;
    void onCommandStarted(int command, intptr_t parameter) override;
    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    void getPlayPosition(int* hours, int* minutes, int* seconds) override;
    bool onFormKeyDown(kivo::vcl::TForm* sender, unsigned char shift, int key) override;
    bool handleWindowKey(kivo::vcl::TForm* form, int key, intptr_t parameter) override;
    bool videoWindowCommand(int key) override;
    void refreshTimeShiftControls(int state) override;
    IVideoWindowForm* getVideoWindowForm() override;
    void restoreVideoWindow() override;
    bool queryVideoWindowShown() override;
    bool isVideoWindowShown() override;
    int resizeVideoWindow() override;
    void showScheduleMessage(ScheduleEndRecord* record) override;
    int showScheduleStartPrompt(ScheduleEndRecord* record) override;
    void onTimerTick() override;
    void holdPositionSlider(bool released) override;
    bool chooseRecordFile() override;

    void showAdvancedSettings();
    bool getPlayPositionTime(int* hours, int* minutes, int* seconds, bool filePlay);
    bool getRecordTime(int* hours, int* minutes, int* seconds);
    void askConfirmation(const std::string& text);
    bool isPlayingState();
    bool isSliderFree() const { return sliderHoldCount >= 100; }
    // Asks before a recording overwrites a file, and lets the user pick another name; true = record.
    bool confirmRecordFile();

    // What the manager holds, for the programs and tests.
    TvideoWinDummyForm* videoWindowForm() const { return videoWinForm.get(); }
    MainFormWrap* mainFormWrap() const { return wrap.get(); }
    MainFormFactoryBase* widgetFactory() const { return factory.get(); }
    // The open dialog of that kind, or null.
    kivo::vcl::TForm* openDialog(UiDialogKind kind) const { return dialogs[static_cast<size_t>(kind)]; }
    int sliderHold() const { return sliderHoldCount; }
    // The one schedule message form open now, or null.
    static TscheduleMsg_Form* openScheduleMessageForm();
    // The tick's memory of the values it passed on lives once per program; a new program run (a
    // test) forgets it.
    static void forgetTickValues();

  private:
    // Creates, shows modally and frees one dialog, with the video window out of the topmost band
    // meanwhile when asked; false when the program has no such dialog.
    bool runDialog(UiDialogKind kind, const UiDialogArgs& args, bool topmost);
    void dropVideoWindowTopmost(bool& dropped);
    void restoreVideoWindowTopmost(bool dropped);
    bool askYesNo(const std::string& text);
    kivo::vcl::TForm*& dialog(UiDialogKind kind) { return dialogs[static_cast<size_t>(kind)]; }
    int runScheduleForm(int mode, int* answer, ScheduleEndRecord* record);

    std::unique_ptr<MainFormWrap> wrap;
    std::unique_ptr<MainFormFactoryBase> factory;
    UiStateImpl* uiState;
    std::array<kivo::vcl::TForm*, UI_DIALOG_KIND_COUNT> dialogs{};
    kivo::vcl::TCustomForm* mainForm;
    std::unique_ptr<TvideoWinDummyForm> videoWinForm;
    std::array<int, 3> lastPlayPosition{};
    int sliderHoldCount = 100;
    IUiFormsHost* host;
    std::string osdText;
};
