// Reference clocks and their advise lists on the one clock.
#include "dshow/base/refclock.h"

#include <algorithm>

#include <windows.h>

#include "com/combase.h"

namespace kivo::dshow {

// Hands out clock time in 100 ns units and signals handles when requested times come due.
// ReferenceClock checks the arguments of advise calls and passes them to its ClockScheduler, whose
// single worker thread sleeps until the earliest due time or until wake() sets a flag. The worker
// reads time back through ReferenceClock::current(), so advises and GetTime share one clock that
// never steps backwards. The advise list is guarded by the scheduler's lock_, while the wake flag
// is guarded by the shared wait mutex.
REFERENCE_TIME systemReferenceTime() {
    return static_cast<REFERENCE_TIME>(kivo::win::clockNowNs() / 100);
}

ClockScheduler::ClockScheduler(std::function<REFERENCE_TIME()> now) : now_(std::move(now)) {}

ClockScheduler::~ClockScheduler() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    // The join runs without lock_, because run() has to take lock_ once more to see stop_.
    wake();
    if (thread_.joinable()) thread_.join();
}

void ClockScheduler::wake() {
    {
        std::lock_guard<std::mutex> g(kivo::win::waitMutex());
        // Setting the flag under the mutex the worker sleeps on keeps a wake that lands between
        // its scan and its wait from being lost.
        woken_ = true;
    }
    kivo::win::notifyWaiters();
}

HRESULT ClockScheduler::adviseTime(REFERENCE_TIME due, HANDLE h, DWORD_PTR* cookie) {
    return advisePeriodic(due, 0, h, cookie);
}

HRESULT ClockScheduler::advisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE h,
                                       DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!h || period < 0) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The thread starts with the first advise. It blocks on lock_ until the new entry is in
        // the list, and if it cannot start, the cookie stays 0.
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        *cookie = nextCookie_++;
        advises_.push_back({*cookie, start, period, h});
    }
    wake();
    return S_OK;
}

HRESULT ClockScheduler::unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> g(lock_);
    auto it =
        std::find_if(advises_.begin(), advises_.end(), [&](const Advise& a) { return a.cookie == cookie; });
    // A one-shot advise that has already fired is gone from the list, so cancelling it gives
    // S_FALSE.
    if (it == advises_.end()) return S_FALSE;
    advises_.erase(it);
    return S_OK;
}

size_t ClockScheduler::pending() const {
    std::lock_guard<std::mutex> g(lock_);
    return advises_.size();
}

void ClockScheduler::run() {
    for (;;) {
        uint64_t deadlineMs = UINT64_MAX;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stop_) return;
            REFERENCE_TIME now = now_();
            REFERENCE_TIME next = MAX_TIME;
            for (size_t i = 0; i < advises_.size();) {
                Advise& a = advises_[i];
                // Handles are signalled under lock_, so once unadvise() has returned, its handle
                // is not signalled again for that cookie.
                if (a.due <= now) {
                    // Periodic advises release a semaphore, as documented; an event handle is set.
                    if (a.period == 0 || !ReleaseSemaphore(a.h, 1, nullptr)) SetEvent(a.h);
                    if (a.period > 0) {
                        // A late periodic advise fires once and keeps its phase.
                        REFERENCE_TIME missed = (now - a.due) / a.period + 1;
                        // With due 100, period 40 and now 190, missed is 90 / 40 + 1 = 3, so due
                        // becomes 220, strictly after now.
                        a.due += missed * a.period;
                    } else {
                        advises_.erase(advises_.begin() + static_cast<long>(i));
                        // The erase moved the next entry to index i and left the reference a
                        // unusable, so neither may be advanced or read.
                        continue;
                    }
                }
                next = std::min(next, a.due);
                ++i;
            }
            // An absolute deadline on the one clock, so that a clock advanced meanwhile is not missed.
            if (next != MAX_TIME)
                deadlineMs = static_cast<uint64_t>((next + MILLISECONDS - 1) / MILLISECONDS);
        }
        std::unique_lock<std::mutex> wl(kivo::win::waitMutex());
        while (!woken_ && kivo::win::clockNowMs() < deadlineMs) kivo::win::waitForNotifyUntil(wl, deadlineMs);
        woken_ = false;
    }
}

ReferenceClock::ReferenceClock() : scheduler_([this] { return current(); }) {}
ReferenceClock::~ReferenceClock() = default;

REFERENCE_TIME ReferenceClock::current() {
    std::lock_guard<std::mutex> g(lock_);
    // If privateTime() falls back, the last value is repeated until it catches up.
    last_ = std::max(last_, privateTime());
    return last_;
}

STDMETHODIMP ReferenceClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    REFERENCE_TIME before;
    {
        std::lock_guard<std::mutex> g(lock_);
        before = last_;
    }
    *pTime = current();
    return *pTime == before ? S_FALSE : S_OK;
}

STDMETHODIMP ReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                        DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    if (baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
    return scheduler_.adviseTime(baseTime + streamTime, hEvent, pdwAdviseCookie);
}

STDMETHODIMP ReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    if (startTime < 0 || periodTime <= 0) return E_INVALIDARG;
    return scheduler_.advisePeriodic(startTime, periodTime, hSemaphore, pdwAdviseCookie);
}

STDMETHODIMP ReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    return scheduler_.unadvise(dwAdviseCookie);
}

HRESULT createSystemClock(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<ReferenceClock>(outer, riid, ppv);
}

}  // namespace kivo::dshow
