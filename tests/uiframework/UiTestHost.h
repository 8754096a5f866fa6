// What the framework's tests host it in: a main form whose message map hands command news and engine
// state changes to the UI state object, and a forms manager double that records what reaches it,
// answers the record-file question and settles the engine's wait for the user.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CmdBatch.h"
#include "EngineCodes.h"
#include "IUiFormsManager.h"
#include "ProcessTools.h"
#include "UiStateImpl.h"
#include "gui/testing.h"
#include "vcl.h"
#include "win/clock.h"

namespace uitest {

class FakeFormsManager : public IUiFormsManager {
  public:
    explicit FakeFormsManager(UiStateImpl* ui) : ui_(ui) { ui->setFormsManager(this); }

    bool chooseRecordFileAnswer = true;
    // Follow-up pair written into a CMD_WAIT_UI_ACK record when it is settled; settling off holds it.
    bool settleWaits = true;
    int followKey = 0;
    int followParam = 0;
    std::vector<int> states;
    std::vector<std::pair<int, intptr_t>> started;
    std::vector<std::pair<int, intptr_t>> completed;
    std::vector<int> completedOutputs;
    std::vector<int> subCodes;
    std::vector<int> videoWindowKeys;
    int ticks = 0;
    ScheduleEndRecord* heldWait = nullptr;

    void settle(ScheduleEndRecord* record) { settleScheduleEndRecord(record, followKey, followParam); }

    void showCaptureSettings() override {}
    void showVideoSourceSettings() override {}
    void showVideoSettings() override {}
    void showTunerSetup(unsigned char) override {}
    void showBusy(bool) override {}
    void showAbout() override {}
    void showStillCapture() override {}
    void showSoftDecoderDialog() override {}
    void showVolume(int) override {}
    void showMute(int) override {}
    void showClock(int, int, int) override {}
    void showRecordTime(int, int, int) override {}
    void showPlayPosition(int, int, int) override {}
    void showStreamPosition(int) override {}
    const char* getOsdItemText(int) override { return ""; }
    void bringDialogToFront() override {}
    void refreshForState(int state) override { states.push_back(state); }
    void showCommandProgress(int) override {}
    void onCommandStarted(int command, intptr_t parameter) override {
        started.emplace_back(command, parameter);
        if (command != CMD_WAIT_UI_ACK) return;
        auto* record = reinterpret_cast<ScheduleEndRecord*>(parameter);
        subCodes.push_back(record->subCode);
        if (settleWaits)
            settle(record);
        else
            heldWait = record;
    }
    void onCommandCompleted(int command, intptr_t parameter, int, intptr_t output) override {
        completed.emplace_back(command, parameter);
        completedOutputs.push_back(static_cast<int>(output));
    }
    void getPlayPosition(int*, int*, int*) override {}
    bool onFormKeyDown(kivo::vcl::TForm*, unsigned char, int) override { return false; }
    // The main form is the last window offered a key: it hands it to the state object.
    bool handleWindowKey(kivo::vcl::TForm*, int key, intptr_t parameter) override {
        return ui_->handleKey(key, parameter) != 0;
    }
    bool videoWindowCommand(int key) override {
        videoWindowKeys.push_back(key);
        return true;
    }
    void refreshTimeShiftControls(int) override {}
    IVideoWindowForm* getVideoWindowForm() override { return nullptr; }
    void restoreVideoWindow() override {}
    bool queryVideoWindowShown() override { return false; }
    bool isVideoWindowShown() override { return false; }
    int resizeVideoWindow() override { return 1; }
    void showScheduleMessage(ScheduleEndRecord*) override {}
    int showScheduleStartPrompt(ScheduleEndRecord*) override { return 1; }
    void onTimerTick() override { ++ticks; }
    void holdPositionSlider(bool) override {}
    bool chooseRecordFile() override { return chooseRecordFileAnswer; }

    // Command ids that completed, in order.
    std::vector<int> completedIds() const {
        std::vector<int> ids;
        for (auto [c, p] : completed) ids.push_back(c);
        return ids;
    }

  private:
    UiStateImpl* ui_;
};

// The program's main form: command news to the state object, engine state changes to its state.
class TUiTestMainForm : public TForm {
  public:
    explicit TUiTestMainForm(TComponent* owner) : TForm(owner) {
        setCaption("UiTestMainForm");
        HandleNeeded();
        setApplicationMainWindow(Handle());
    }
    ~TUiTestMainForm() override { setApplicationMainWindow(nullptr); }

    UiStateImpl* ui = nullptr;
    std::vector<int> engineStates;
    std::vector<std::pair<int, intptr_t>> engineEvents;
    int closeRequests = 0;

    void WMUiCmdNotify(TMessage& m) {
        if (ui) ui->onCommandNotify(static_cast<int>(m.WParam), reinterpret_cast<ICommand*>(m.LParam));
    }
    void WMEngineNotify(TMessage& m) {
        engineEvents.emplace_back(static_cast<int>(m.WParam), m.LParam);
        if (static_cast<int>(m.WParam) != NOTIFY_STATE_CHANGED) return;
        engineStates.push_back(static_cast<int>(m.LParam));
        if (ui) ui->setUiState(ui->getStateCode(), static_cast<int>(m.LParam));
    }
    void WMClose(TMessage&) { ++closeRequests; }

    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_UI_CMD_NOTIFY, TMessage, WMUiCmdNotify)
    VCL_MESSAGE_HANDLER(WM_ENGINE_NOTIFY, TMessage, WMEngineNotify)
    VCL_MESSAGE_HANDLER(WM_CLOSE, TMessage, WMClose)
    END_MESSAGE_MAP(TForm)
};

// Handles this thread's messages until `done` holds or `ms` of real time pass.
inline bool pumpUntil(const std::function<bool()>& done, int ms) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (static_cast<int>(GetTickCount() - until) >= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}
inline void pump() {
    pumpUntil([] { return true; }, 0);
}

}  // namespace uitest
