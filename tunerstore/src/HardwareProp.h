// The hardware property object: the board model's persisted settings, numbered parameters and tuner module
// rules.
#pragma once

#include <string>

#include "IHardwareProp.h"
#include "ITunerSysManager.h"
#include "RegData.h"
#include "SettingString.h"

// Keys of the "saa7114CrystalFreq" setting.
inline constexpr int CRYSTAL_3211 = 3211;
inline constexpr int CRYSTAL_24576 = 24576;

class HardwareProp : public IHardwareProp {
  public:
    // Reads the stored settings from key; only the model subclasses construct it.
    HardwareProp(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem);
    ~HardwareProp() override;
    HardwareProp(const HardwareProp&) = delete;
    HardwareProp& operator=(const HardwareProp&) = delete;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    int setVideoSignalMask(int mask) override;
    int getVideoSignalMask() override;
    bool isAutoDetectIR() override;
    void setAutoDetectIR(bool on) override;
    int getErrorMsgLevel() override;
    ISettingData* getAudioSamplingRateSetting() override;
    ISettingData* getVideoDecoderChipSetting() override;
    ISettingData* getOnBoardMemorySetting() override;
    ISettingData* getAudioDigitizerInputSetting() override;
    ISettingData* getAudioDigitizerChipSetting() override;
    ISettingData* getCrystalFreqSetting() override;
    ISettingData* getUiTypeSetting() override;
    IStringSetting* getUiNameSetting() override;
    bool isTvOutput() override;
    void setTvOutput(bool on) override;
    void setTunerType(int code) override;
    ISettingData* getTunerSourceList() override;
    int setParam(int id, int value) override;
    int getParam(int id) override;
    IStringSetting* getStringSetting(int id) override;
    int getDefaultTunerModal(int tunerTypeMask, int tvSystem) override;

    // Makes the tuner system's module fit the tuner type mask.
    void ensureTunerModule(int tunerTypeMask);

  protected:
    // The hardware table's fixed settings of the model (TV-out, crystal), applied over the stored ones.
    void applyModelSettings();
    // Tuner type codes 96 to 99 with their type masks (the rule of the PCI models with a tuner choice).
    void setTunerTypeByCode(int code);

    int hardwareId() const { return hardwareId_; }
    int subHardwareId() const { return subHardwareId_; }
    ITunerSysManager* tunerSystem() const { return tunerSystem_; }
    const std::string& key() const { return key_; }

  private:
    void onDecoderChipSelected();
    IntRegData* intSettingOf(int id);

    std::string key_;
    SettingString crystal_;
    int hardwareId_;
    int subHardwareId_;
    ITunerSysManager* tunerSystem_;
    SettingString decoderChip_;
    SettingString samplingRate_;
    SettingString memory_;
    SettingString digitizerInput_;
    SettingString digitizerChip_;
    SettingString uiType_;
    StringRegData uiName_;
    StringRegData soundEncoderSource_;
    StringRegData soundCaptureDevice_;
    StringRegData oemProductName_;
    StringRegData vidPid_;
    IntRegData remoteType_;
    IntRegData saveTransportStream_;
    IntRegData oemCompany_;
    IntRegData irFunction_;
    IntRegData pciUsbAudio_;
    IntRegData ntscVideoWinMask_;
    IntRegData palVideoWinMask_;
    IntRegData exist3D_;
    IntRegData enable3D_;
    IntRegData existGR_;
    IntRegData enableGR_;
    IntRegData saveGRF_;
    IntRegData productListOrder_;
    IntRegData autoDetectIR_;
    IntRegData tvOutput_;
    IntRegData errorMsgLevel_;
    int videoSignalMask_ = 0;
    int tunerType_ = TUNER_TYPE_CODE_FIRST;
    SettingString tunerSourceList_;
};
