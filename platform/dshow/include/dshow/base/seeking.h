// IMediaSeeking passed upstream: a renderer or transform answers seeking by asking the pin that feeds it.
#pragma once

#include "dshow/base/filter.h"

namespace kivo::dshow {

// Mixed into a filter or pin that implements IUnknown; every call goes to the IMediaSeeking of the output
// pin connected to `input` (E_NOTIMPL when unconnected or when that pin has none).
class PassThroughSeeking : public IMediaSeeking {
  public:
    explicit PassThroughSeeking(BasePin* input) : input_(input) {}

    STDMETHODIMP GetCapabilities(DWORD* p) override;
    STDMETHODIMP CheckCapabilities(DWORD* p) override;
    STDMETHODIMP IsFormatSupported(const GUID* p) override;
    STDMETHODIMP QueryPreferredFormat(GUID* p) override;
    STDMETHODIMP GetTimeFormat(GUID* p) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* p) override;
    STDMETHODIMP SetTimeFormat(const GUID* p) override;
    STDMETHODIMP GetDuration(LONGLONG* p) override;
    STDMETHODIMP GetStopPosition(LONGLONG* p) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  protected:
    com::ComPtr<IMediaSeeking> upstream();
    void setSeekingPin(BasePin* input) { input_ = input; }

  private:
    BasePin* input_;
};

}  // namespace kivo::dshow
