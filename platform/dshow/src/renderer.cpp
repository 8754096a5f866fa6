// The renderer base: cueing, clocked presentation and end of stream.
#include "dshow/base/renderer.h"

#include <windows.h>

namespace kivo::dshow {

RendererInputPin::RendererInputPin(BaseRenderer* filter, std::wstring name)
    : BaseInputPin(filter, std::move(name)), owner_(filter) {}

HRESULT RendererInputPin::checkMediaType(const CMediaType* pmt) {
    return owner_->checkMediaType(pmt);
}
HRESULT RendererInputPin::receive(IMediaSample* sample) {
    return owner_->render(sample);
}
HRESULT RendererInputPin::onEndOfStream() {
    return owner_->endOfStream();
}
HRESULT RendererInputPin::onBeginFlush() {
    owner_->beginFlush();
    return S_OK;
}
HRESULT RendererInputPin::onEndFlush() {
    owner_->endFlush();
    return S_OK;
}
HRESULT RendererInputPin::completeConnect(IPin* pin) {
    HRESULT hr = BaseInputPin::completeConnect(pin);
    return FAILED(hr) ? hr : owner_->onConnected(mediaType());
}

HRESULT RendererInputPin::queryPinInterface(REFIID riid, void** ppv) {
    if (SUCCEEDED(owner_->queryInputPinInterface(riid, ppv))) return S_OK;
    return BaseInputPin::queryPinInterface(riid, ppv);
}

BaseRenderer::BaseRenderer(const CLSID& clsid, std::wstring pinName)
    : BaseFilter(clsid), PassThroughSeeking(nullptr) {
    input_ = std::make_unique<RendererInputPin>(this, std::move(pinName));
    // The seeking mixin asks the pin that feeds ours.
    setSeekingPin(input_.get());
    adviseEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    abortEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

BaseRenderer::~BaseRenderer() {
    if (adviseEvent_) CloseHandle(adviseEvent_);
    if (abortEvent_) CloseHandle(abortEvent_);
}

HRESULT BaseRenderer::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        *ppv = static_cast<IMediaSeeking*>(this);
        AddRef();
        return S_OK;
    }
    return BaseFilter::queryOtherInterface(riid, ppv);
}

bool BaseRenderer::waitForPresentation(IMediaSample* sample) {
    if (!scheduleByClock()) return true;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return true;  // untimed samples render at once
    return waitUntilStreamTime(start);
}

bool BaseRenderer::waitUntilStreamTime(REFERENCE_TIME start) {
    // A pause aborts the wait without giving the sample up: it is shown after the run, against the run's
    // new start time. Rejecting it would tell the upstream filter to stop sending for good.
    while (!waitOnClock(start))
        if (!holdWhilePaused()) return false;
    return true;
}

bool BaseRenderer::waitOnClock(REFERENCE_TIME start) {
    com::ComPtr<IReferenceClock> c = clock();
    if (!c) return true;
    DWORD_PTR cookie = 0;
    if (FAILED(c->AdviseTime(startTime(), start, adviseEvent_, &cookie))) return true;  // already due
    HANDLE handles[2] = {abortEvent_, adviseEvent_};
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    c->Unadvise(cookie);
    return r == WAIT_OBJECT_0 + 1;
}

bool BaseRenderer::holdWhilePaused() {
    std::unique_lock<std::mutex> g(stateLock_);
    while (state_ == State_Paused && !flushing_) {
        if (!cued_) {
            cued_ = true;
            stateChanged_.notify_all();
        }
        stateChanged_.wait(g);
    }
    if (flushing_ || state_ == State_Stopped) return false;
    // Run sets the state before it clears the abort event (and then tells): wait for that, not spin.
    while (state_ == State_Running && !flushing_ && WaitForSingleObject(abortEvent_, 0) == WAIT_OBJECT_0)
        stateChanged_.wait(g);
    return !(flushing_ || state_ == State_Stopped);
}

HRESULT BaseRenderer::render(IMediaSample* sample) {
    if (!holdWhilePaused()) return S_FALSE;
    if (!waitForPresentation(sample)) return S_FALSE;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        if (flushing_ || state_ == State_Stopped) return S_FALSE;
    }
    HRESULT hr = doRenderSample(sample);
    ++rendered_;
    return FAILED(hr) ? hr : S_OK;
}

void BaseRenderer::sendCompleteLocked() {
    if (completeSent_) return;
    completeSent_ = true;
    eosPending_ = false;
    notifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT BaseRenderer::endOfStream() {
    onEndOfStream();
    std::lock_guard<std::mutex> g(stateLock_);
    eosPending_ = true;
    cued_ = true;
    stateChanged_.notify_all();
    if (state_ == State_Running) sendCompleteLocked();
    return S_OK;
}

void BaseRenderer::beginFlush() {
    std::lock_guard<std::mutex> g(stateLock_);
    flushing_ = true;
    SetEvent(abortEvent_);
    stateChanged_.notify_all();
}

void BaseRenderer::endFlush() {
    std::lock_guard<std::mutex> g(stateLock_);
    flushing_ = false;
    ResetEvent(abortEvent_);
    eosPending_ = false;
    completeSent_ = false;
    if (state_ == State_Paused) cued_ = false;
}

HRESULT BaseRenderer::onStop() {
    std::lock_guard<std::mutex> g(stateLock_);
    SetEvent(abortEvent_);
    cued_ = false;
    eosPending_ = false;
    completeSent_ = false;
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT BaseRenderer::onPause() {
    std::lock_guard<std::mutex> g(stateLock_);
    // Running to paused keeps what it shows; stopped to paused must cue first.
    SetEvent(abortEvent_);
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT BaseRenderer::onRun(REFERENCE_TIME) {
    std::lock_guard<std::mutex> g(stateLock_);
    ResetEvent(abortEvent_);
    if (eosPending_) sendCompleteLocked();
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT BaseRenderer::stateResult(DWORD timeoutMs) {
    std::unique_lock<std::mutex> g(stateLock_);
    if (state_ != State_Paused || cued_ || !input_->isConnected()) return S_OK;
    if (timeoutMs > 0) {
        // Cueing waits on the streaming thread, not on media time: real time is right here.
        stateChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs == INFINITE ? 3600000 : timeoutMs),
                               [&] { return cued_ || state_ != State_Paused; });
    }
    return (state_ == State_Paused && !cued_) ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

}  // namespace kivo::dshow
