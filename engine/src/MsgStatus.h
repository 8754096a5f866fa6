// The engine's eight states: each allows the commands that make sense in it and performs them on
// the device, the sound card and the graph controller through the device binding.
#pragma once

#include <cstdint>

#include "EngineCodes.h"

class DsHwCtl;
class IGlobalStatus;
class IKivoProp;
struct EepromRequest;
struct ScheduleEndRecord;

class StatusBase {
  public:
    virtual ~StatusBase() = default;
    // The command's result; *output holds the parameter on entry.
    virtual int handle(int command, intptr_t parameter, intptr_t* output) = 0;

    int getStatus() const { return id_; }
    // Holds the worker until the program sets the record's done flag, or the engine is closing.
    void waitUiAck(ScheduleEndRecord* record);
    void eepromCommand(EepromRequest* request, intptr_t* output);

    // closeRdx418Dll ends a wait for the program's acknowledgement (on) before it stops the worker.
    static void abortUiAckWaits(bool on);

  protected:
    // Stores the id, tells the configuration store and checks the predecessor.
    StatusBase(DsHwCtl* binding, IGlobalStatus* status, IKivoProp* prop, int id, int previous);

    // The device, sound-card and general commands of this state; false when the state ignores it.
    bool handleDeviceCommand(int command, intptr_t parameter, intptr_t* output, int* result);
    // The graph commands of the playing states.
    bool handlePlayCommand(int command, intptr_t parameter, intptr_t* output);
    // The on-screen event log of the live states.
    void logOsdCommand(int command, intptr_t parameter);
    // The table of the three live states that show a picture.
    int handleLivePlay(int command, intptr_t parameter, intptr_t* output);

    IKivoProp* prop_;
    DsHwCtl* binding_;
    IGlobalStatus* status_;
    int id_;
};

#define KIVO_ENGINE_STATE(Class)                                                       \
    class Class : public StatusBase {                                                  \
      public:                                                                          \
        Class(DsHwCtl* binding, IGlobalStatus* status, IKivoProp* prop, int previous); \
        ~Class() override = default;                                                   \
        int handle(int command, intptr_t parameter, intptr_t* output) override;        \
    };

KIVO_ENGINE_STATE(NoHwNormalStatus)
KIVO_ENGINE_STATE(NoHwPlayFileStatus)
KIVO_ENGINE_STATE(HwPlayFileStatus)
KIVO_ENGINE_STATE(HwPlayOnlyStatus)
KIVO_ENGINE_STATE(HwPlayRecordStatus)
KIVO_ENGINE_STATE(HwRecordOnlyStatus)
KIVO_ENGINE_STATE(HwNormalStatus)
KIVO_ENGINE_STATE(HwScheduleRecordStatus)

#undef KIVO_ENGINE_STATE

// The state object of an id (STATUS_*); null for an id that names no state.
StatusBase* makeEngineState(int id, DsHwCtl* binding, IGlobalStatus* status, IKivoProp* prop, int previous);
