// The reference clock on the multimedia timer whose rate can change while it runs.
#pragma once

#include <dshow.h>

#include <memory>
#include <mutex>

#include "ClockRefInterfaces.h"
#include "com/combase.h"
#include "dshow/base/refclock.h"

namespace clockref {

class MySystemClock final : public kivo::com::AggregatableUnknownImpl<IReferenceClock, IKivoRefClock> {
  public:
    explicit MySystemClock(IUnknown* outer);

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;
    // IKivoRefClock
    STDMETHODIMP setRate(int percent) override;
    STDMETHODIMP getRate(int* percent) override;

    static HRESULT create(IUnknown* outer, REFIID riid, void** ppv);

  private:
    ~MySystemClock() override;
    REFERENCE_TIME privateTime();
    REFERENCE_TIME privateTimeLocked();  // lock_ held

    std::mutex lock_;
    REFERENCE_TIME privateTime_ = 0;
    DWORD t0_ = 0;
    DWORD lastTick_ = 0;
    REFERENCE_TIME lastGotTime_ = 0;
    UINT timerResolution_ = 0;
    REFERENCE_TIME base_ = 0;
    int rate_ = 100;
    // Last, so that its thread stops before the time fields go.
    std::unique_ptr<kivo::dshow::ClockScheduler> schedule_;
};

}  // namespace clockref
