// The main-form wrapper: how every widget of the main form looks for each UI state, command start
// and end and display tick, and the main window's own duties (always on top, the IR tool's
// registration, the device notification, the automatic record file name).
#pragma once

#include <cstdint>
#include <string>

#include "MainFormFactory.h"
#include "win/types.h"

class IUiStateImpl;

namespace kivo::vcl {
class TCustomForm;
}  // namespace kivo::vcl

inline constexpr unsigned WM_KEYBEAM_REGISTER = 1235;

class MainFormWrap {
  public:
    MainFormWrap(kivo::vcl::TCustomForm* mainForm, IUiStateImpl* stateImpl, MainFormFactoryBase* factory);
    virtual ~MainFormWrap();
    MainFormWrap(const MainFormWrap&) = delete;
    MainFormWrap& operator=(const MainFormWrap&) = delete;

    void refreshForState(int state);
    void onCommandStarted(int command, intptr_t parameter);
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result);
    void showCommandProgress(int command);
    void setBusyCursor(int command, bool busy);
    void refreshTimeShiftControls(int state);
    int showVolume(int level);
    int showMute(int flag);
    void showPlayPosition(int hours, int minutes, int seconds);
    void showRecordTime(int hours, int minutes, int seconds);
    void showClock(int hours, int minutes, int seconds);
    void showStreamPosition(int position);
    std::string getOsdItemText(int item);
    // The automatic record file name into the record and play file settings; false when automatic
    // naming is off.
    static bool makeRecordFileName();
    void setAlwaysOnTop(int flag);
    void registerWithKeyBeam(int flag);
    void registerDeviceNotification(bool on);

    HANDLE getDeviceNotifyHandle() const { return deviceNotifyHandle; }
    // The values shown last live once per program; this forgets them (a new main form).
    static void forgetShownValues();

    // One row of the state table.
    struct Row;

  private:
    void showProgramInit();
    void showNoHardware();
    void showNoHwPlayFile();
    void showHwPlayFile();
    void showPlayOnly();
    void showPlayRecord();
    void showRecordOnly();
    void showIdle();
    void enableTunerControls(bool on);
    void setTunerAvailable(bool on);
    void enableChannelKeypad(int input);
    void refreshSourceNames();
    void refreshMaxChannel();
    void refreshPlayLed(int state);
    void refreshRecordLed(int state);
    void refreshTvOut();
    void disableTransportButtons();
    void showPaused();
    void showPlaying();
    void showChannel(int number);
    void showPendingNumber(int number);

    void applyRow(const Row& row);
    void setPlayRecordButton(bool enabled);
    void forSourceButtons(void (*f)(UiButtonBase*, int), int value);
    void finishIdleRefresh();

    IUiStateImpl* stateImpl;
    HANDLE deviceNotifyHandle = nullptr;
#define KIVO_SLOT_FIELD(Type, name, Name) Type* name;
    KIVO_MAIN_FORM_SLOTS(KIVO_SLOT_FIELD)
#undef KIVO_SLOT_FIELD
    kivo::vcl::TCustomForm* mainForm;
    MainFormFactoryBase* factory;
};
