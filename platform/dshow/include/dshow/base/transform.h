// Transform filters: one input and one output pin; copy transforms and in-place (pass-through) ones.
#pragma once

#include <memory>

#include "dshow/base/seeking.h"

namespace kivo::dshow {

class TransformFilter;

class TransformInputPin final : public BaseInputPin {
  public:
    TransformInputPin(TransformFilter* filter, std::wstring name);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT receive(IMediaSample* sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT breakConnect() override;
    HRESULT completeConnect(IPin* pin) override;

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    TransformFilter* owner_;
};

class TransformOutputPin final : public BaseOutputPin, public PassThroughSeeking {
  public:
    TransformOutputPin(TransformFilter* filter, std::wstring name, BasePin* input);
    KIVO_DS_FORWARD_UNKNOWN(BaseOutputPin)
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT checkConnect(IPin* pin) override;

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    TransformFilter* owner_;
};

class TransformFilter : public BaseFilter {
  public:
    TransformFilter(const CLSID& clsid, std::wstring inputName = L"Input",
                    std::wstring outputName = L"Output");

    int pinCount() override { return 2; }
    BasePin* pin(int index) override;

    // The operations of a concrete transform.
    virtual HRESULT checkInputType(const CMediaType* in) = 0;
    virtual HRESULT checkTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT getOutputType(int position, CMediaType* out) = 0;
    virtual HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props);
    // Copy transform: fill `out` from `in` (times and flags are copied before).
    virtual HRESULT transform(IMediaSample* in, IMediaSample* out);
    // In-place transforms deliver the input sample itself after changing it.
    virtual bool inPlace() const { return false; }
    // Interfaces a concrete transform offers on its pins (colour keys, stream configuration …).
    virtual HRESULT queryPinInterface(BasePin* pin, REFIID riid, void** ppv) {
        (void)pin;
        (void)riid;
        (void)ppv;
        return E_NOINTERFACE;
    }
    virtual HRESULT transformInPlace(IMediaSample*) { return S_OK; }

    TransformInputPin* input() { return input_.get(); }
    TransformOutputPin* output() { return output_.get(); }

  protected:
    std::unique_ptr<TransformInputPin> input_;
    std::unique_ptr<TransformOutputPin> output_;
};

// A pass-through transform: output type = input type, samples pass unchanged (in place).
class PassThroughTransform : public TransformFilter {
  public:
    using TransformFilter::TransformFilter;
    HRESULT checkInputType(const CMediaType* in) override;
    HRESULT checkTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT getOutputType(int position, CMediaType* out) override;
    bool inPlace() const override { return true; }
};

}  // namespace kivo::dshow
