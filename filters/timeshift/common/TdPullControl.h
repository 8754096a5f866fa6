// The operations the pull filters' private interfaces share; each interface arranges them in its order.
#pragma once

#include "ICAsyncIo.h"
#include "TdOutPin.h"
#include "TimeShiftInterfaces.h"

namespace timeshift {

// Forwards the calls of a pull filter's private interface to its ringio2 buffer. A filter's
// control class derives from this with its own interface as the template argument and builds its
// remaining methods from the protected helpers and the two pointers. The open and close calls
// answer S_OK without looking at a result from the buffer, so S_OK alone does not tell a caller
// that something is open.
template <class Interface>
class PullControl : public FilterInterface<Interface> {
  public:
    PullControl(ringio2::ICAsyncIo* buffer, IBaseFilter* filter) : buffer_(buffer), filter_(filter) {}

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
    // S_FALSE is a success code, so a caller has to compare with S_OK to notice a seek that was
    // not made.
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

    ringio2::ICAsyncIo* buffer_;
    IBaseFilter* filter_;
};

}  // namespace timeshift
