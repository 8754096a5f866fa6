// lagdrainpush: the push sink filter that writes the encoder's stream into the push stream queue.
#include <memory>

#include "ICAsyncIoPush.h"
#include "TdCommon.h"
#include "TdInputPin.h"
#include "TimeShiftInterfaces.h"

using kivo::com::ComPtr;

namespace {

ringio::ICAsyncIo* theBuffer() {
    auto fn = reinterpret_cast<ringio::TdGetISyncIoFn>(
        timeshift::bufferExport("libringio.so", reinterpret_cast<void*>(&Td_get_ISyncIo)));
    return fn();
}

// IKivoPushSink: counts no references and lives as long as its filter.
class CKivoSink : public IKivoPushSink {
  public:
    explicit CKivoSink(ringio::ICAsyncIo* buffer) : buffer_(buffer) {}
    virtual ~CKivoSink() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKivoPushSink) {
            *ppv = static_cast<IKivoPushSink*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }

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
        *kind = TD_KIND_PUSH_SINK;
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

  private:
    ringio::ICAsyncIo* buffer_;
};

class SinkFilter final : public kivo::dshow::BaseFilter {
  public:
    SinkFilter()
        : BaseFilter(CLSID_KivoPushSink), buffer_(theBuffer()), control_(buffer_), input_(this, buffer_, -1) {
        mediaType_.majortype = MEDIATYPE_Stream;
        mediaType_.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    }

    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int index) override { return index == 0 ? &input_ : nullptr; }

    STDMETHODIMP Run(REFERENCE_TIME start) override {
        timeshift::logText("MpegTdFilter Run");
        return BaseFilter::Run(start);
    }
    STDMETHODIMP Pause() override {
        timeshift::logText("MpegTdFilter Pause");
        return BaseFilter::Pause();
    }
    STDMETHODIMP Stop() override {
        notifyEvent(NOTIFY_TIME_SHIFT_STATUS, 0, 0);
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
        if (riid == IID_IKivoPushSink) {
            *ppv = static_cast<IKivoPushSink*>(&control_);
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    ringio::ICAsyncIo* buffer_;
    CMediaType mediaType_;
    CKivoSink control_;
    timeshift::TdInputPin<ringio::ICAsyncIo> input_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoPushSink, L"Kivo Push Sink TimeDelay", 0x400000, false,
                                    L"Input"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoPushSink, "Kivo Push Sink TimeDelay", kivo::com::createObject<SinkFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
