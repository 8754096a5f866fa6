// The video property object of a hardware: its inputs and each input's picture settings.
#pragma once

#include "IRegistry_RWCtl.h"
#include "RegData.h"
#include "SettingString.h"

// Inputs.
inline constexpr int VIDEO_SOURCE_AV1 = 5445;
inline constexpr int VIDEO_SOURCE_SVHS1 = 5446;
inline constexpr int VIDEO_SOURCE_TV = 5447;
inline constexpr int VIDEO_SOURCE_AV2 = 5448;
inline constexpr int VIDEO_SOURCE_SVHS2 = 5449;
inline constexpr int VIDEO_SOURCE_FM = 5456;
inline constexpr int VIDEO_SOURCE_DVBT = 5457;
// As an input argument: the input selected in "VideoSource".
inline constexpr int VIDEO_SOURCE_SELECTED = -1;

// Keys of an input's source type setting (the decoder's sync mode).
inline constexpr int SOURCE_TYPE_TV_DVD_LD = 150;
inline constexpr int SOURCE_TYPE_CAMCORDER = 151;
inline constexpr int SOURCE_TYPE_PC_CAMERA = 152;
inline constexpr int SOURCE_TYPE_VCR = 153;
// Keys of an input's video format setting.
inline constexpr int VIDEO_FORMAT_NTSC = 66;
inline constexpr int VIDEO_FORMAT_PAL = 67;

// Slot order is the contract between the deliverables. The input getters answer null for an input
// that is none of the seven.
class IVideoProp : public IRegistry_RWCtl {
  public:
    virtual ISetting* getBrightnessSetting(int input) = 0;
    virtual ISetting* getContrastSetting(int input) = 0;
    virtual ISetting* getHueSetting(int input) = 0;
    virtual ISetting* getSaturationSetting(int input) = 0;
    virtual ISetting* getGammaSetting(int input) = 0;
    virtual ISetting* getSharpnessSetting(int input) = 0;
    virtual ISettingData* getVideoSourceSetting() = 0;
    virtual ISettingData* getVideoFormatSetting(int input) = 0;
    virtual ISettingData* getSourceTypeSetting(int input) = 0;
    virtual ISettingData* getDecoderColorTypeSetting() = 0;
    virtual ISetting* getColorAdjSetting(int input) = 0;
    virtual bool addFmSource() = 0;
    virtual ~IVideoProp() = default;
};
