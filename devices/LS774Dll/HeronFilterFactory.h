// Finding the NEC-bridge card's five DirectShow filters (capture, encoder, crossbar, tuner, TV audio)
// by the device path of the card entry that the configuration store chose.
#pragma once

struct IBaseFilter;
class IKivoProp;

class HeronFilterFactory {
  public:
    explicit HeronFilterFactory(IKivoProp* property) : property_(property) {}
    virtual ~HeronFilterFactory() = default;

    // Each output receives a reference that the caller owns; the audio capture is never filled. True
    // only when all five were found.
    virtual bool createFilters(IBaseFilter** crossbar, IBaseFilter** tuner, IBaseFilter** tvAudio,
                               IBaseFilter** capture, IBaseFilter** encoder, IBaseFilter** audioCapture,
                               int hardwareId);

  private:
    IKivoProp* property_;
};
