// Renderer base: one input pin, cueing in the paused state, presentation by the clock, EC_COMPLETE at the
// end of the stream, and seeking passed upstream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>

#include "dshow/base/seeking.h"

namespace kivo::dshow {

class BaseRenderer;

class RendererInputPin final : public BaseInputPin {
  public:
    RendererInputPin(BaseRenderer* filter, std::wstring name);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT receive(IMediaSample* sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    HRESULT completeConnect(IPin* pin) override;

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    BaseRenderer* owner_;
};

class BaseRenderer : public BaseFilter, public PassThroughSeeking {
  public:
    BaseRenderer(const CLSID& clsid, std::wstring pinName = L"In");
    ~BaseRenderer() override;
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    int pinCount() override { return 1; }
    BasePin* pin(int index) override { return index == 0 ? input_.get() : nullptr; }
    ULONG miscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // The operations of a concrete renderer.
    virtual HRESULT checkMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT doRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT onConnected(const CMediaType&) { return S_OK; }
    // Interfaces a concrete renderer offers on its input pin.
    virtual HRESULT queryInputPinInterface(REFIID riid, void** ppv) {
        (void)riid;
        (void)ppv;
        return E_NOINTERFACE;
    }
    // Whether samples wait for their presentation time on the clock.
    virtual bool scheduleByClock() const { return true; }
    // The end of the stream reached the renderer, before EC_COMPLETE goes out.
    virtual void onEndOfStream() {}

    LONG samplesRendered() const { return rendered_.load(); }
    RendererInputPin* input() { return input_.get(); }

  protected:
    // Waits until the given stream time on the filter's clock (true), or a stop or flush (false). A pause
    // on the way holds the sample until the graph runs again. Without a clock it returns at once.
    bool waitUntilStreamTime(REFERENCE_TIME t);
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    HRESULT onStop() override;
    HRESULT onPause() override;
    HRESULT onRun(REFERENCE_TIME start) override;
    HRESULT stateResult(DWORD timeoutMs) override;

  private:
    friend class RendererInputPin;
    HRESULT render(IMediaSample* sample);
    HRESULT endOfStream();
    void beginFlush();
    void endFlush();
    // Waits until the sample's start time (true) or a stop or flush (false).
    bool waitForPresentation(IMediaSample* sample);
    // Holds the sample while paused (the first one cues the renderer); false once stopped or flushing.
    bool holdWhilePaused();
    // One wait on the clock: true when due, false when the abort event ends it.
    bool waitOnClock(REFERENCE_TIME start);
    void sendCompleteLocked();

    std::unique_ptr<RendererInputPin> input_;
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool cued_ = false;        // paused with a sample (or end of stream) in hand
    bool eosPending_ = false;  // end of stream seen, EC_COMPLETE not yet sent
    bool completeSent_ = false;
    bool flushing_ = false;
    HANDLE adviseEvent_ = nullptr;
    HANDLE abortEvent_ = nullptr;
    std::atomic<LONG> rendered_{0};
};

}  // namespace kivo::dshow
