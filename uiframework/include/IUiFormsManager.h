// The forms manager as the state machine, the command manager and the controller reach it: displays,
// dialogs, command news and window keys. Slot order is the contract between its callers.
#pragma once

#include <cstdint>

#include "EngineRecords.h"
#include "IVideoWindowForm.h"

namespace kivo::vcl {
// Declares the pure virtual calls through which the rest of the user interface drives the forms
// without including a concrete form class. State changes, command news, timer ticks and keys are
// pushed in, and the getters and bool results carry answers back. IUiStateImpl is handed the
// manager with setFormsManager() and lends it out again through getFormsManager().
class TForm;
}  // namespace kivo::vcl

class IUiFormsManager {
  public:
    // These functions are called by their position in the virtual table, so inserting or moving
    // one shifts each later slot, and every caller has to be rebuilt with it.
    virtual void showCaptureSettings() = 0;
    virtual void showVideoSourceSettings() = 0;
    virtual void showVideoSettings() = 0;
    virtual void showTunerSetup(unsigned char flag) = 0;
    virtual void showBusy(bool on) = 0;
    virtual void showAbout() = 0;
    virtual void showStillCapture() = 0;
    virtual void showSoftDecoderDialog() = 0;
    virtual void showVolume(int level) = 0;
    virtual void showMute(int flag) = 0;
    virtual void showClock(int hours, int minutes, int seconds) = 0;
    virtual void showRecordTime(int hours, int minutes, int seconds) = 0;
    virtual void showPlayPosition(int hours, int minutes, int seconds) = 0;
    virtual void showStreamPosition(int position) = 0;
    virtual const char* getOsdItemText(int item) = 0;
    virtual void bringDialogToFront() = 0;
    virtual void refreshForState(int state) = 0;
    virtual void showCommandProgress(int command) = 0;
    // The parameter is an intptr_t because that type can hold either a plain number or a pointer;
    // onCommandCompleted() takes the same command and parameter pair and adds the outcome.
    virtual void onCommandStarted(int command, intptr_t parameter) = 0;
    virtual void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) = 0;
    // Answers through its three pointers and returns nothing, so a caller can't learn of a failure
    // from the call itself.
    virtual void getPlayPosition(int* hours, int* minutes, int* seconds) = 0;
    virtual bool onFormKeyDown(kivo::vcl::TForm* sender, unsigned char shift, int key) = 0;
    virtual bool handleWindowKey(kivo::vcl::TForm* form, int key, intptr_t parameter) = 0;
    virtual bool videoWindowCommand(int key) = 0;
    virtual void refreshTimeShiftControls(int state) = 0;
    virtual IVideoWindowForm* getVideoWindowForm() = 0;
    virtual void restoreVideoWindow() = 0;
    virtual bool queryVideoWindowShown() = 0;
    virtual bool isVideoWindowShown() = 0;
    virtual int resizeVideoWindow() = 0;
    virtual void showScheduleMessage(ScheduleEndRecord* record) = 0;
    virtual int showScheduleStartPrompt(ScheduleEndRecord* record) = 0;
    virtual void onTimerTick() = 0;
    virtual void holdPositionSlider(bool released) = 0;
    virtual bool chooseRecordFile() = 0;

  protected:
    // The owner deletes the concrete class.
    ~IUiFormsManager() = default;
};
