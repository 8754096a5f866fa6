// The sample grabber.
#include <cstring>

#include "dshow/systemfilters.h"

namespace kivo::dshow {

// Lets samples pass through unchanged while optionally keeping a copy of the latest one and
// reporting each to a callback. The setters store the accepted type, one-shot mode, buffering and
// callback under lock_, and transformInPlace() reads them for each sample on its way through.
// GetCurrentBuffer() then serves the kept copy under the same lock.
HRESULT SampleGrabber::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_ISampleGrabber) {
        *ppv = static_cast<ISampleGrabber*>(this);
        AddRef();
        return S_OK;
    }
    return PassThroughTransform::queryOtherInterface(riid, ppv);
}

HRESULT SampleGrabber::checkInputType(const CMediaType* in) {
    std::lock_guard<std::mutex> g(lock_);
    if (!in->IsValid()) return VFW_E_TYPE_NOT_ACCEPTED;
    return in->MatchesPartial(&accept_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP SampleGrabber::SetOneShot(BOOL OneShot) {
    std::lock_guard<std::mutex> g(lock_);
    oneShot_ = OneShot != FALSE;
    shotTaken_ = false;
    return S_OK;
}

STDMETHODIMP SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
    std::lock_guard<std::mutex> g(lock_);
    if (pType)
        accept_ = *pType;
    else
        accept_ = CMediaType();
    return S_OK;
}

STDMETHODIMP SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
    if (!pType) return E_POINTER;
    if (!input_->isConnected()) return VFW_E_NOT_CONNECTED;
    // The caller receives its own copy, including any format block, and has to free it.
    return CopyMediaType(pType, &input_->mediaType());
}

STDMETHODIMP SampleGrabber::SetBufferSamples(BOOL BufferThem) {
    std::lock_guard<std::mutex> g(lock_);
    buffer_ = BufferThem != FALSE;
    return S_OK;
}

STDMETHODIMP SampleGrabber::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
    if (!pBufferSize) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    if (!buffer_) return E_INVALIDARG;
    if (last_.empty()) return isStopped() ? VFW_E_WRONG_STATE : E_UNEXPECTED;
    // A null pBuffer asks only for the size. Sizes are in bytes although pBuffer points to LONG,
    // and the check below is still needed because a larger sample may arrive between the two
    // calls.
    if (!pBuffer) {
        *pBufferSize = static_cast<LONG>(last_.size());
        return S_OK;
    }
    if (*pBufferSize < static_cast<LONG>(last_.size())) return E_OUTOFMEMORY;
    std::memcpy(pBuffer, last_.data(), last_.size());
    *pBufferSize = static_cast<LONG>(last_.size());
    return S_OK;
}

STDMETHODIMP SampleGrabber::GetCurrentSample(IMediaSample** ppSample) {
    if (ppSample) *ppSample = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP SampleGrabber::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
    if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    callback_ = pCallback;
    which_ = WhichMethodToCallback;
    return S_OK;
}

HRESULT SampleGrabber::transformInPlace(IMediaSample* sample) {
    com::ComPtr<ISampleGrabberCB> cb;
    LONG which;
    {
        std::lock_guard<std::mutex> g(lock_);
        // shotTaken_ is set by each sample but matters only in one-shot mode; SetOneShot() clears
        // it, which arms the next shot.
        if (oneShot_ && shotTaken_) return S_FALSE;
        shotTaken_ = true;
        if (buffer_) {
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            last_.assign(p, p + sample->GetActualDataLength());
        }
        // The callback is copied so that it can be called without lock_, which lets it call
        // methods such as GetCurrentBuffer() without deadlock.
        cb = callback_;
        which = which_;
    }
    if (cb) {
        REFERENCE_TIME a = 0, b = 0;
        // Sample times are in 100 ns units and the callback gets seconds: 5,000,000 becomes 0.5. A
        // sample without a time reports 0.
        double t = SUCCEEDED(sample->GetTime(&a, &b)) ? static_cast<double>(a) / UNITS : 0.0;
        if (which == 0) {
            cb->SampleCB(t, sample);
        } else {
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            // The pointer leads into the sample's own memory, so a callback that needs the bytes
            // later must copy them.
            cb->BufferCB(t, p, sample->GetActualDataLength());
        }
    }
    return S_OK;
}

}  // namespace kivo::dshow
