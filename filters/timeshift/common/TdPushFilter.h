// What the push time-shift filters share: the process's stream queue, the filter around it and the
// buffer operations of their private interfaces (the push sink, the push source and the one-filter pair).
#pragma once

#include "ICAsyncIoPush.h"
#include "TdCommon.h"
#include "TimeShiftInterfaces.h"

namespace timeshift {

// The process's push stream queue (the one buffer of the ringio library).
inline ringio::ICAsyncIo* pushBuffer() {
    auto fn = reinterpret_cast<ringio::TdGetISyncIoFn>(
        bufferExport("libringio.so", reinterpret_cast<void*>(&Td_get_ISyncIo)));
    return fn();
}

// The operations every push interface has; the others are helpers its filter's interface forwards
// to in the interface's own order.
template <class Interface>
class PushControl : public FilterInterface<Interface> {
  public:
    PushControl(ringio::ICAsyncIo* buffer, IBaseFilter* filter, int kind)
        : buffer_(buffer), filter_(filter), kind_(kind) {}

    STDMETHODIMP reserved1() override { return S_OK; }
    STDMETHODIMP reserved2() override { return S_OK; }
    STDMETHODIMP getFilterKind(int* kind) override {
        if (!kind) return E_POINTER;
        *kind = kind_;
        return S_OK;
    }
    STDMETHODIMP getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override {
        if (!first || !last) return E_POINTER;
        buffer_->getTimeRange(first, last);
        return S_OK;
    }
    STDMETHODIMP closeBuffer() override {
        buffer_->close();
        return S_OK;
    }

  protected:
    HRESULT openFromSettings(IKivoProp* prop, bool record) {
        buffer_->openFromSettings(prop, record ? 1 : 0);
        return S_OK;
    }
    // The queue keeps no status of its own: both values are 0.
    HRESULT noBufferStatus(int* first, int* second) {
        if (!first || !second) return E_POINTER;
        *first = 0;
        *second = 0;
        return S_OK;
    }
    HRESULT readTime(REFERENCE_TIME* t) {
        if (!t) return E_POINTER;
        *t = buffer_->getReadTime();
        return S_OK;
    }
    // S_FALSE when nothing is open.
    HRESULT seek(const REFERENCE_TIME* t) {
        if (!t) return E_POINTER;
        return buffer_->seekToTime(*t) ? S_OK : S_FALSE;
    }
    // Pauses the filter's graph when asked to (1); nothing without a graph.
    HRESULT pauseWhenAsked(int doPause) {
        kivo::com::ComPtr<IFilterGraph> graph = graphOf(filter_);
        if (graph && doPause == 1) pauseGraph(graph.get());
        return S_OK;
    }

    ringio::ICAsyncIo* buffer_;
    IBaseFilter* filter_;
    int kind_;
};

// The filter around the push stream queue: an MPEG-2 program stream unless told otherwise, the debug
// texts of its state changes, and the queue closed when the filter leaves its graph.
class PushBufferFilter : public kivo::dshow::BaseFilter {
  public:
    STDMETHODIMP Pause() override {
        logText("MpegTdFilter Pause");
        return BaseFilter::Pause();
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        if (!graph) {
            if (logsLeaving_) logText("JoinFilterGraph");
            buffer_->close();
        }
        return BaseFilter::JoinFilterGraph(graph, name);
    }

  protected:
    PushBufferFilter(REFCLSID clsid, bool logsLeaving)
        : BaseFilter(clsid), buffer_(pushBuffer()), logsLeaving_(logsLeaving) {
        mediaType_.majortype = MEDIATYPE_Stream;
        mediaType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    }
    // Run with its debug text; a filter that reads lets reads wait again first.
    HRESULT runLogged(REFERENCE_TIME start, bool readsTheQueue) {
        if (readsTheQueue) resetAbort(buffer_->getAbortEvent());
        logText("MpegTdFilter Run");
        return BaseFilter::Run(start);
    }
    HRESULT stopLogged() {
        logText("MpegTdFilter Stop");
        return BaseFilter::Stop();
    }

    ringio::ICAsyncIo* buffer_;
    CMediaType mediaType_;

  private:
    bool logsLeaving_;
};

}  // namespace timeshift
