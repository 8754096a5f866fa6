// The audio property object (treble, bass, balance, volume, mute) and the MTS property object (TV sound
// mode).
#pragma once

#include "IAudioProp.h"
#include "IMtsProp.h"
#include "RegData.h"

class AudioProp final : public IAudioProp {
  public:
    AudioProp();
    ~AudioProp();
    AudioProp(const AudioProp&) = delete;
    AudioProp& operator=(const AudioProp&) = delete;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    ISetting* getTrebleSetting() override;
    ISetting* getBassSetting() override;
    ISetting* getBalanceSetting() override;
    ISetting* getVolumeSetting() override;
    ISetting* getMuteSetting() override;

  private:
    IntRegData treble_;
    IntRegData bass_;
    IntRegData balance_;
    IntRegData volume_;
    IntRegData mute_;
};

// The TV sound mode word at which every process starts.
inline constexpr int MTS_MODE_AT_START = 256;

// Runtime only: nothing of it is persisted.
class MtsProp final : public IMtsProp {
  public:
    MtsProp() = default;
    ~MtsProp() = default;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    int getMtsMode() override;
    int setMtsMode(int mode) override;

  private:
    int mtsMode_ = MTS_MODE_AT_START;
};
