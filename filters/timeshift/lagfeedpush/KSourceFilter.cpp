// lagfeedpush: the push source filter that plays the push stream queue and keeps behind the live edge.
#include "ClockRefInterfaces.h"
#include "ICAsyncIoPush.h"
#include "TdCommon.h"
#include "TdPushOutputPin.h"
#include "TimeShiftInterfaces.h"

using kivo::com::ComPtr;

namespace {

constexpr int kFillChecks = 31;

ringio::ICAsyncIo* theBuffer() {
    auto fn = reinterpret_cast<ringio::TdGetISyncIoFn>(
        timeshift::bufferExport("libringio.so", reinterpret_cast<void*>(&Td_get_ISyncIo)));
    return fn();
}

class KSourceFilter;

// IKivoPushSrc: counts no references and lives as long as its filter.
class CKivoSource : public IKivoPushSrc {
  public:
    CKivoSource(ringio::ICAsyncIo* buffer, kivo::dshow::BaseFilter* filter)
        : buffer_(buffer), filter_(filter) {}
    virtual ~CKivoSource() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKivoPushSrc) {
            *ppv = static_cast<IKivoPushSrc*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }

    STDMETHODIMP openPlayback(IKivoProp*) override { return S_OK; }
    STDMETHODIMP closeView() override { return S_OK; }
    STDMETHODIMP reserved1() override { return S_OK; }
    STDMETHODIMP reserved2() override { return S_OK; }
    STDMETHODIMP getFilterKind(int* kind) override {
        if (!kind) return E_POINTER;
        *kind = TD_KIND_PUSH_SRC;
        return S_OK;
    }
    STDMETHODIMP getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override {
        if (!first || !last) return E_POINTER;
        buffer_->getTimeRange(first, last);
        return S_OK;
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
    STDMETHODIMP pauseGraph(int doPause) override {
        if (buffer_->isFilling()) return S_OK;
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (graph && doPause == 1) timeshift::pauseGraph(graph.get());
        return S_OK;
    }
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

    ringio::ICAsyncIo* buffer_;
    kivo::dshow::BaseFilter* filter_;
    bool slowed_ = false;
};

class KSourceFilter final : public kivo::dshow::BaseFilter {
  public:
    KSourceFilter()
        : BaseFilter(CLSID_KivoPushSource),
          buffer_(theBuffer()),
          control_(buffer_, this),
          output_(this, buffer_, &mediaType_, {100, true, true}) {
        mediaType_.majortype = MEDIATYPE_Stream;
        mediaType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    }
    ~KSourceFilter() override { timeshift::setAbort(buffer_->getAbortEvent()); }

    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int index) override {
        if (index != 0) return nullptr;
        refreshMediaType();
        return &output_;
    }

    STDMETHODIMP Run(REFERENCE_TIME start) override {
        timeshift::resetAbort(buffer_->getAbortEvent());
        timeshift::logText("MpegTdFilter Run");
        HRESULT hr = BaseFilter::Run(start);
        for (int i = 0; i < kFillChecks && buffer_->isFilling(); ++i) Sleep(100);
        return hr;
    }
    STDMETHODIMP Pause() override {
        timeshift::logText("MpegTdFilter Pause");
        return BaseFilter::Pause();
    }
    STDMETHODIMP Stop() override {
        // A read waiting in the queue returns at once, so the streaming thread can leave.
        timeshift::setAbort(buffer_->getAbortEvent());
        output_.stopHandling();
        if (IKivoProp* settings = buffer_->getSettings()) timeshift::reportReadPercent(this, settings, 0);
        timeshift::logText("MpegTdFilter Stop");
        return BaseFilter::Stop();
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        if (!graph) buffer_->close();
        return BaseFilter::JoinFilterGraph(graph, name);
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
    // Record format 6 is a transport stream; anything else a program stream.
    void refreshMediaType() {
        std::lock_guard<std::recursive_mutex> g(filterLock());
        if (IKivoProp* settings = buffer_->getSettings())
            mediaType_.subtype = timeshift::subtypeForFormat(timeshift::recordFormatOf(settings), false);
    }

    ringio::ICAsyncIo* buffer_;
    CMediaType mediaType_;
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
