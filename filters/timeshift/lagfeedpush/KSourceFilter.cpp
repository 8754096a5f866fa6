// lagfeedpush: the push source filter that plays the push stream queue and keeps behind the live edge.
#include "ClockRefInterfaces.h"
#include "PushStreamType.h"
#include "TdPushFilter.h"
#include "TdPushOutputPin.h"

using kivo::com::ComPtr;

namespace {

// Plays the push stream queue into a graph through one output pin and keeps playback from running
// into the live edge. Run clears the abort event and waits for the queue to fill; the pin then
// reads on its own thread until Stop sets the event again. The control object serves the
// application: it seeks in the queue, pauses the graph, jumps to live, or slows the reference
// clock when reading catches up with writing.
constexpr int kFillChecks = 31;

// IKivoPushSrc: the reader's side of the queue.
class CKivoSource : public timeshift::PushControl<IKivoPushSrc> {
  public:
    CKivoSource(ringio::ICAsyncIo* buffer, IBaseFilter* filter)
        : PushControl(buffer, filter, TD_KIND_PUSH_SRC) {}

    STDMETHODIMP openPlayback(IKivoProp*) override { return S_OK; }
    STDMETHODIMP closeView() override { return S_OK; }
    STDMETHODIMP getReadTime(REFERENCE_TIME* t) override { return readTime(t); }
    STDMETHODIMP seekToTime(const REFERENCE_TIME* t) override { return seek(t); }
    // While the queue is filling the request is dropped, yet still answered with S_OK.
    STDMETHODIMP pauseGraph(int doPause) override {
        if (buffer_->isFilling()) return S_OK;
        return pauseWhenAsked(doPause);
    }
    // Blocks the caller for the 100 ms sleep plus up to 2000 ms of waiting. The time range is read
    // after that wait, so its end includes what arrived meanwhile. The queue is moved before the
    // graph is told the new time.
    STDMETHODIMP jumpToLive(int doIt) override {
        if (buffer_->isFilling()) return S_OK;
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (!graph || doIt != 1) return S_OK;
        timeshift::runGraph(graph.get());
        Sleep(100);
        timeshift::pauseGraph(graph.get());
        buffer_->waitForBufferedBlocks(2, 2000);
        timeshift::runGraph(graph.get());
        REFERENCE_TIME first = 0, last = 0;
        buffer_->getTimeRange(&first, &last);
        buffer_->seekToTime(last);
        timeshift::seekGraph(graph.get(), last);
        return S_OK;
    }
    // Meant to be called again and again, with slowed_ carrying the state between calls. At the
    // edge the clock goes to 90, so ten seconds of real time play about nine seconds of stream and
    // a reserve builds up. Calls that still find the edge change nothing; the first one away from
    // it sets 100 again.
    STDMETHODIMP keepBehindLiveEdge(int timeoutMs) override {
        if (buffer_->isFilling()) return S_OK;
        bool atEdge = buffer_->isAtLiveEdge();
        if (slowed_) {
            if (!atEdge) {
                setClockRate(100);
                slowed_ = false;
            }
            return S_OK;
        }
        if (!atEdge) return S_OK;
        if (setClockRate(90)) {
            slowed_ = true;
            return S_OK;
        }
        // Without a clock that can be slowed, the graph is held until blocks have gathered or the
        // timeout ends. slowed_ stays false, so the next call at the edge pauses once more.
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (!graph) return S_OK;
        timeshift::pauseGraph(graph.get());
        buffer_->waitForBufferedBlocks(4, timeoutMs);
        timeshift::runGraph(graph.get());
        return S_OK;
    }

  private:
    // Only the rate-controllable reference clock can be slowed.
    bool setClockRate(int percent) {
        ComPtr<IReferenceClock> clock;
        if (FAILED(filter_->GetSyncSource(&clock)) || !clock) return false;
        ComPtr<IKivoRefClock> rated;
        if (FAILED(clock->QueryInterface(IID_IKivoRefClock, &rated)) || !rated) return false;
        rated->setRate(percent);
        return true;
    }

    bool slowed_ = false;
};

class KSourceFilter final : public timeshift::PushBufferFilter {
  public:
    // The pin's rules are a 100 ms sleep per fill check, a first-sample time that restarts while
    // filling, and a return to position 0 on Stop.
    KSourceFilter()
        : PushBufferFilter(CLSID_KivoPushSource, false),
          control_(buffer_, this),
          output_(this, buffer_, &mediaType_, {100, true, true}) {}
    // Runs before output_ is destroyed, so a read still waiting in the queue is released first.
    ~KSourceFilter() override { timeshift::setAbort(buffer_->getAbortEvent()); }

    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int index) override {
        if (index != 0) return nullptr;
        // Refreshed whenever the pin is handed out, so a connection made afterwards is offered the
        // type of the current stream.
        refreshMediaType();
        return &output_;
    }

    STDMETHODIMP Run(REFERENCE_TIME start) override {
        HRESULT hr = runLogged(start, true);
        // Holds the caller for up to 31 times 100 ms, about 3.1 seconds, while the queue fills.
        // The result stays that of the base class's Run, even if the queue is still filling at the
        // end.
        for (int i = 0; i < kFillChecks && buffer_->isFilling(); ++i) Sleep(100);
        return hr;
    }
    STDMETHODIMP Stop() override {
        // A read waiting in the queue returns at once, so the streaming thread can leave.
        timeshift::setAbort(buffer_->getAbortEvent());
        // Comes before the base class's Stop: the abort event frees a thread waiting in the queue,
        // and this flush frees one blocked downstream.
        output_.stopHandling();
        if (IKivoProp* settings = buffer_->getSettings()) timeshift::reportReadPercent(this, settings, 0);
        return stopLogged();
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKivoPushSrc) {
            *ppv = static_cast<IKivoPushSrc*>(&control_);
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    // What the push sink took when that was a transport stream (the whole multiplex saved); else record
    // format 6 is a transport stream and anything else a program stream.
    void refreshMediaType() {
        // Pairs with the lock in the pin's getMediaType, which copies mediaType_. The mutex is
        // recursive, so a caller that already holds it can ask for the pin.
        std::lock_guard<std::recursive_mutex> g(filterLock());
        IKivoProp* settings = buffer_->getSettings();
        if (timeshift::pushStreamType() == MEDIASUBTYPE_MPEG2_TRANSPORT)
            mediaType_.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        else if (settings)
            mediaType_.subtype = timeshift::subtypeForFormat(timeshift::recordFormatOf(settings), false);
        else
            mediaType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    }

    CKivoSource control_;
    timeshift::TdPushOutputPin output_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoPushSource, L"Kivo Push Source TimeDelay", 0x400000, true,
                                    L"Output"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoPushSource, "Kivo Push Source TimeDelay", kivo::com::createObject<KSourceFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
