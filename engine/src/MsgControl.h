// The engine's command dispatcher and state owner: stores each mailbox command's values in the
// configuration store, starts, stops and switches runs itself and hands every other command to the
// current state.
#pragma once

#include <cstdint>
#include <memory>

#include "DsThread.h"
#include "MyDebug.h"

class DsHwCtl;
class IGlobalStatus;
class IKivoProp;
class IStreamFilterList;
class StatusBase;
struct CmdParamRecord;
struct EncoderChipStatus;
struct ScheduleRecordCmd;

class MsgControl : public IDsDispatcher {
  public:
    MsgControl();
    ~MsgControl() override;
    MsgControl(const MsgControl&) = delete;
    MsgControl& operator=(const MsgControl&) = delete;

    void storeCommandSettings(int* command, intptr_t* parameter) override;
    int execute(int command, intptr_t parameter, intptr_t* output) override;
    void onGraphEvent() override;
    void onTick(int hardwareId, bool limitCheckTick) override;
    HANDLE getNotifyEvent() override;

    bool autoPlay(CmdParamRecord* record);
    // False (and nothing stored) for a record whose file name is not terminated within its field.
    bool applyScheduleRecord(const ScheduleRecordCmd* s);
    void forceDvdRecordFormat();
    bool needsGraphChange(int currentInput, int newInput);
    void logSettingCommand(int command, intptr_t parameter);
    void setCyberLinkDefaults();

    bool probePlayFile(const char* fileName);
    bool ensureSoftDecoders(int format);
    void findSoftwareDecoder(int format, bool clear);
    static void setResolutionFromSize(EncoderChipStatus* status, int width, int height);

    void changeState(int newState);
    void afterStateChange(int previous, int newState);
    void onDeviceChanged(int state, int reason);
    void takePendingGraphEvents();
    int checkDevice(int reason);

    int getStatus() const;
    DsHwCtl* getBinding() { return binding_.get(); }
    bool isDeviceGone() const { return deviceGone_; }

  private:
    void setRunRequest(int command, int scheduled, int tvOut, int record, int preview);

    MyDebug dbg_{MYDEBUG_ARGS("MsgControl")};
    long comState_ = 1;
    bool playFileOk_ = false;
    IKivoProp* prop_ = nullptr;
    IGlobalStatus* status_ = nullptr;
    std::unique_ptr<DsHwCtl> binding_;
    std::unique_ptr<StatusBase> state_;
    IStreamFilterList* decoders_ = nullptr;
    bool deviceGone_ = false;
    int tickCount_ = 0;
    int currentInput_ = -1;
    // The last schedule record was refused in the store step; its start answers RESULT_RECORD_PATH_ERROR.
    bool scheduleRefused_ = false;
};
