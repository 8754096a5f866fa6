// lagdrainpull: the pull time-shift sink, the writing half of the pull filter in a graph of its own.
#include "TdPullControl.h"
#include "TdPullFilter.h"

namespace {

class CKivoPullSink final : public timeshift::PullControl<IKivoPullSink> {
  public:
    CKivoPullSink(ringio2::ICAsyncIo* buffer, IBaseFilter* filter) : PullControl(buffer, filter) {}
    STDMETHODIMP getBufferStatus(int* first, int* second) override { return bufferStatus(first, second); }
    STDMETHODIMP getFilterKind(int* out) override { return kind(out, TD_KIND_PULL_SINK); }
};

class PullSinkFilter final : public timeshift::PullFilterBase {
  public:
    PullSinkFilter() : PullFilterBase(CLSID_KivoPullSink, {true, false, false}), control_(buffer(), this) {}

  protected:
    void* control(REFIID riid) override {
        return riid == IID_IKivoPullSink ? static_cast<IKivoPullSink*>(&control_) : nullptr;
    }

  private:
    CKivoPullSink control_;
};

// The sink registers the pin it really has, so the mapper never tries to render a missing output.
const timeshift::FilterSetup kSetup{CLSID_KivoPullSink, L"Kivo Pull Sink TimeDelay", 0x400000, false,
                                    L"Input"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoPullSink, "Kivo Pull Sink TimeDelay", kivo::com::createObject<PullSinkFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
