// The frame of the three pull filters: the buffer, the pins they have, IFileSourceFilter and the states.
#pragma once

#include <memory>

#include "ICAsyncIo.h"
#include "TdCommon.h"
#include "TdInputPin.h"
#include "TdOutPin.h"

namespace timeshift {

ringio2::ICAsyncIo* pullBuffer();

struct PullFilterShape {
    bool input;
    bool output;
    bool baseStopFirst;  // the source stops its graph side before it releases the reader
};

class PullFilterBase : public kivo::dshow::BaseFilter, public IFileSourceFilter {
  public:
    PullFilterBase(const CLSID& clsid, PullFilterShape shape);
    ~PullFilterBase() override;

    KIVO_DS_FORWARD_UNKNOWN(kivo::dshow::BaseFilter)

    int pinCount() override;
    kivo::dshow::BasePin* pin(int index) override;

    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override;

    ringio2::ICAsyncIo* buffer() const { return buffer_; }

  protected:
    // The filter's private interface (its control object) or null.
    virtual void* control(REFIID riid) = 0;
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    HRESULT stateResult(DWORD timeoutMs) override;

  private:
    ringio2::ICAsyncIo* buffer_;
    PullFilterShape shape_;
    CMediaType loadType_;
    std::unique_ptr<TdOutPin> output_;
    std::unique_ptr<TdInputPin<ringio2::ICAsyncIo>> input_;
};

}  // namespace timeshift
