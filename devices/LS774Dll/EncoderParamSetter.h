// The NEC-bridge card's encoder parameters as kernel-streaming properties of its encoder filter (the
// encoder API's bit-rate mode, bit rate and peak), and the capture filter's audio format.
#pragma once

#include <dshow.h>

KIVO_DEFINE_GUID_TEXT(ENCAPIPARAM_BITRATE_MODE, "{EE5FB25C-C713-40D1-9D58-C0D7241E250F}");
KIVO_DEFINE_GUID_TEXT(ENCAPIPARAM_BITRATE, "{49CC4C43-CA83-4AD4-A9AF-F3696AF666DF}");
KIVO_DEFINE_GUID_TEXT(ENCAPIPARAM_PEAK_BITRATE, "{703F16A9-3D48-44A1-B077-018DFF915D19}");

class EncoderParamSetter {
  public:
    // Neither filter is owned.
    EncoderParamSetter(IBaseFilter* encoder, IBaseFilter* capture) : encoder_(encoder), capture_(capture) {}

    // True when the encoder took the value (S_OK); a rate of 0 is not sent.
    bool setBitrateMode(int mode);
    bool setBitrate(unsigned bitsPerSecond);
    bool setPeakBitrate(unsigned bitsPerSecond);
    // The capture filter's "Audio" pin at the rate of the code (0 44.1 kHz, 1 48 kHz, 2 32 kHz).
    bool setAudioFormat(int rateCode);

  private:
    bool setParameter(const GUID& set, unsigned value);

    IBaseFilter* encoder_;
    IBaseFilter* capture_;
};
