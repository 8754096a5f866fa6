// The logged graphs, filters, device, settings and sleeps of the media-control and seeking tests.
#include "PlayctlTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "TunerCom.h"
#include "dshow/base/refclock.h"
#include "win/clock.h"

namespace playtest {

// Puts calls from graphs, filters and the device into one CallLog, each stamped with its tick
// count, so that a test can check order and waiting together. TestGraph wraps a real filter graph
// but hands out its own logged control and seeking objects when asked for those interfaces.
// withSleeps turns differences between stamps into "sleep N" entries, and runWithSleeps steps the
// virtual clock so that these differences come out exact. The logged objects keep a plain pointer
// to the log, so it must outlive them.
void CallLog::add(const std::string& call) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.emplace_back(call, GetTickCount());
}

std::vector<std::string> CallLog::withSleeps() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> out;
    for (size_t i = 0; i < calls_.size(); ++i) {
        // Ticks 100, 100 and 350 for a, b and c give a, b, "sleep 250", c. A wait before the first
        // call or after the last one leaves no entry. The subtraction is unsigned, so it stays
        // right when the tick count wraps.
        if (i > 0 && calls_[i].second != calls_[i - 1].second)
            out.push_back("sleep " + std::to_string(calls_[i].second - calls_[i - 1].second));
        out.push_back(calls_[i].first);
    }
    return out;
}

// Polled by runWithSleeps while the worker may be adding, hence the lock.
size_t CallLog::size() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_.size();
}

void CallLog::clear() {
    std::lock_guard<std::mutex> g(lock_);
    calls_.clear();
}

// The call is logged before its answer is looked up, so a scripted failure still appears in the
// log. The keys of `answers` are the bare operation names, such as "Run".
HRESULT LoggedMediaControl::call(const char* op) {
    log_->add(name_ + " " + op);
    auto it = answers.find(op);
    return it == answers.end() ? S_OK : it->second;
}

HRESULT LoggedMediaControl::GetState(LONG, OAFILTERSTATE* s) {
    if (s) *s = State_Stopped;
    return S_OK;
}

HRESULT LoggedSeeking::SetPositions(LONGLONG* cur, DWORD curFlags, LONGLONG* stop, DWORD stopFlags) {
    // Positions are in 100 ns units, so 405000000 is logged as 40500 ms, and a null position as
    // -1. The suffix makes a relative seek, or one that also sets a stop, differ from the expected
    // text.
    log_->add(name_ + " seek " + std::to_string(cur ? *cur / 10000 : -1) +
              (curFlags == AM_SEEKING_AbsolutePositioning && stop == nullptr &&
                       stopFlags == AM_SEEKING_NoPositioning
                   ? ""
                   : " (not absolute)"));
    return S_OK;
}

HRESULT LoggedSeeking::GetPositions(LONGLONG* cur, LONGLONG* stopOut) {
    if (positionsAnswer != S_OK) return positionsAnswer;
    if (cur) *cur = current;
    if (stopOut) *stopOut = stop;
    return S_OK;
}

HRESULT LoggedSeeking::GetAvailable(LONGLONG* e, LONGLONG* l) {
    // Logs what the caller left in the variable before it is overwritten, in raw units and not in
    // ms. A scripted failure is logged too.
    log_->add(name_ + " available " + std::to_string(e ? *e : -1));
    if (availableAnswer != S_OK) return availableAnswer;
    if (e) *e = earliest;
    if (l) *l = latest;
    return S_OK;
}

TestGraph::TestGraph(CallLog* log, const std::string& name, bool withSeeking) : log_(log), name_(name) {
    // Needs COM initialised on the calling thread; the forwarding methods use `inner` without a
    // check.
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                     reinterpret_cast<void**>(inner.getAddressOf()));
    control = kivo::com::makeObject<LoggedMediaControl>(log, name);
    if (withSeeking) seeking = kivo::com::makeObject<LoggedSeeking>(log, name);
}

HRESULT TestGraph::SetDefaultSyncSource() {
    log_->add(name_ + " default clock");
    return inner->SetDefaultSyncSource();
}

HRESULT TestGraph::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaControl) {
        *ppv = static_cast<IMediaControl*>(control.get());
        control->AddRef();
        return S_OK;
    }
    if (riid == IID_IMediaSeeking) {
        // Refused here instead of being passed on, as the real graph would answer with its own
        // seeking and those calls would bypass the log.
        if (!seeking) return E_NOINTERFACE;
        *ppv = static_cast<IMediaSeeking*>(seeking.get());
        seeking->AddRef();
        return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
}

ComPtr<IReferenceClock> TestGraph::syncSource() {
    ComPtr<IMediaFilter> mf;
    ComPtr<IReferenceClock> clock;
    if (SUCCEEDED(inner->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.getAddressOf()))))
        mf->GetSyncSource(clock.getAddressOf());
    return clock;
}

