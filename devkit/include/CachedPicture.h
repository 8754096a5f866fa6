// The picture values a device control last sent to its board, the setters that send only a changed
// value, and the sequence that applies the stored picture settings through a control's own setters.
#pragma once

#include <dshow.h>

#include "IHwControlBase.h"

class IVideoProp;

// `Base` is a device control (IHwControlBase or one derived from it).
template <class Base>
class CachedPicture : public Base {
  public:
    using Base::Base;

    void setBrightness(int percent) override {
        update(picture_.brightness, VideoProcAmp_Brightness, percent);
    }
    void setSaturation(int percent) override {
        update(picture_.saturation, VideoProcAmp_Saturation, percent);
    }
    void setContrast(int percent) override { update(picture_.contrast, VideoProcAmp_Contrast, percent); }
    void setSharpness(int percent) override { update(picture_.sharpness, VideoProcAmp_Sharpness, percent); }
    void setHue(int percent) override { update(picture_.hue, VideoProcAmp_Hue, percent); }
    // Every value sent again, as after the board lost them.
    void reapplyVideoSettings() override {
        picture_ = {};
        this->applyVideoSettings();
    }

  protected:
    // -1 until a value is sent.
    struct Values {
        int gamma = -1, contrast = -1, sharpness = -1, saturation = -1, hue = -1, brightness = -1;
    };

    // Whether the board can take picture values now (the control found its device).
    virtual bool canSendPicture() const = 0;
    virtual void sendPicture(VideoProcAmpProperty property, int percent) = 0;

    Values picture_;

  private:
    void update(int& sent, VideoProcAmpProperty property, int percent) {
        if (!canSendPicture() || percent == sent) return;
        sendPicture(property, percent);
        sent = percent;
    }
};

// The selected input's stored brightness, saturation, hue, contrast, sharpness and gamma, in that
// order, through the control's setters, then the noise-reduction level. A value the store lacks (or all,
// without `video`) counts as `missing`, the gamma as 0; with `gammaByControl` the gamma is -1, which
// lets the control read it itself.
void applyStoredPicture(IHwControlBase& control, IVideoProp* video, int missing, bool gammaByControl,
                        int noiseReduction);
