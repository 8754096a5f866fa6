// Time of the rate-controllable clock: private time from the tick count at the current rate, no jumps.
#include "MySystemClock.h"

#include "win/clock.h"

namespace clockref {

namespace {
constexpr REFERENCE_TIME kMs = 10000;
// Rates outside this range would freeze the clock or run it backwards.
constexpr int kMinRate = 1;
constexpr int kMaxRate = 1000;
}  // namespace

MySystemClock::MySystemClock(IUnknown* outer) : AggregatableUnknownImpl(outer) {
    TIMECAPS caps{};
    timerResolution_ = timeGetDevCaps(&caps, sizeof caps) == 0 && caps.wPeriodMin ? caps.wPeriodMin : 1;
    timeBeginPeriod(timerResolution_);
    t0_ = lastTick_ = timeGetTime();
    privateTime_ = base_ = static_cast<REFERENCE_TIME>(t0_) * kMs;
    schedule_ = std::make_unique<kivo::dshow::ClockScheduler>([this] { return privateTime(); });
}

MySystemClock::~MySystemClock() {
    schedule_.reset();
    if (timerResolution_) timeEndPeriod(timerResolution_);
}

HRESULT MySystemClock::create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    auto* clock = new (std::nothrow) MySystemClock(outer);
    if (!clock) return E_OUTOFMEMORY;
    IUnknown* inner = clock->nonDelegatingUnknown();
    if (outer) {
        *ppv = inner;  // the outer object keeps the first reference
        return S_OK;
    }
    HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
}

REFERENCE_TIME MySystemClock::privateTime() {
    std::lock_guard<std::mutex> g(lock_);
    return privateTimeLocked();
}

REFERENCE_TIME MySystemClock::privateTimeLocked() {
    DWORD now = timeGetTime();
    lastTick_ = now;
    auto elapsed = static_cast<int64_t>(static_cast<int32_t>(now - t0_));
    privateTime_ = base_ + (elapsed * kMs) * rate_ / 100;
    return privateTime_;
}

STDMETHODIMP MySystemClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    // Computed and stored under one hold, so that callers on several threads are handed times in order.
    std::lock_guard<std::mutex> g(lock_);
    REFERENCE_TIME t = privateTimeLocked();
    // Never the same value twice: a caller that asks within one tick sees the clock move on.
    lastGotTime_ = t > lastGotTime_ ? t : t + kMs;
    *pTime = lastGotTime_;
    return S_OK;
}

STDMETHODIMP MySystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                       DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    REFERENCE_TIME t = baseTime + streamTime;
    if (t <= 0 || t == MAX_TIME) return E_INVALIDARG;
    HRESULT hr = schedule_->adviseTime(t, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP MySystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (startTime <= 0 || periodTime <= 0 || startTime == MAX_TIME) return E_INVALIDARG;
    HRESULT hr = schedule_->advisePeriodic(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore),
                                           pdwAdviseCookie);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP MySystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    return schedule_->unadvise(dwAdviseCookie);
}

STDMETHODIMP MySystemClock::setRate(int percent) {
    if (percent < kMinRate || percent > kMaxRate) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    // The new rate counts from the last computed time, so the reported time goes on without a jump.
    t0_ = lastTick_;
    base_ = privateTime_;
    rate_ = percent;
    return S_OK;
}

STDMETHODIMP MySystemClock::getRate(int* percent) {
    if (!percent) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *percent = rate_;
    return S_OK;
}

}  // namespace clockref
