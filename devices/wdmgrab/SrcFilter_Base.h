// The common base of the wdmgrab filter wrappers: the six filters a board's WDM driver offers, the bus
// and IR receiver its subclass makes, the status bytes of its device search, a default for every
// wrapper operation, the video standard conversions and the PLL tuning over the bus.
#pragma once

#include <memory>

#include "Gendevice.h"
#include "I2C_Interface.h"
#include "ISrcFilter_Base.h"
#include "KivoIrIc.h"

class IKivoProp;

class SrcFilter_Base : public ISrcFilter_Base {
  public:
    explicit SrcFilter_Base(IKivoProp* property) : property_(property) {}
    SrcFilter_Base(const SrcFilter_Base&) = delete;
    SrcFilter_Base& operator=(const SrcFilter_Base&) = delete;

    IBaseFilter* getCaptureFilter() override { return capture_.get(); }
    IBaseFilter* getAudioCaptureFilter() override { return audioCapture_.get(); }
    IBaseFilter* getVideoInputFilter() override { return videoInput_.get(); }
    IBaseFilter* getTunerFilter() override { return tuner_.get(); }
    IBaseFilter* getCrossbarFilter() override { return crossbar_.get(); }
    IBaseFilter* getTvAudioFilter() override { return tvAudio_.get(); }
    I2C_Interface* getI2c() override { return bus_.get(); }
    const char* getDriverVersion() override { return "Error"; }
    const char* getFirmwareVersion() override { return "1.00.000"; }
    bool setEncoderFormat(int) override { return true; }
    bool setDefaultEncoderFormat() override { return true; }
    int getIrCode() override { return 0; }
    void setSourceSwitching(int) override {}
    bool setTvAudioMode(int, int) override { return true; }
    int getExtraStatus() override { return 0; }
    void prepareAudioMute(int) override {}
    bool redetectDevice() override { return true; }
    void setNoiseReduction(int) override {}
    void readEepromInfo() override {}
    void writeEepromInfo() override {}
    int detectBoardChips() override { return 0; }
    int applyTvOutFormat(int) override { return 1; }
    int setAudioSampleRate(int, int) override { return 1; }
    bool setAudioMute(bool) override { return true; }
    void resetGr(bool) override {}
    void setGrEnable(bool) override {}
    void reset3D(bool) override {}
    void set3DEnable(bool) override {}
    void applyVideoSyncMode(int) override {}
    void selectVideoSource(int) override {}
    void refreshVideoDecoder() override {}
    void setPowerState(int) override {}
    void setTunerPower(int) override {}
    int eepromCommand(EepromRequest*) override { return 0; }
    bool checkDeviceStatus(int* errorCode) override;
    void setVideoSignalType(int) override {}
    bool hasGrChip() override { return grPresent_ != 0; }
    bool has3DChip() override { return threeDPresent_ != 0; }
    void startMtsReset(int* started) override {
        if (started) *started = 0;
    }
    bool hasMtsChip() override { return decoderType_ == 7173 || decoderType_ == 7174; }
    int getTemperature() override { return 0; }
    int getFanSpeed() override { return 0; }
    void setDecoderBrightness(int) override {}
    void setDecoderContrast(int) override {}
    void setDecoderSharpness(int) override {}
    void setDecoderHue(int) override {}
    void setDecoderSaturation(int) override {}
    void setAdjustColor(int) override {}
    void setupVideoDecoder() override {}
    void close() override {}
    void setGamma(int) override {}
    // Without a way to look: not locked, the configured country's format.
    int detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) override;
    bool checkVideoLock() override { return true; }
    bool disableTvOutput() override { return true; }
    void refreshDecoderSync() override {}
    void refreshAudio() override {}
    void afterGraphStop() override {}
    void initTuner() override {}
    void initI2cDevices() override {}
    bool getBoardInfo(int* hardwareKind, int* subId, int* tunerType, int* spare1, int* spare2) override;
    void initGr3D() override {}
    int getDecoderType() override { return decoderType_; }
    int detectTunerAddress() override { return tunerAddress_; }
    int getTunerAddress() override { return tunerAddress_; }
    void setTvChannel(int) override {}
    void setFineTune(int) override {}
    void getPciIds(int* vendorId, int* deviceId, int* subSystemId, int* subVendorId) override;
    int pollHardwareButton(int) override { return 0; }
    ~SrcFilter_Base() override = default;

    // TV system code (TV_SYS_*) of a DirectShow AnalogVideoStandard mask; -1 when none matches.
    static int tvSystemFromStandardMask(long mask);
    // 1 for the 625-line systems, 0 for the 525-line ones, -1 for an unknown code.
    static int is625LineSystem(int tvSystem);

  protected:
    // The PLL tuner over the bus at the configured module's TV system of the current source.
    bool tuneTunerFrequency(int freqHz, int powerOnReset);
    // The configured country's 50 Hz flag and air TV system.
    static void countryFormat(int* is625Lines, int* standard);

    // Released last (after the IR object and the bus).
    FilterPtr capture_, crossbar_, tuner_, tvAudio_, videoInput_, audioCapture_;
    IKivoProp* property_;
    std::unique_ptr<I2C_Interface> bus_;
    std::unique_ptr<KivoIrIc> ir_;
    int decoderType_ = 7115;
    int grPresent_ = 0;
    int threeDPresent_ = 0;
    int tunerAddress_ = 99;
    unsigned char irPresent_ = 1;
    unsigned char firmwarePresent_ = 1;
    unsigned char hardwareError_ = 0;
    unsigned char filterActivated_ = 1;
    unsigned char filtersFound_ = 0;
};
