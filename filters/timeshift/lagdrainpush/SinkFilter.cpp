// lagdrainpush: the push sink filter that writes the encoder's stream into the push stream queue.
#include "PushStreamType.h"
#include "TdInputPin.h"
#include "TdPushFilter.h"

namespace {

// Takes a stream in through one input pin and writes it to the push stream queue, while a private
// control object opens, closes and describes that queue. The filter, its pin and the control
// object work on the same queue pointer, which the base class obtains before the members are
// built. The pin also publishes the subtype it was connected with, which the push source uses to
// choose its own output type; the note is withdrawn when the connection breaks or the filter is
// destroyed.
class CKivoSink : public timeshift::PushControl<IKivoPushSink> {
  public:
    CKivoSink(ringio::ICAsyncIo* buffer, IBaseFilter* filter)
        : PushControl(buffer, filter, TD_KIND_PUSH_SINK) {}

    STDMETHODIMP openBuffer(IKivoProp* prop, bool record) override { return openFromSettings(prop, record); }
    STDMETHODIMP getBufferStatus(int* first, int* second) override { return noBufferStatus(first, second); }
};

// The input pin tells the push source of the other graph which stream it takes.
class PushSinkInputPin final : public timeshift::TdInputPin<ringio::ICAsyncIo> {
  public:
    using TdInputPin::TdInputPin;
    HRESULT setMediaType(const CMediaType* pmt) override {
        HRESULT hr = TdInputPin::setMediaType(pmt);
        // Noted after the base class accepted the type, so a refused type never reaches the push
        // source.
        if (SUCCEEDED(hr)) timeshift::notePushStreamType(filter_, pmt->subtype);
        return hr;
    }
    // The note goes before the connection does, so the push source does not go on offering the
    // type of a stream that is no longer connected.
    HRESULT breakConnect() override {
        timeshift::forgetPushStreamType(filter_);
        return TdInputPin::breakConnect();
    }
};

class SinkFilter final : public timeshift::PushBufferFilter {
  public:
    SinkFilter()
        : PushBufferFilter(CLSID_KivoPushSink, true),
          control_(buffer_, this),
          input_(this, buffer_, -1, true) {}
    // Covers a filter that is destroyed without its pin's breakConnect having run.
    ~SinkFilter() override { timeshift::forgetPushStreamType(static_cast<kivo::dshow::BaseFilter*>(this)); }

    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int index) override { return index == 0 ? &input_ : nullptr; }

    // This filter writes and does not read, so it passes false and leaves the queue's abort event
    // to the reading side.
    STDMETHODIMP Run(REFERENCE_TIME start) override { return runLogged(start, false); }
    STDMETHODIMP Stop() override {
        notifyEvent(NOTIFY_TIME_SHIFT_STATUS, 0, 0);
        return stopLogged();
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
    CKivoSink control_;
    PushSinkInputPin input_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoPushSink, L"Kivo Push Sink TimeDelay", 0x400000, false,
                                    L"Input"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoPushSink, "Kivo Push Sink TimeDelay", kivo::com::createObject<SinkFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
