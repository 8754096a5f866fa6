// What the control objects of the cards driven through their WDM filters alone share (the CX2388x
// cards and the NEC-bridge encoder card): the filters they own, crossbar and tuner helpers, cached
// picture values, the operations that answer alike, and the detected-format bookkeeping.
#pragma once

#include <cstdint>

#include "CachedPicture.h"
#include "DetectedVideoFormat.h"
#include "IHwControlBase.h"
#include "IVideoProp.h"
#include "MyDebug.h"
#include "com/comptr.h"

class IKivoProp;
class CCrossbar;
class DsTuner;
enum class DsTunerForm;
struct IBaseFilter;

class KEL98x_WdmControl : public CachedPicture<IHwControlBase> {
  public:
    void setAdjustColor(int) override {}
    void setAudioMute(int) override {}
    void setGammaCorrection(int level) override;
    void setTvAudioMode(int mode) override;
    bool applyVideoFormat(int is625Lines, int videoStandard) override;
    bool applyTvOutFormat() override { return true; }
    bool redetectDevice() override { return hasTools(); }
    bool checkDeviceStatus(int* errorCode) override;
    void applyVideoSyncMode(int) override {}
    bool onGraphStop() override { return true; }
    int getBoardSensor(int) override { return 0; }
    void setFineTune(int) override {}
    void setNoiseReduction(int) override {}
    IBaseFilter* getCaptureFilter() override { return capture_.get(); }
    IBaseFilter* getTunerFilter() override { return tuner_.get(); }
    IBaseFilter* getCrossbarFilter() override { return crossbar_.get(); }
    IBaseFilter* getTvAudioFilter() override { return tvAudio_.get(); }
    const char* getDriverVersion() override { return hasTools() ? "0" : "ErrorDrvVer"; }
    const char* getFirmwareVersion() override { return hasTools() ? "0" : "ErrorFwVer"; }
    void resetMtsAfterTune() override {}
    void refreshTvAudio() override {}
    void afterGraphStop() override {}
    void resetMts() override {}
    void setVideoSignalType(int) override {}
    int setGrEnable(int) override { return 1; }
    int set3DEnable(int) override { return 1; }
    int pollHardwareButton(int) override { return 0; }
    void refreshVideoDecoder() override {}
    void setTvChannel(int channel) override;
    void setSourceSwitching(int) override {}
    void startMtsReset() override {}
    void completeMtsReset() override {}
    int applyGrSetting() override { return 1; }
    int apply3DSetting() override { return 1; }
    DVBT_PID_Data* getDvbtChannelInfo(int) override { return nullptr; }
    IBaseFilter* getNetworkProvider() override { return nullptr; }
    IBaseFilter* getBdaTunerFilter() override { return nullptr; }
    IBaseFilter* getTsCaptureFilter() override { return nullptr; }
    IBaseFilter* getTifFilter() override { return nullptr; }
    IBaseFilter* getSectionsFilter() override { return nullptr; }
    void tuneDvbtChannel(IGraphBuilder*, int) override {}

    virtual ~KEL98x_WdmControl();
    // The tuner side: the configured country's format; the other inputs: the format stored last.
    virtual void applyDefaultVideoStandard();

    int lastVideoSource() const { return lastSource_; }

  protected:
    KEL98x_WdmControl(IKivoProp* property, const char* debugFile, const char* debugName);

    // The module's tools were built (every filter was found).
    virtual bool hasTools() const = 0;
    // Whether applyDefaultVideoStandard takes the country's format for this source.
    virtual bool usesCountryFormat(int source) const { return source == VIDEO_SOURCE_TV; }

    // Builds the crossbar and tuner helpers over the filters found.
    void attachFront(DsTunerForm form);
    void resetCachedSettings();
    // The selected input of the settings (the last selected source when there is none).
    int currentInput() const;
    // Brightness, saturation, hue, contrast, sharpness and gamma of the current input, then noise reduction.
    void applyPictureSettings();
    void setAnalogVideoStandard(int is625Lines, int videoStandard);
    // Composite or S-Video: when the source changes, the crossbar routed, settleMs waited and the
    // picture settings applied.
    void selectLineInput(int source, int settleMs);
    // The configured country's format with the lock the card reports: the decoder set to that format
    // (the default one without a picture) and the detected format stored; answers 1.
    int reportDetectedFormat(int source, bool locked, int* is625Lines, int* lockedOut, int* videoStandard);
    void storeDetectedFormat(int source, int locked, int is625Lines, int videoStandard) {
        storeDetectedVideoFormat(property_, source, locked, is625Lines, videoStandard);
    }
    void updateVideoSignalMask(int source, bool locked) {
        updateVideoSignalMaskOf(property_, source, locked);
    }
    // The current channel of the channel table (-1 without one).
    static int currentChannel();

    IKivoProp* property_;
    kivo::com::ComPtr<IBaseFilter> crossbar_, tuner_, tvAudio_, capture_;
    CCrossbar* crossbarCtl_ = nullptr;
    DsTuner* tunerCtl_ = nullptr;
    bool filtersFound_ = false;
    int lastSource_ = -1;
    int lastChannel_ = -1;
    MyDebug debug_;

  private:
    bool canSendPicture() const override { return hasTools(); }
    void sendPicture(VideoProcAmpProperty property, int percent) override;
};
