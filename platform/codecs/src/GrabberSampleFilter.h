// The frame grabber filter behind IGrabberSample.
#pragma once

#include <atomic>
#include <mutex>

#include <dshow.h>

#include "codecs/GrabberSample.h"
#include "dshow/base/transform.h"

namespace kivo::codecs {

class GrabberSampleFilter final : public dshow::PassThroughTransform, public IGrabberSample {
  public:
    GrabberSampleFilter() : PassThroughTransform(CLSID_KivoGrabberSample, L"Input", L"Output") {}
    KIVO_DS_FORWARD_UNKNOWN(PassThroughTransform)

    STDMETHODIMP setAcceptedType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP getConnectedMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP setCallback(GrabberSampleCallback callback) override;

    HRESULT checkInputType(const CMediaType* in) override;
    HRESULT transformInPlace(IMediaSample* sample) override;

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    std::mutex lock_;
    CMediaType accept_;
    // Read on the streaming thread for every sample, set on the caller's thread.
    std::atomic<GrabberSampleCallback> callback_{nullptr};
};

// The file reader under its own class id: the platform's asynchronous file source.
HRESULT createKivoFileReader(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::codecs
