// The encoder settings of one recording format: bit rates, resolutions, sampling rate, CBR/VBR, auto pause.
#pragma once

#include <string>

#include "RegData.h"
#include "SettingString.h"

// Recording formats, the keys of "OutputTypeTable". There is no format 2.
inline constexpr int OUTPUT_TYPE_VCD = 0;
inline constexpr int OUTPUT_TYPE_SVCD = 1;
inline constexpr int OUTPUT_TYPE_MPEG2 = 3;
inline constexpr int OUTPUT_TYPE_MPEG1 = 4;
inline constexpr int OUTPUT_TYPE_DVD = 5;
inline constexpr int OUTPUT_TYPE_MPEG4_ASF = 57;

// Audio bit-rate keys.
inline constexpr int AUDIO_BITRATE_192K = 10;
inline constexpr int AUDIO_BITRATE_224K = 11;
inline constexpr int AUDIO_BITRATE_384K = 14;
// Sampling-rate keys.
inline constexpr int AUDIO_SAMPLE_RATE_44K = 0;
inline constexpr int AUDIO_SAMPLE_RATE_48K = 1;
inline constexpr int AUDIO_SAMPLE_RATE_32K = 2;
// Bit-rate mode keys.
inline constexpr int BITRATE_MODE_CBR = 0;
inline constexpr int BITRATE_MODE_VBR = 1;

class Encode_Out_Setting {
  public:
    Encode_Out_Setting(const char* setName, int format, int hardwareId, int usbSpeed);
    Encode_Out_Setting(const Encode_Out_Setting&) = delete;
    Encode_Out_Setting& operator=(const Encode_Out_Setting&) = delete;

    // Rebuilds the video bit-rate list when the speed differs from the one it was built for.
    void setUsbSpeed(int usbSpeed);
    void checkLists();
    void readRegistry(I_HKLM_RegDataRW* key);
    void writeRegistry(I_HKLM_RegDataRW* key);
    void commit();
    void restore();

    // pal 0: the NTSC list; any other value: the PAL list.
    SettingString* getResolutionSetting(int pal) { return pal == 0 ? &ntscResolution_ : &palResolution_; }
    SettingString* getAudioBitRateSetting() { return &audioBitRate_; }
    SettingString* getVideoBitRateSetting() { return &videoBitRate_; }
    SettingString* getAudioSampleRateSetting() { return &audioSampleRate_; }
    SettingString* getVbrCbrSetting() { return &bitRateMode_; }
    IntRegData* getAutoPauseSetting() { return &autoPause_; }
    const char* getSetName() const { return setName_.c_str(); }
    int getFormat() const { return format_; }
    int getUsbSpeed() const { return usbSpeed_; }

    // Video window size of a resolution code; false (sizes untouched) for a code outside the table.
    static bool windowSizeOf(int resolutionCode, int* width, int* height);
    // Choice name of a video bit-rate code ("1.0 Mbps", "1.15 Mbps" for 460).
    static std::string videoBitRateName(int code);

  private:
    void buildVideoBitRateList();

    SettingString ntscResolution_;
    SettingString palResolution_;
    SettingString audioBitRate_;
    SettingString videoBitRate_;
    SettingString audioSampleRate_;
    SettingString bitRateMode_;
    IntRegData autoPause_;
    std::string setName_;
    int format_;
    int hardwareId_;
    int usbSpeed_;
};
