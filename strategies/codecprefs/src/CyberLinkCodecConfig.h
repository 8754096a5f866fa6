// The settings of one board turned into the parameter calls of the software MPEG filters. One object
// lives for one exported call; it keeps nothing between calls.
#pragma once

#include <dshow.h>

struct EncoderChipStatus;
struct StillImageRecord;
class IKivoProp;

// Output modes of the encoder setting record.
inline constexpr int AUDIO_OUTPUT_MONO = 6890;
inline constexpr int AUDIO_OUTPUT_STEREO = 6892;
inline constexpr int AUDIO_OUTPUT_JOINT = 6895;
inline constexpr int AUDIO_OUTPUT_DUAL = 6898;

// The audio bit rate in kbit/s the encoder is set to for a Layer II bit-rate index (0: no call). The
// multiplexer is told the same rate, so that its mux rate fits the stream it is given.
int codecAudioEncoderKbps(int bitRateCode);
// The video bit rate in bit/s for a record format and bit-rate code (2.5 kbit/s units).
int codecVideoBitRate(int format, int videoBitRateCode);
// The peak rate in kbit/s of variable bit rate (0 for the formats without a peak).
int codecPeakKbps(int format, int videoBitRateCode);
// The quality level of the video encoder (method 31) from the two soft-encoder parameters.
int codecQualityLevel(int format, int frameSizeCode, int mpeg1Param, int mpeg2Param, bool raise);
// Width and height of a frame-size code; false for a code outside the known sizes.
bool codecFrameSize(int frameSizeCode, int& width, int& height);

class CyberLinkCodecConfig {
  public:
    explicit CyberLinkCodecConfig(IKivoProp* prop) : prop_(prop) {}

    void setAudioEncoder(IBaseFilter* encoder, int flag);
    void setVideoEncoder(IBaseFilter* encoder, bool raiseQuality);
    void setMux(IBaseFilter* mux);
    void setEncodingResampler(IBaseFilter* resampler);
    void setResamplerForSize(IBaseFilter* resampler, int frameSizeCode);
    void setResamplerForRenderer(IBaseFilter* resampler, const EncoderChipStatus* settings);
    // The whole name reaches the filter; false when it is refused or cannot be converted.
    bool setDumpFileName(IBaseFilter* dump, const char* fileName);
    void setDeinterlace(IBaseFilter* filter, int mode);
    // 1 when the decoder gave its current image, 0 when it has no image interface or either call fails.
    int grabStill(IBaseFilter* decoder, const StillImageRecord* still);

  private:
    const EncoderChipStatus* settings() const;

    IKivoProp* prop_;
};
