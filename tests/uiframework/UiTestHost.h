// What the framework's tests host it in: a main form whose message map hands command news and engine
// state changes to the UI state object, and a forms manager double that records what reaches it,
// answers the record-file question and settles the engine's wait for the user.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CmdBatch.h"
#include "EngineCodes.h"
#include "IUiFormsManager.h"
#include "ProcessTools.h"
#include "ReservationTools.h"
#include "UiStateImpl.h"
#include "win/message.h"
#include "win/window.h"
#include "win/clock.h"

namespace uitest {

// The video window form as the command manager reaches it.
class FakeVideoWindowForm : public IVideoWindowForm {
  public:
    std::vector<int> surfingModes;
    int placements = 0;
    HWND getWindow() override { return nullptr; }
    int setSurfingMode(int mode) override {
        surfingModes.push_back(mode);
        return 1;
    }
    void fillStartPlacement(CmdParamRecord* record) override {
        ++placements;
        record->mode = VIDEO_WINDOW_PLACED_AT_START;
        record->videoWidth = 720;
        record->videoHeight = 480;
    }
};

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
    IVideoWindowForm* videoForm = nullptr;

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
    IVideoWindowForm* getVideoWindowForm() override { return videoForm; }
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

// The program's main window: command news to the state object, engine state changes to its state.
// A plain window of its own class, so that no picture layer stands between it and the engine's
// threads.
class UiTestMainWindow {
  public:
    UiTestMainWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &UiTestMainWindow::proc;
        wc.lpszClassName = "TUiTestMainForm";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "TUiTestMainForm", "UiTestMainForm", 0, 0, 0, 720, 480, nullptr, nullptr,
                                  nullptr, nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        setApplicationMainWindow(window_);
    }
    ~UiTestMainWindow() {
        setApplicationMainWindow(nullptr);
        DestroyWindow(window_);
    }
    UiTestMainWindow(const UiTestMainWindow&) = delete;
    UiTestMainWindow& operator=(const UiTestMainWindow&) = delete;

    HWND Handle() const { return window_; }

    UiStateImpl* ui = nullptr;
    std::vector<int> engineStates;
    int closeRequests = 0;

  private:
    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<UiTestMainWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcA(h, m, w, l);
        switch (m) {
            case WM_UI_CMD_NOTIFY:
                if (self->ui) self->ui->onCommandNotify(static_cast<int>(w), reinterpret_cast<ICommand*>(l));
                return 0;
            case WM_ENGINE_NOTIFY:
                if (static_cast<int>(w) == NOTIFY_STATE_CHANGED) {
                    self->engineStates.push_back(static_cast<int>(l));
                    if (self->ui) self->ui->setUiState(self->ui->getStateCode(), static_cast<int>(l));
                }
                return 0;
            case WM_CLOSE:
                ++self->closeRequests;
                return 0;
            default:
                return DefWindowProcA(h, m, w, l);
        }
    }

    HWND window_ = nullptr;
};

// A reservation of the TV input in the DVD format, from now for `seconds`.
inline ReservationUiItem dvdReservation(const std::string& folder, const char* file, int mode, int channel,
                                        double now, double seconds) {
    ReservationUiItem r;
    r.videoSource = VIDEO_SOURCE_TV;
    r.airCable = 1;
    r.channelNo = channel;
    r.recordMode = mode;
    copyReservationText(r.recordPath, folder.c_str());
    copyReservationText(r.fileName, file);
    r.outputType = 5;
    r.dvdVideoBitRate = 2400;
    r.dvdAudioBitRate = 11;
    r.dvdResolution = 720480;
    r.dvdSampleRate = 1;
    r.sourceType = SOURCE_TYPE_TV_DVD_LD;
    r.startTime = now;
    r.stopTime = now + seconds / 86400.0;
    return r;
}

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
        // A plain sleep rather than a message wait: the picture layer's wait hook would adopt the
        // engine's renderer window and send it a message its thread never pumps.
        Sleep(5);
    }
}
inline void pump() {
    pumpUntil([] { return true; }, 0);
}

}  // namespace uitest
