// The generic device control of the boards reached through a model filter wrapper: every device
// operation turned into wrapper calls, DirectShow calls on the wrapper's filters (proc amp, analog
// decoder, crossbar, tuner), chip calls of the device bag and the configuration store's settings,
// with the last picture values, input and channel cached.
#pragma once

#include <cstdint>
#include <memory>

#include "CachedPicture.h"
#include "IHwControlBase.h"
#include "ISrcFilter_Base.h"
#include "MyDebug.h"

class IKivoProp;
class CCrossbar;
class DsTuner;

// The builds that differ in a few operations: the encoder boards' and the wdmgrab boards'.
enum class DsHwControlForm { Standard, WdmGrab };

class DsHwControl : public CachedPicture<IHwControlBase> {
  public:
    DsHwControl(ISrcFilter_Base* wrapper, IKivoProp* property,
                DsHwControlForm form = DsHwControlForm::Standard);

    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int channel, intptr_t* result) override;
    void setAdjustColor(int on) override;
    void setAudioMute(int mute) override;
    void setGammaCorrection(int level) override;
    void setTvAudioMode(int mode) override;
    bool applyVideoFormat(int is625Lines, int videoStandard) override;
    bool applyTvOutFormat() override;
    bool redetectDevice() override;
    bool checkDeviceStatus(int* errorCode) override;
    void applyVideoSyncMode(int source) override;
    bool getIrCode(int* buttonValue, int* irCode) override;
    bool onGraphStop() override { return true; }
    int eepromCommand(EepromRequest* request) override;
    int getBoardSensor(int type) override;
    void setFineTune(int fineTune) override;
    void setNoiseReduction(int level) override;
    IBaseFilter* getCaptureFilter() override;
    IBaseFilter* getAudioCaptureFilter() override;
    IBaseFilter* getTunerFilter() override;
    IBaseFilter* getVideoInputFilter() override;
    IBaseFilter* getCrossbarFilter() override;
    IBaseFilter* getTvAudioFilter() override;
    const char* getDriverVersion() override;
    const char* getFirmwareVersion() override;
    void resetMtsAfterTune() override {}
    void refreshTvAudio() override;
    void afterGraphStop() override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    void resetMts() override {}
    void setVideoSignalType(int signalType) override;
    int setGrEnable(int on) override;
    int set3DEnable(int on) override;
    bool setEncoderFormat(int graphKind) override;
    int pollHardwareButton(int arg) override;
    void refreshVideoDecoder() override;
    int selectVideoSource(int source) override;
    void setTvChannel(int channel) override;
    int detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) override;
    bool checkVideoLock() override;
    void applyVideoSettings() override;
    void setSourceSwitching(int on) override;
    void startMtsReset() override;
    void completeMtsReset() override;
    int applyGrSetting() override { return 1; }
    int apply3DSetting() override { return 1; }
    DVBT_PID_Data* getDvbtChannelInfo(int) override { return nullptr; }
    IBaseFilter* getNetworkProvider() override { return nullptr; }
    IBaseFilter* getBdaTunerFilter() override { return nullptr; }
    IBaseFilter* getTsCaptureFilter() override { return nullptr; }
    IBaseFilter* getTifFilter() override { return nullptr; }
    IBaseFilter* getSectionsFilter() override { return nullptr; }
    void tuneDvbtChannel(IGraphBuilder*, int) override {}
    virtual ~DsHwControl();
    // With the tuner input the country's standard, else the standard stored in the encoder record.
    virtual void applyDefaultVideoStandard();

    // The firmware image check of an EEPROM check request, for wrappers that have one: true when
    // the wrapper has the check, with mismatch set by its result.
    virtual bool checkWrapperFirmware(bool* mismatch) {
        (void)mismatch;
        return false;
    }

    int currentSource() const { return currentSource_; }
    int currentChannel() const { return currentChannel_; }

  protected:
    // After a detection: the decoder set to the standard found (the default one without a picture).
    virtual void followDetectedStandard(bool locked, int videoStandard);
    // Picture values go to the capture filter's proc amp (families with a decoder chip send them there).
    bool canSendPicture() const override { return wrapper_ != nullptr; }
    void sendPicture(VideoProcAmpProperty property, int percent) override;
    // Puts the standard code on the capture filter's analog decoder (families map codes their own way).
    virtual void setAnalogVideoStandard(int videoStandard);
    // The resolution code the video format gives the decoder's scaler: the full picture of the line count
    // (the encoder boards scale to the record's own resolution).
    virtual int scalerResolution(int is625Lines, int recordResolution) const {
        (void)recordResolution;
        return is625Lines ? 720576 : 720480;
    }
    void storeDetectedFormat(int source, int locked, int is625Lines, int videoStandard);
    void updateVideoSignalMask(int source, bool locked);
    void resetCache();
    int currentInput() const;

    ISrcFilter_Base* wrapper_;
    IKivoProp* property_;
    int currentSource_ = -1;
    int currentChannel_ = -1;
    int tunerSource_ = -1;
    int channelPlan_ = -1;
    int fineTune_ = -1;
    uint32_t mtsResetTick_ = 0;
    MyDebug debug_{"dsHwControl", "DsHwControl"};
    CCrossbar* crossbar_ = nullptr;
    DsTuner* tuner_ = nullptr;
    DsHwControlForm form_;
};
