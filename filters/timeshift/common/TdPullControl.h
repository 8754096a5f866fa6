// The operations the pull filters' private interfaces share; each interface arranges them in its order.
#pragma once

#include "ICAsyncIo.h"
#include "TdOutPin.h"
#include "TimeShiftInterfaces.h"

namespace timeshift {

// The control objects count no references: they live as long as their filter.
template <class Interface>
class PullControl : public Interface {
  public:
    PullControl(REFIID iid, ringio2::ICAsyncIo* buffer, IBaseFilter* filter)
        : iid_(iid), buffer_(buffer), filter_(filter) {}
    virtual ~PullControl() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *ppv = static_cast<Interface*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }

    STDMETHODIMP openPlayback(IKivoProp* prop) override {
        buffer_->openPlayback(prop);
        return S_OK;
    }
    STDMETHODIMP openBuffer(IKivoProp* prop, bool record) override {
        buffer_->openFromSettings(prop, record ? 1 : 0);
        return S_OK;
    }
    STDMETHODIMP reserved1() override { return S_OK; }
    STDMETHODIMP reserved2() override { return S_OK; }
    STDMETHODIMP getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override {
        return pullTimeRange(buffer_, first, last);
    }
    STDMETHODIMP getReadTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = buffer_->getReadTime();
        return S_OK;
    }
    STDMETHODIMP seekToTime(const REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        return buffer_->seekToTime(*t) ? S_OK : S_FALSE;
    }
    STDMETHODIMP closeBuffer() override {
        buffer_->close();
        return S_OK;
    }

  protected:
    HRESULT bufferStatus(int* first, int* second) {
        if (!first || !second) return E_POINTER;
        if (buffer_) *first = *second = 0;
        return S_OK;
    }
    HRESULT kind(int* out, int value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }

    IID iid_;
    ringio2::ICAsyncIo* buffer_;
    IBaseFilter* filter_;
};

}  // namespace timeshift
