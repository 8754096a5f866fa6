// Reference clock base: time in 100 ns units on the one clock, with one-shot and periodic advises.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dshow/interfaces.h"

namespace kivo::dshow {

// The advise list and its thread. Time is read from `now`, which must count in 100 ns units on the
// process's one clock (so a test's virtual clock drives it). A one-shot advise sets its event; a
// periodic one releases its semaphore once per period (or sets the handle when it is an event).
class ClockScheduler {
  public:
    explicit ClockScheduler(std::function<REFERENCE_TIME()> now);
    ~ClockScheduler();
    HRESULT adviseTime(REFERENCE_TIME due, HANDLE h, DWORD_PTR* cookie);
    HRESULT advisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE h, DWORD_PTR* cookie);
    HRESULT unadvise(DWORD_PTR cookie);
    size_t pending() const;

  private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for one-shot
        HANDLE h;
    };
    void run();
    void wake();
    std::function<REFERENCE_TIME()> now_;
    mutable std::mutex lock_;
    std::vector<Advise> advises_;
    DWORD_PTR nextCookie_ = 1;
    bool stop_ = false;
    bool woken_ = false;  // guarded by the one clock's wait mutex
    std::thread thread_;
};

// The clock of the one clock, monotonic (never goes back).
REFERENCE_TIME systemReferenceTime();

// A COM reference clock on the one clock (CLSID_SystemClock; also the base of the renderers' clocks).
class ReferenceClock : public com::UnknownImpl<IReferenceClock> {
  public:
    ReferenceClock();
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

  protected:
    ~ReferenceClock() override;
    // The clock's own time; the default follows the one clock.
    virtual REFERENCE_TIME privateTime() { return systemReferenceTime(); }

  private:
    REFERENCE_TIME current();
    std::mutex lock_;
    REFERENCE_TIME last_ = 0;
    ClockScheduler scheduler_;
};

HRESULT createSystemClock(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow
