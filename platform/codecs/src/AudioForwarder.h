// The audio forwarder: plays a capture device's sound through the default sound card while active.
#pragma once

#include <mutex>
#include <string>

#include <dshow.h>

#include "codecs/CodecInterfaces.h"

namespace kivo::codecs {

class AudioForwarder final : public com::UnknownImpl<IAudioForwarder> {
  public:
    AudioForwarder() = default;
    STDMETHODIMP setSourceName(const WCHAR* friendlyName) override;
    STDMETHODIMP getSourceName(WCHAR* name, int capacity) override;
    STDMETHODIMP setVolume(int percent) override;
    STDMETHODIMP getVolume(int* percent) override;
    STDMETHODIMP setActive(int on) override;
    STDMETHODIMP getActive(int* on) override;

  private:
    ~AudioForwarder() override;
    HRESULT start();
    void stop();
    void applyVolume();

    std::mutex lock_;
    std::wstring source_;  // empty: the first audio capture device
    int volume_ = 100;
    com::ComPtr<IGraphBuilder> graph_;  // the private playback graph while active
};

}  // namespace kivo::codecs
