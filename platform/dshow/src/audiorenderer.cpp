// The default audio renderer.
#include "dshow/audiorenderer.h"

#include "dshow/base/refclock.h"
#include "dshow/base/renderer.h"
#include "dshow/control.h"

namespace kivo::dshow {

namespace {

class AudioRenderer final : public BaseRenderer, public IReferenceClock, public IBasicAudio {
  public:
    explicit AudioRenderer(const CLSID& clsid)
        : BaseRenderer(clsid, L"Audio Input pin (rendered)"), scheduler_([this] { return now(); }) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseRenderer)

    HRESULT checkMediaType(const CMediaType* pmt) override {
        if (pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx ||
            pmt->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto* wf = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
        bool pcm = wf->wFormatTag == WAVE_FORMAT_PCM || wf->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                   wf->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
        return pcm && wf->nAvgBytesPerSec > 0 && wf->nBlockAlign > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT onConnected(const CMediaType& mt) override {
        bytesPerSec_ = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
        return S_OK;
    }
    HRESULT doRenderSample(IMediaSample* s) override {
        REFERENCE_TIME a = 0, b = 0;
        REFERENCE_TIME duration = bytesPerSec_ ? s->GetActualDataLength() * UNITS / bytesPerSec_ : 0;
        if (FAILED(s->GetTime(&a, &b))) {
            // Untimed audio still plays at its rate: each buffer waits for the end of the one before.
            if (!waitUntilStreamTime(untimed_)) return S_FALSE;
            untimed_ += duration;
        } else {
            untimed_ = a + duration;
        }
        bytesPlayed_ += s->GetActualDataLength();
        return S_OK;
    }

    // IReferenceClock: the one clock, running on from where it was (never backwards).
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = now();
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT h,
                            DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        if (base + stream <= 0 || stream < 0) return E_INVALIDARG;
        return scheduler_.adviseTime(base + stream, h, cookie);
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE h,
                                DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        if (start < 0 || period <= 0) return E_INVALIDARG;
        return scheduler_.advisePeriodic(start, period, h, cookie);
    }
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override { return scheduler_.unadvise(cookie); }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // IBasicAudio
    STDMETHODIMP put_Volume(LONG v) override {
        if (v < -10000 || v > 0) return E_INVALIDARG;
        volume_ = v;
        return S_OK;
    }
    STDMETHODIMP get_Volume(LONG* v) override {
        if (!v) return E_POINTER;
        *v = volume_;
        return S_OK;
    }
    STDMETHODIMP put_Balance(LONG b) override {
        if (b < -10000 || b > 10000) return E_INVALIDARG;
        balance_ = b;
        return S_OK;
    }
    STDMETHODIMP get_Balance(LONG* b) override {
        if (!b) return E_POINTER;
        *b = balance_;
        return S_OK;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        void* p = nullptr;
        if (riid == IID_IReferenceClock)
            p = static_cast<IReferenceClock*>(this);
        else if (riid == IID_IBasicAudio)
            p = static_cast<IBasicAudio*>(this);
        if (!p) return BaseRenderer::queryOtherInterface(riid, ppv);
        *ppv = p;
        AddRef();
        return S_OK;
    }
    HRESULT onStop() override {
        untimed_ = 0;
        return BaseRenderer::onStop();
    }

  private:
    REFERENCE_TIME now() {
        std::lock_guard<std::mutex> g(clockLock_);
        last_ = std::max(last_, systemReferenceTime());
        return last_;
    }

    std::mutex clockLock_;
    REFERENCE_TIME last_ = 0;
    ClockScheduler scheduler_;
    DWORD bytesPerSec_ = 0;
    REFERENCE_TIME untimed_ = 0;
    LONGLONG bytesPlayed_ = 0;
    LONG volume_ = 0, balance_ = 0;
};

}  // namespace

HRESULT createAudioRenderer(const CLSID& clsid, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* r = new (std::nothrow) AudioRenderer(clsid);
    if (!r) return E_OUTOFMEMORY;
    HRESULT hr = r->QueryInterface(riid, ppv);
    r->Release();
    return hr;
}

}  // namespace kivo::dshow
