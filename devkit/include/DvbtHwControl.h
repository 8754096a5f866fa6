// The device-control base of the DVB-T families: the answers of a board without analog tuner, TV
// sound, encoder or picture chips (nothing done, fixed results), and the service records of the
// DVB-T channel table. The families override what their boards do.
#pragma once

#include "IHwControlBase.h"

class IKivoProp;

class DvbtHwControl : public IHwControlBase {
  public:
    // Only the start and end markers of a scan are answered.
    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int, intptr_t*) override {}
    void setBrightness(int) override {}
    void setSaturation(int) override {}
    void setContrast(int) override {}
    void setSharpness(int) override {}
    void setAdjustColor(int) override {}
    void setHue(int) override {}
    void setAudioMute(int) override {}
    void setGammaCorrection(int) override {}
    // The DVB-T sound follows the service record.
    void setTvAudioMode(int) override {}
    bool applyTvOutFormat() override { return true; }
    void applyVideoSyncMode(int) override {}
    bool onGraphStop() override { return true; }
    int getBoardSensor(int) override { return 0; }
    void setFineTune(int) override {}
    void setNoiseReduction(int) override {}
    IBaseFilter* getAudioCaptureFilter() override { return nullptr; }
    IBaseFilter* getTunerFilter() override { return nullptr; }
    IBaseFilter* getVideoInputFilter() override { return nullptr; }
    IBaseFilter* getCrossbarFilter() override { return nullptr; }
    IBaseFilter* getTvAudioFilter() override { return nullptr; }
    void resetMtsAfterTune() override {}
    void refreshTvAudio() override {}
    void afterGraphStop() override {}
    void initTuner(IGraphBuilder*, IGraphBuilder*) override {}
    void resetMts() override {}
    void setVideoSignalType(int) override {}
    int setGrEnable(int) override { return 1; }
    int set3DEnable(int) override { return 1; }
    bool setEncoderFormat(int) override { return true; }
    int pollHardwareButton(int) override { return 0; }
    void refreshVideoDecoder() override {}
    int detectVideoSignal(int, int*, int*, int*) override { return 0; }
    bool checkVideoLock() override { return false; }
    void setSourceSwitching(int) override {}
    void startMtsReset() override {}
    void completeMtsReset() override {}
    int applyGrSetting() override { return 1; }
    int apply3DSetting() override { return 1; }
    // The service record of the current channel table: null outside [getMinChannel, getMaxChannel).
    DVBT_PID_Data* getDvbtChannelInfo(int channelIndex) override;
    IBaseFilter* getNetworkProvider() override { return nullptr; }
    IBaseFilter* getBdaTunerFilter() override { return nullptr; }
    IBaseFilter* getTsCaptureFilter() override { return nullptr; }
    IBaseFilter* getTifFilter() override { return nullptr; }
    IBaseFilter* getSectionsFilter() override { return nullptr; }
    void tuneDvbtChannel(IGraphBuilder*, int) override {}

  protected:
    ~DvbtHwControl() = default;
    // The current input's stored picture values (brightness, saturation, hue, contrast, sharpness,
    // gamma) and the noise-reduction level through the object's own setters.
    void applyStoredVideoSettings(IKivoProp* property);
};
