// lagfeedpull: the pull time-shift source, the reading half of the pull filter in a graph of its own.
#include "TdPullControl.h"
#include "TdPullFilter.h"

namespace {

// Gives a pull graph its source: an output pin over the ringio2 buffer, with a control object for
// the playing application. The frame in PullFilterBase does the state changes and the pin
// handling, and asks control() when a private interface is requested. Pausing, jumping to live and
// waiting at the live edge need the filter's graph as well as the buffer, so they pass both or the
// filter alone to the shared pull functions.
class CKivoPullSrc final : public timeshift::PullControl<IKivoPullSrc> {
  public:
    CKivoPullSrc(ringio2::ICAsyncIo* buffer, IBaseFilter* filter) : PullControl(buffer, filter) {}
    STDMETHODIMP getFilterKind(int* out) override { return kind(out, TD_KIND_PULL_SRC); }
    STDMETHODIMP closeView() override { return S_OK; }
    STDMETHODIMP pauseGraph(int doPause) override { return timeshift::pullPauseGraph(filter_, doPause); }
    STDMETHODIMP jumpToLive(int doIt) override { return timeshift::pullJumpToLive(filter_, buffer_, doIt); }
    STDMETHODIMP waitWhileAtLiveEdge(int timeoutMs) override {
        return timeshift::pullWaitWhileAtLiveEdge(filter_, buffer_, timeoutMs);
    }
};

class PullSrcFilter final : public timeshift::PullFilterBase {
  public:
    // Output pin without input pin, and the base class's Stop runs before the blocked reader is
    // released. The base is complete when control_ is built, so buffer() is already valid.
    PullSrcFilter() : PullFilterBase(CLSID_KivoPullSource, {false, true, true}), control_(buffer(), this) {}

  protected:
    // The cast matters because the result travels as void*: it must be the address of the
    // interface itself. Null lets the frame try its other interfaces.
    void* control(REFIID riid) override {
        return riid == IID_IKivoPullSrc ? static_cast<IKivoPullSrc*>(&control_) : nullptr;
    }

  private:
    CKivoPullSrc control_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoPullSource, L"Kivo Pull Src TimeDelay", 0x400000, true,
                                    L"Output"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoPullSource, "Kivo Pull Src TimeDelay", kivo::com::createObject<PullSrcFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
