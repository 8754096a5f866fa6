// The command manager: turns UI keys into engine commands and chains of them, keeps the record
// start and stop times and the scheduled recording that the tray announced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ChInputCtl.h"
#include "CmdBatch.h"
#include "EngineRecords.h"
#include "ICmdManager.h"
#include "MyDebug.h"
#include "win/types.h"

class IKivoProp;
class UiStateImpl;
struct ReservationUiItem;

// Makes the automatic record file name before a recording starts (the main-form wrapper's job);
// true when a name was made. Unset, nothing is done.
void setRecordFileNameMaker(std::function<bool()> maker);

// What the forms manager does when it has settled a CMD_WAIT_UI_ACK record: the follow-up pair
// first, the done flag last with release order, so that the engine's worker finds it complete.
void settleScheduleEndRecord(ScheduleEndRecord* record, int followKey, int followParam);

class CmdManager : public ICmdManager {
  public:
    CmdManager(IKivoProp* kivoProp, UiStateImpl* uiState, ICmdCallBack* callback);
    ~CmdManager() override;
    CmdManager(const CmdManager&) = delete;
    CmdManager& operator=(const CmdManager&) = delete;

    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    void onCommandStarted(int command, intptr_t parameter) override;
    IChInputCtl* getChInputCtl() override { return chInput_.get(); }
    bool isEngineBusy() override;
    int stop(int reason) override;
    int play() override;
    int autoPlay() override;
    int playFile() override;
    int sendVideoWinCmd(intptr_t record) override;
    int scheduleRecord(int what) override;
    int startScheduledRecordFromTray(intptr_t trayWindow) override;
    int record() override;
    int playRecord() override;
    int setAudioMts(int mode) override;
    int setAlwaysOnTop(int mode) override;
    int pauseToggle() override;
    int setVolume(int code) override;
    int setMute(int code) override;
    int setNoiseReduction(int value) override;
    int setSource(int input) override;
    int set3D(int value) override;
    int setGR(int value) override;
    int sourceToggleDown() override;
    int sourceToggleUp() override;
    int deviceChanged(int code) override;
    int setAirCatv(int value) override;
    int findSoftwareDecoder(intptr_t record) override;
    int scanChByTuner(int step) override;
    int scanChByDecoder(int step) override;
    int adjustVideo(int key, int value) override;
    int getStillImage(intptr_t value) override;
    int surfingCmd(intptr_t record) override;
    int setVideoWindowOption(int value) override;
    int toggleTvOut(int value) override;
    int showVideoInfo(int value) override;
    int pollFanTemperature(int what) override;
    int firmwareCommand(intptr_t record) override;
    int setStreamPosition(int position) override;
    int chFineTune(int value) override;
    int setChannel(int request) override;
    int channelKeyInput(int key, intptr_t parameter) override;
    int osdMenuChanged(intptr_t value) override;
    int setVideoSignalType(int value) override;
    int toggleSurfing(int value) override;
    int closeApplication() override;
    int ignoreScheduleStartKey() override;
    void onUiStateChanged(int state) override;
    void checkRecordPeriod() override;
    void computeRecordStopTime() override;
    double getRecordStartTime() override { return recordStart_; }
    int sendNextCommand() override;
    bool onCommandFinished(int command, intptr_t parameter) override;
    void setCommandBusy(int busy) override { commandBusy_ = busy; }
    int isCommandBusy() override { return commandBusy_; }

    int startPlayFile();
    int recordWhilePlaying();
    int startRecord(int key);
    int packRecordFormat();
    // False when the record path does not fit the command's file-name field (nothing is sent then).
    bool buildScheduleRecordCommand(ReservationUiItem* reservation, ScheduleRecordCmd* record);
    void fillScheduleCommand(ScheduleEndRecord* record, int subCode);

    // The record stop time, when one is due.
    std::optional<double> getRecordStopTime() const { return recordStop_; }
    ScheduleRecordCmd* getScheduleRecordCmd() { return &scheduleCmd_; }
    ReservationUiItem* getScheduledReservation() { return reservation_.get(); }
    CmdBatch* getCmdBatch() { return batch_.get(); }

  private:
    int queue(int command, intptr_t parameter, int sendNow = 1) {
        return batch_->queue(command, parameter, sendNow);
    }
    int queueRecord(int command, CmdParamRecord* record);
    int currentInput();
    // The state code of the UI state object.
    int state();
    // A pending typed number is committed instead of what the key asked for: true then.
    bool digitsCommitted();
    // The record and record-with-preview keys: adds recording to the preview, or starts one from idle.
    int recordKey(int key);

    IKivoProp* kivoProp_;
    UiStateImpl* uiState_;
    std::unique_ptr<ChInputCtl> chInput_;
    std::unique_ptr<CmdBatch> batch_;
    ScheduleRecordCmd scheduleCmd_{};
    std::unique_ptr<ReservationUiItem> reservation_;
    HWND trayWindow_ = nullptr;
    MyDebug debug_{"cmdManager", "CmdManager"};
    double recordStart_ = 0;
    std::optional<double> recordStop_;
    int commandBusy_ = 0;
};
