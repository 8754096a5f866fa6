// The objects of one selected hardware: it creates, reads, saves and deletes them in their fixed order.
#pragma once

#include <memory>
#include <string>

#include "EncoderChipStatus.h"
#include "ICountryTvDataBase.h"
#include "IRegistry_RWCtl.h"
#include "ITunerFreqTableDb.h"
#include "SettingString.h"

class AudioProp;
class CKivoProp;
class HardwareProp;
class IAudioProp;
class IHardwareProp;
class IKivoProp;
class IMtsProp;
class ITunerSysManager;
class IVideoProp;
class MtsProp;
class TunerManager;
class VideoProp;

// Keys of the "NtscPalFormat" setting.
inline constexpr int VIDEO_FORMAT_KEY_NTSC = 0;
inline constexpr int VIDEO_FORMAT_KEY_PAL = 1;

class HardwareManager : public IRegistry_RWCtl {
  public:
    // Creates the hardware's objects, each reading its stored values; an id outside the hardware table
    // gets no key, no tuner system manager and no hardware property object.
    HardwareManager(int hardwareId, int subHardwareId, const char* rootKey, ITunerFreqTableDb* analogDb,
                    ITunerFreqTableDb* dvbtDb, ITunerFreqTableDb* fmDb);
    int save() override;
    // Answers the "NtscPalFormat" key that was loaded.
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    // Saves nothing.
    virtual ~HardwareManager();
    HardwareManager(const HardwareManager&) = delete;
    HardwareManager& operator=(const HardwareManager&) = delete;

    IKivoProp* getKivoProp();
    ITunerSysManager* getTunerSysManager();
    IVideoProp* getVideoProp();
    IAudioProp* getAudioProp();
    IMtsProp* getMtsProp();
    IHardwareProp* getHardwareProp();
    // The country record of the hardware's country (the user's country without a tuner system manager).
    void getCountrySetting(CountrySetting* out);
    // The device-control DLL of a hardware id; "Error" for an id outside the table.
    static const char* getDeviceDllName(int hardwareId);

    EncoderChipStatus* getEncoderChipStatus() { return &encoderStatus_; }
    const std::string& getKey() const { return key_; }
    int getHardwareId() const { return hardwareId_; }
    int getSubHardwareId() const { return subHardwareId_; }

  private:
    ITunerFreqTableDb* analogDb_;
    ITunerFreqTableDb* dvbtDb_;
    ITunerFreqTableDb* fmDb_;
    std::string key_;
    std::unique_ptr<CKivoProp> kivoProp_;
    std::unique_ptr<TunerManager> tunerManager_;
    std::unique_ptr<VideoProp> video_;
    std::unique_ptr<AudioProp> audio_;
    std::unique_ptr<MtsProp> mts_;
    std::unique_ptr<HardwareProp> hardwareProp_;
    int hardwareId_;
    int subHardwareId_;
    EncoderChipStatus encoderStatus_{};
    SettingString ntscPalFormat_;
};
