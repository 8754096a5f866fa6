// lagfilter3: the pull time-shift filter, writing its input into the ring and letting the splitter pull.
#include "TdPullControl.h"
#include "TdPullFilter.h"

namespace {

// Answers the IKivo calls for the pull filter by passing them on: buffer status and kind go to the
// PullControl base, and the graph calls go to timeshift functions that get the filter and, for the
// two that deal with the live position, the ring buffer as well.
class CKivo final : public timeshift::PullControl<IKivo> {
  public:
    CKivo(ringio2::ICAsyncIo* buffer, IBaseFilter* filter) : PullControl(buffer, filter) {}
    STDMETHODIMP getBufferStatus(int* first, int* second) override { return bufferStatus(first, second); }
    STDMETHODIMP getFilterKind(int* out) override { return kind(out, TD_KIND_DELAY3); }
    STDMETHODIMP pauseGraph(int doPause) override { return timeshift::pullPauseGraph(filter_, doPause); }
    STDMETHODIMP jumpToLive(int doIt) override { return timeshift::pullJumpToLive(filter_, buffer_, doIt); }
    STDMETHODIMP waitWhileAtLiveEdge(int timeoutMs) override {
        return timeshift::pullWaitWhileAtLiveEdge(filter_, buffer_, timeoutMs);
    }
};

class MpegTdFilter final : public timeshift::PullFilterBase {
  public:
    // The base is complete before control_ is built, so buffer() may be called in the initialiser
    // list.
    MpegTdFilter() : PullFilterBase(CLSID_KivoDelayFilter3, {true, true, false}), control_(buffer(), this) {}

  protected:
    void* control(REFIID riid) override {
        // The cast must name IKivo: the result travels as void*, so the caller cannot adjust it to
        // the right base later.
        return riid == IID_IKivo ? static_cast<IKivo*>(&control_) : nullptr;
    }

  private:
    CKivo control_;
};

const timeshift::FilterSetup kSetup{CLSID_KivoDelayFilter3, L"Kivo Pull TimeDelay", 0x400000, true,
                                    L"Output"};
const kivo::com::ClassEntry kClasses[] = {
    {CLSID_KivoDelayFilter3, "Kivo Pull TimeDelay", kivo::com::createObject<MpegTdFilter>}};

}  // namespace

TIMESHIFT_FILTER_HOOKS(kSetup)
KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