namespace {
// Serves as an identifiable sync source only: its time stays at 0 and it schedules no advises.
class PlainClock final : public kivo::com::UnknownImpl<IReferenceClock> {
  public:
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
        if (t) *t = 0;
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};
}  // namespace

LoggedFilter::LoggedFilter(CallLog* log, std::string name, bool isClock, bool isAudio)
    : BaseFilter(GUID_NULL), log_(log), name_(std::move(name)), isAudio_(isAudio) {
    if (isClock) clock_ = kivo::com::makeObject<PlainClock>();
}

// Does not pass the call to BaseFilter::Run; only the log entry and the scripted answer come of
// it.
HRESULT LoggedFilter::Run(REFERENCE_TIME t) {
    log_->add(name_ + " Run " + std::to_string(t));
    return runAnswer;
}

HRESULT LoggedFilter::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock && clock_) {
        *ppv = clock_.get();
        // The clock is an object of its own, so the reference is counted on it and not on the
        // filter.
        clock_->AddRef();
        return S_OK;
    }
    if (riid == IID_IBasicAudio && isAudio_) {
        // Only asked for to tell the renderer; the pointer is released at once.
        AddRef();
        *ppv = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    return BaseFilter::queryOtherInterface(riid, ppv);
}

void LoggingHw::resetMtsAfterTune() {
    log_->add("hw resetMtsAfterTune");
    RecordingHwControl::resetMtsAfterTune();
}
void LoggingHw::refreshTvAudio() {
    log_->add("hw refreshTvAudio");
    RecordingHwControl::refreshTvAudio();
}
void LoggingHw::resetMts() {
    log_->add("hw resetMts");
    RecordingHwControl::resetMts();
}
void LoggingHw::reapplyVideoSettings() {
    log_->add("hw reapplyVideoSettings");
    RecordingHwControl::reapplyVideoSettings();
}
IBaseFilter* LoggingHw::getCaptureFilter() {
    // Called for the base class's recording only; its result is dropped and the test's filter is
    // returned without an added reference.
    RecordingHwControl::getCaptureFilter();
    return capture.get();
}
DVBT_PID_Data* LoggingHw::getDvbtChannelInfo(int channel) {
    RecordingHwControl::getDvbtChannelInfo(channel);
    return service;
}

PlayProp::PlayProp(CallLog* log) : log_(log) {
    statusRecord = &record;
    setBitRate(400);
}

void PlayProp::setBitRate(int code) {
    rates.addItem(code, "rate");
    rates.selectKey(code);
}

void PlayProp::setTimeShiftPosition(int first, int, int) {
    // The log entry carries no value, so the mark itself is kept here for tests to compare.
    lastStartMark = first;
    log_->add("start mark");
}

IHardwareProp* PlayProp::getHardwareProp() {
    return tunerCom_getHardwareProp();
}

// Needs the virtual clock installed. Each expected sleep passes in two steps: for 500 ms the clock
// moves 499, and if nothing is logged within 50 real ms, the last 1. Code that sleeps only 300
// therefore wakes in the first step and logs "sleep 499", which fails the comparison.
bool runWithSleeps(CallLog& log, const std::vector<int>& sleepsMs, const std::function<bool()>& op) {
    using kivo::win::testing::advanceVirtualClock;
    using kivo::win::testing::waitForVirtualClockWaiters;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        // As the engine's worker thread, in an apartment of its own.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        result = op();
        CoUninitialize();
        // Set last, after `result` is written and COM is closed, because the driving loops stop as
        // soon as they see it.
        done = true;
    });
    // Measures real time, since the virtual clock moves only when this function advances it.
    auto waitReal = [](int ms, const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return pred();
    };
    for (int ms : sleepsMs) {
        while (!done && !waitForVirtualClockWaiters(1, 20)) {
        }
        if (done) break;
        // Taken while the worker is blocked on the clock, so growth beyond it means that the
        // worker woke and went on.
        const size_t before = log.size();
        auto moved = [&] { return done || log.size() > before; };
        if (ms > 1) {
            advanceVirtualClock(ms - 1);
            // A sleep shorter than expected ends here and shows as such in the log.
            if (waitReal(50, moved)) continue;
        }
        advanceVirtualClock(ms > 0 ? 1 : 0);
        // The limit keeps a sleep longer than expected, or one followed by no logged call, from
        // hanging the test.
        waitReal(10000, moved);
    }
    // Sleeps beyond those expected pass at once, with a length that no check expects.
    while (!done) {
        if (waitForVirtualClockWaiters(1, 20)) advanceVirtualClock(99999);
    }
    // `result` is a plain bool; joining first makes the worker's write visible here.
    worker.join();
    return result;
}

}  // namespace playtest
