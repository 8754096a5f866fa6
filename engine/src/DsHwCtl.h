// The engine's device binding: the device-control module of the current hardware, the board it
// opens, the graph controller of the current run and the PC sound-card control.
#pragma once

#include <cstdint>
#include <memory>

#include "IDsControl.h"
#include "SrcDll.h"
#include "win/types.h"

class IGlobalStatus;
class IHwControlBase;
class IKivoProp;
class ISoundCardCtl;
class IStreamFilterList;
struct CmdParamRecord;
struct EepromRequest;
struct EncoderChipStatus;
struct SurfChannelRecord;

// Posts an engine notification to the window the program registered; nothing without one. Never
// sends, so the worker never waits for the user-interface thread.
void postDsNotify(int code, intptr_t value);

// Deletes the time-shift file that PauseFileName names, unless it names the record file (the
// setting is outside data: a pause name set to the recording must not cost the recording).
void deleteTimeShiftFile(IKivoProp* prop);

// Makes the graph controller of one run.
using DsControlFactory = IDsControl* (*)(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* device,
                                         IGlobalStatus* status, IStreamFilterList* decoders);
// The engine's own graph controller (null while the library has none built in).
IDsControl* createDsControl(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* device,
                            IGlobalStatus* status, IStreamFilterList* decoders);
// Replaces the graph controller's maker for the whole process (tests); null restores the engine's own.
void setDsControlFactory(DsControlFactory factory);

// Whether a setting's module name is a bare file name (no folder, no drive, no parent step), the
// only kind of name the engine loads.
bool isBareModuleName(const char* name);

class DsHwCtl {
  public:
    DsHwCtl(IGlobalStatus* status, IStreamFilterList* decoders);
    ~DsHwCtl();
    DsHwCtl(const DsHwCtl&) = delete;
    DsHwCtl& operator=(const DsHwCtl&) = delete;

    bool loadDeviceDll();
    void unloadDeviceDll();
    bool openDevice();
    void releaseDevice();
    void recreateControl();

    bool startPreview(CmdParamRecord* param, int* error);
    bool startRecord(int* error);
    bool startPreviewRecord(CmdParamRecord* param, int* error);
    bool playFileNoDevice(CmdParamRecord* param, int* error);
    bool playFileWithDevice(CmdParamRecord* param, int* error);
    bool playFile(CmdParamRecord* param, int* error);
    bool stop();
    bool addRecordToPreview(CmdParamRecord* param, int* error);
    bool removeRecordFromPreview(CmdParamRecord* param, int* error);
    bool needsRebuild();
    static bool encoderRecordDiffers(const EncoderChipStatus* built, const EncoderChipStatus* current);

    void checkRecordLimits(int state);
    void pollBoard();
    HANDLE getNotifyEvent();
    void getGraphEvent(int* code, int* value);
    void onPeriodic();
    void markLivePosition();

    bool isDeviceReady();
    bool isDevicePresent();
    int getDeviceStatus();
    int recheckDevice();
    int deviceArrived();
    void dropDevice();

    bool applySource();
    void fineTune(int value);
    void setMute(int value);
    void eepromCommand(EepromRequest* request);
    // Needs no device: the tuner file comes from the configuration store alone.
    static void dumpTunerInfo();
    void setVideoWindow(CmdParamRecord* record);
    void surfChannel(SurfChannelRecord* record, intptr_t* output);
    void selectCaptureLine(bool on);

    IDsControl* getDsControl() { return control_.get(); }
    IHwControlBase* getDevice() { return device_; }
    ISoundCardCtl* getSoundCard() { return soundCard_.get(); }
    IKivoProp* getKivoProp() { return prop_; }
    int hardwareId() const { return hardwareId_; }

  private:
    bool moduleLoaded() const { return init_ != nullptr; }
    void createControl();
    void ensureSoundCard();
    void reinitDevice();
    // The part of a graph sequence after its run-mode step: without a device control false, else the
    // controller's operation, and a fresh controller after a failure.
    template <class Operation>
    bool onDevice(Operation operation);

    IKivoProp* prop_ = nullptr;
    IGlobalStatus* status_;
    std::unique_ptr<IDsControl> control_;
    IStreamFilterList* decoders_;
    HMODULE module_ = nullptr;
    std::unique_ptr<ISoundCardCtl> soundCard_;
    IHwControlBase* device_ = nullptr;
    SrcDllInitFn init_ = nullptr;
    SrcDllCloseFn close_ = nullptr;
    SrcDllGetControlFn getControl_ = nullptr;
    int hardwareId_ = 0;
};
