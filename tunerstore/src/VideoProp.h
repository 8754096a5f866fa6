// The video property object: the model's inputs, the decoder standard and each input's picture settings.
#pragma once

#include <array>
#include <string>

#include "IVideoProp.h"
#include "RegData.h"
#include "SettingString.h"

// The picture settings of one input, persisted as one text of nine numbers.
struct SourceColorSetting {
    struct Defaults {
        int brightness, saturation, contrast, hue, sharpness, gamma, sourceType;
    };
    SourceColorSetting(int input, const char* valueName, const Defaults& defaults);

    // Parses the text into the nine values; tokens that are missing or not integers leave their value.
    void parseText();
    // The nine current values in the order of the text.
    std::string composeText();

    int input;
    SettingString sourceType;
    IntRegData brightness;
    IntRegData saturation;
    IntRegData hue;
    IntRegData contrast;
    IntRegData gamma;
    IntRegData sharpness;
    IntRegData colorAdj;
    SettingString videoFormat;
    StringRegData text;
    std::string valueName;
};

class VideoProp : public IVideoProp {
  public:
    VideoProp(int hardwareId, int subHardwareId);
    ~VideoProp() override;
    VideoProp(const VideoProp&) = delete;
    VideoProp& operator=(const VideoProp&) = delete;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    ISetting* getBrightnessSetting(int input) override;
    ISetting* getContrastSetting(int input) override;
    ISetting* getHueSetting(int input) override;
    ISetting* getSaturationSetting(int input) override;
    ISetting* getGammaSetting(int input) override;
    ISetting* getSharpnessSetting(int input) override;
    ISettingData* getVideoSourceSetting() override;
    ISettingData* getVideoFormatSetting(int input) override;
    ISettingData* getSourceTypeSetting(int input) override;
    ISettingData* getDecoderColorTypeSetting() override;
    ISetting* getColorAdjSetting(int input) override;
    bool addFmSource() override;

  private:
    // Null for an input that is none of the seven; -1 is the selected input.
    SourceColorSetting* recordOf(int input);

    // Composite 1, composite 2, S-Video 1, S-Video 2, tuner, FM, DVB-T; the first five are persisted.
    static constexpr size_t PERSISTED_RECORDS = 5;
    std::array<SourceColorSetting, 7> records_;
    SettingString videoSource_;
    SettingString decoderColorType_;
    int hardwareId_;
    int subHardwareId_;
};
