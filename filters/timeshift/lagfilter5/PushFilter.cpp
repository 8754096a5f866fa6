// lagfilter5: the push time-shift filter that writes its input into the stream queue and plays it back.
#include "TdInputPin.h"
#include "TdPushFilter.h"
#include "TdPushOutputPin.h"

using kivo::com::ComPtr;

namespace {

// Binds IKivo to the stream queue. Most calls go to PushControl helpers; jumpToLive and
// waitWhileAtLiveEdge drive the queue and the graph together.
class CKivo : public timeshift::PushControl<IKivo> {
  public:
    CKivo(ringio::ICAsyncIo* buffer, IBaseFilter* filter) : PushControl(buffer, filter, TD_KIND_DELAY5) {}

    // The reader side needs no opening here: both ends share the one queue.
    STDMETHODIMP openPlayback(IKivoProp*) override { return S_OK; }
    STDMETHODIMP openBuffer(IKivoProp* prop, bool record) override { return openFromSettings(prop, record); }
    STDMETHODIMP getBufferStatus(int* first, int* second) override { return noBufferStatus(first, second); }
    STDMETHODIMP getReadTime(REFERENCE_TIME* t) override { return readTime(t); }
    STDMETHODIMP seekToTime(const REFERENCE_TIME* t) override { return seek(t); }
    STDMETHODIMP pauseGraph(int doPause) override { return pauseWhenAsked(doPause); }
    STDMETHODIMP jumpToLive(int doIt) override {
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        // Only the value 1 jumps; other values, or a filter that is in no graph, return S_OK with
        // nothing moved.
        if (!graph || doIt != 1) return S_OK;
        REFERENCE_TIME first = 0, last = 0;
        buffer_->getTimeRange(&first, &last);
        // The queue goes to its newest time first, then the graph is sought to the same time, so
        // both agree before the graph runs.
        buffer_->seekToTime(last);
        timeshift::seekGraph(graph.get(), last);
        // Waits at most 2000 ms for a buffered block. The result is not used, so the graph is run
        // after a timeout too.
        buffer_->waitForBufferedBlocks(1, 2000);
        timeshift::runGraph(graph.get());
        return S_OK;
    }
    STDMETHODIMP waitWhileAtLiveEdge(int timeoutMs) override {
        if (!buffer_->isAtLiveEdge()) return S_OK;
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (!graph) return S_OK;
        timeshift::pauseGraph(graph.get());
        // The graph is paused around this wait and run again whether the wait ended by data or by
        // timeout.
        buffer_->waitForBufferedBlocks(0, timeoutMs);
        timeshift::runGraph(graph.get());
        return S_OK;
    }
};

class PushFilter final : public timeshift::PushBufferFilter {
  public:
    // buffer_ belongs to the base, which is built first; the control and both pins share that one
    // queue.
    PushFilter()
        : PushBufferFilter(CLSID_KivoDelayFilter5, true),
          control_(buffer_, this),
          output_(this, buffer_, &mediaType_, {200, false, false}),
          input_(this, buffer_, -1) {}
    // Stop leaves the abort event set, so it is reset here while the base still holds buffer_.
    ~PushFilter() override { timeshift::resetAbort(buffer_->getAbortEvent()); }

    int pinCount() override { return 2; }
    kivo::dshow::BasePin* pin(int index) override {
        if (index == 0) return &input_;
        if (index == 1) return &output_;
        return nullptr;
    }

    STDMETHODIMP Run(REFERENCE_TIME start) override { return runLogged(start, true); }
    STDMETHODIMP Stop() override {
        // The abort event is set before the output pin is stopped, and the writer's progress is
        // reset before the input flushes upstream.
        timeshift::setAbort(buffer_->getAbortEvent());
        output_.stopHandling();
        buffer_->resetWriterProgress();
        input_.flushUpstream(200);
        // The settings can be null, and then no read percentage is reported.
        if (IKivoProp* settings = buffer_->getSettings()) timeshift::reportReadPercent(this, settings, 0);
        return stopLogged();
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKivo) {
            *ppv = static_cast<IKivo*>(&control_);
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    CKivo control_;
    timeshift::TdPushOutputPin output_;
    timeshift::TdInputPin<ringio::ICAsyncIo> input_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoDelayFilter5, L"Kivo Push TimeDelay", 0x400000, true,
                                    L"Output"};
// The COM server entry keeps the name under which the filter was always registered.
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoDelayFilter5, "Kivo Puah TimeDelay", kivo::com::createObject<PushFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
