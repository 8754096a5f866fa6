// The pull filters' frame: pins by shape, state changes with the reader's release, and the file source.
#include "TdPullFilter.h"

#include "IKivoProp.h"

namespace timeshift {

namespace {
// The pull buffer takes no allocator size above 1 MiB; it keeps its block size then.
constexpr int32_t kPullLargeChunk = 65536;
}  // namespace

// Callers keep the returned pointer as a plain one: the filter closes the buffer when it leaves
// its graph but never releases or deletes it.
ringio2::ICAsyncIo* pullBuffer() {
    auto fn = reinterpret_cast<ringio2::TdGetISyncIoFn>(
        bufferExport("libringio2.so", reinterpret_cast<void*>(&Td_get_ISyncIo)));
    return fn();
}

// The stream type is filled in before the pins exist because the output pin keeps a pointer to
// loadType_. That member is declared ahead of both pins, so it also outlives them.
PullFilterBase::PullFilterBase(const CLSID& clsid, PullFilterShape shape)
    : BaseFilter(clsid), buffer_(pullBuffer()), shape_(shape) {
    loadType_.majortype = MEDIATYPE_Stream;
    loadType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    logText("lagfilter filter created");
    if (shape_.output) output_ = std::make_unique<TdOutPin>(this, buffer_, &loadType_);
    if (shape_.input)
        input_ =
            std::make_unique<TdInputPin<ringio2::ICAsyncIo>>(this, buffer_, kPullLargeChunk, !shape_.output);
}

// Stop leaves the abort event set, so it is reset before the pins go. Both pins hold buffer_ and
// this filter, hence they are destroyed here while the filter's members are still intact.
PullFilterBase::~PullFilterBase() {
    resetAbort(buffer_->getAbortEvent());
    output_.reset();
    input_.reset();
    logText("MpegTdFilter filter destroyed");
}

int PullFilterBase::pinCount() {
    return (input_ ? 1 : 0) + (output_ ? 1 : 0);
}

// The input pin comes first when there is one. With both pins, 0 is the input and 1 the output;
// without an input, 0 is the output; an index past the last pin gives null.
kivo::dshow::BasePin* PullFilterBase::pin(int index) {
    if (input_) {
        if (index == 0) return input_.get();
        --index;
    }
    if (output_ && index == 0) return output_.get();
    return nullptr;
}

// The reset has to come before the base class starts the graph side: after an earlier Stop the
// event is still set and reads would return at once instead of waiting.
STDMETHODIMP PullFilterBase::Run(REFERENCE_TIME start) {
    resetAbort(buffer_->getAbortEvent());
    logText("MpegTdFilter Run");
    return BaseFilter::Run(start);
}

STDMETHODIMP PullFilterBase::Pause() {
    logText("MpegTdFilter Pause");
    return BaseFilter::Pause();
}

// The result is that of the base class's Stop, whether it runs first or last. Forgetting the last
// percent makes the next read report its position even if the value is the same as before the
// stop.
STDMETHODIMP PullFilterBase::Stop() {
    HRESULT hr = S_OK;
    if (shape_.baseStopFirst) hr = BaseFilter::Stop();
    // A read blocked in the buffer returns now.
    setAbort(buffer_->getAbortEvent());
    if (input_) input_->flushUpstream(200);
    buffer_->resetProgress();
    if (output_) output_->reader().resetPercent();
    if (IKivoProp* settings = buffer_->getSettings()) reportReadPercent(this, settings, 0);
    logText("MpegTdFilter Stop");
    if (!shape_.baseStopFirst) hr = BaseFilter::Stop();
    return hr;
}

// A null graph means the filter is being removed from its graph; the buffer is closed then, before
// the base class forgets the graph.
STDMETHODIMP PullFilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    if (!graph) {
        logText("JoinFilterGraph");
        buffer_->close();
    }
    return BaseFilter::JoinFilterGraph(graph, name);
}

STDMETHODIMP PullFilterBase::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    return loadFileSource(buffer_, fileName);
}

STDMETHODIMP PullFilterBase::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) {
    return currentFileSource(buffer_, fileName, pmt);
}

HRESULT PullFilterBase::queryOtherInterface(REFIID riid, void** ppv) {
    if (void* c = control(riid)) {
        *ppv = c;
        return S_OK;
    }
    if (riid == IID_IMediaSeeking) {
        // The output pin is asked and does not answer it.
        if (output_) return output_->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }
    if (riid == IID_IFileSourceFilter) {
        *ppv = static_cast<IFileSourceFilter*>(this);
        AddRef();
        return S_OK;
    }
    return BaseFilter::queryOtherInterface(riid, ppv);
}

// While paused, VFW_S_CANT_CUE tells the graph that no data will be cued here, so it does not wait
// for this filter to finish its pause. The timeout is not used, as the answer is immediate.
HRESULT PullFilterBase::stateResult(DWORD) {
    return state() == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

}  // namespace timeshift
