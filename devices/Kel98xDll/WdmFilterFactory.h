// Finding the CX2388x card's seven DirectShow filters among the installed devices: the capture and TV
// audio functions, crossbar, tuner and board audio by hardware id at the entry that the configuration
// store chose, and the sound card by its friendly name.
#pragma once

#include <string>

struct IBaseFilter;
class IKivoProp;

class WdmFilterFactory {
  public:
    explicit WdmFilterFactory(IKivoProp* property) : property_(property) {}
    virtual ~WdmFilterFactory() = default;

    // Each output receives a reference that the caller owns (null when not found); the video input is
    // never filled.
    virtual bool createFilters(IBaseFilter** crossbar, IBaseFilter** tuner, IBaseFilter** tvAudio,
                               IBaseFilter** capture, IBaseFilter** videoInput, IBaseFilter** boardAudio,
                               IBaseFilter** soundAudio, int hardwareId);
    // The configured sound capture device (in the OEM product name's case when the two are alike);
    // true when the card's own audio capture is used.
    bool getSoundCaptureName(std::string* name);

  private:
    IKivoProp* property_;
};
