// lagfilter5: the push time-shift filter that writes its input into the stream queue and plays it back.
#include "ICAsyncIoPush.h"
#include "TdCommon.h"
#include "TdInputPin.h"
#include "TdPushOutputPin.h"
#include "TimeShiftInterfaces.h"

using kivo::com::ComPtr;

namespace {

ringio::ICAsyncIo* theBuffer() {
    auto fn = reinterpret_cast<ringio::TdGetISyncIoFn>(
        timeshift::bufferExport("libringio.so", reinterpret_cast<void*>(&Td_get_ISyncIo)));
    return fn();
}

// IKivo: counts no references and lives as long as its filter.
class CKivo : public IKivo {
  public:
    CKivo(ringio::ICAsyncIo* buffer, IBaseFilter* filter) : buffer_(buffer), filter_(filter) {}
    virtual ~CKivo() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKivo) {
            *ppv = static_cast<IKivo*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }

    // The reader side needs no opening here: both ends share the one queue.
    STDMETHODIMP openPlayback(IKivoProp*) override { return S_OK; }
    STDMETHODIMP openBuffer(IKivoProp* prop, bool record) override {
        buffer_->openFromSettings(prop, record ? 1 : 0);
        return S_OK;
    }
    STDMETHODIMP reserved1() override { return S_OK; }
    STDMETHODIMP getBufferStatus(int* first, int* second) override {
        if (!first || !second) return E_POINTER;
        *first = 0;
        *second = 0;
        return S_OK;
    }
    STDMETHODIMP reserved2() override { return S_OK; }
    STDMETHODIMP getFilterKind(int* kind) override {
        if (!kind) return E_POINTER;
        *kind = TD_KIND_DELAY5;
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
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (graph && doPause == 1) timeshift::pauseGraph(graph.get());
        return S_OK;
    }
    STDMETHODIMP jumpToLive(int doIt) override {
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (!graph || doIt != 1) return S_OK;
        REFERENCE_TIME first = 0, last = 0;
        buffer_->getTimeRange(&first, &last);
        buffer_->seekToTime(last);
        timeshift::seekGraph(graph.get(), last);
        buffer_->waitForBufferedBlocks(1, 2000);
        timeshift::runGraph(graph.get());
        return S_OK;
    }
    STDMETHODIMP waitWhileAtLiveEdge(int timeoutMs) override {
        if (!buffer_->isAtLiveEdge()) return S_OK;
        ComPtr<IFilterGraph> graph = timeshift::graphOf(filter_);
        if (!graph) return S_OK;
        timeshift::pauseGraph(graph.get());
        buffer_->waitForBufferedBlocks(0, timeoutMs);
        timeshift::runGraph(graph.get());
        return S_OK;
    }

  private:
    ringio::ICAsyncIo* buffer_;
    IBaseFilter* filter_;
};

class PushFilter final : public kivo::dshow::BaseFilter {
  public:
    PushFilter()
        : BaseFilter(CLSID_KivoDelayFilter5),
          buffer_(theBuffer()),
          control_(buffer_, this),
          output_(this, buffer_, &mediaType_, {200, false, false}),
          input_(this, buffer_, -1) {
        mediaType_.majortype = MEDIATYPE_Stream;
        mediaType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    }
    ~PushFilter() override { timeshift::resetAbort(buffer_->getAbortEvent()); }

    int pinCount() override { return 2; }
    kivo::dshow::BasePin* pin(int index) override {
        if (index == 0) return &input_;
        if (index == 1) return &output_;
        return nullptr;
    }

    STDMETHODIMP Run(REFERENCE_TIME start) override {
        timeshift::resetAbort(buffer_->getAbortEvent());
        timeshift::logText("MpegTdFilter Run");
        return BaseFilter::Run(start);
    }
    STDMETHODIMP Pause() override {
        timeshift::logText("MpegTdFilter Pause");
        return BaseFilter::Pause();
    }
    STDMETHODIMP Stop() override {
        timeshift::setAbort(buffer_->getAbortEvent());
        output_.stopHandling();
        buffer_->resetWriterProgress();
        input_.flushUpstream(200);
        if (IKivoProp* settings = buffer_->getSettings()) timeshift::reportReadPercent(this, settings, 0);
        timeshift::logText("MpegTdFilter Stop");
        return BaseFilter::Stop();
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        if (!graph) {
            timeshift::logText("JoinFilterGraph");
            buffer_->close();
        }
        return BaseFilter::JoinFilterGraph(graph, name);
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
    ringio::ICAsyncIo* buffer_;
    CMediaType mediaType_;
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
