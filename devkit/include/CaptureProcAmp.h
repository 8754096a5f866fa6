// The picture controls of the boards whose driver takes them on the capture filter's IAMVideoProcAmp
// (the heron cards and the LaceWing boxes) instead of the decoder chip over I2C.
#pragma once

#include <dshow.h>

#include "VideoProcAmp.h"

template <class Base>
class CaptureProcAmp : public Base {
  public:
    using Base::Base;

    void setDecoderBrightness(int percent) override { set(VideoProcAmp_Brightness, percent); }
    void setDecoderContrast(int percent) override { set(VideoProcAmp_Contrast, percent); }
    // The user's value: a fixed sharpness would ignore the setting.
    void setDecoderSharpness(int percent) override { set(VideoProcAmp_Sharpness, percent); }
    void setDecoderHue(int percent) override { set(VideoProcAmp_Hue, percent); }
    void setDecoderSaturation(int percent) override { set(VideoProcAmp_Saturation, percent); }

  private:
    void set(VideoProcAmpProperty property, int percent) {
        if (IBaseFilter* capture = this->getCaptureFilter())
            setProcAmpPercent(kivo::com::ComPtr<IBaseFilter>(capture), property, percent);
    }
};
