// Media samples and the memory allocator.
#include "dshow/base/allocator.h"

#include <algorithm>
#include <cstring>

namespace kivo::dshow {

// Provides a fixed pool of reusable media samples whose buffers belong to the allocator.
// SetProperties has to come first, then Commit creates the buffers, and GetBuffer hands them out
// until Decommit. A sample whose count drops to zero is not deleted but goes back through
// sampleReturned, which wakes threads waiting in GetBuffer. Each outstanding sample holds a
// reference on the allocator, so the pool outlives its last user. The lists and state flags are
// guarded by lock_, while a sample's own fields have no lock and rely on its current holder.
MediaSample::MediaSample(MemAllocator* owner, BYTE* buffer, LONG size)
    : owner_(owner), buffer_(buffer), size_(size) {}
MediaSample::~MediaSample() = default;

STDMETHODIMP MediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaSample::AddRef() {
    return ++refs_;
}

STDMETHODIMP_(ULONG) MediaSample::Release() {
    ULONG n = --refs_;
    // This can free the pool and delete this sample, so no member may be touched afterwards; the
    // result comes from the local n.
    if (n == 0) owner_->sampleReturned(this);
    return n;
}

// Clears what the previous user left, so that a recycled sample does not show old times, flags or
// a type change.
void MediaSample::reset() {
    actual_ = 0;
    flags_ = 0;
    start_ = stop_ = 0;
    mediaStart_ = mediaStop_ = 0;
    mediaTimeValid_ = false;
    mediaType_.reset();
}

STDMETHODIMP MediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = buffer_;
    return S_OK;
}

STDMETHODIMP MediaSample::GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
    if (!pStart || !pEnd) return E_POINTER;
    if (!(flags_ & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pStart = start_;
    if (flags_ & AM_SAMPLE_STOPVALID) {
        *pEnd = stop_;
        return S_OK;
    }
    *pEnd = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP MediaSample::SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
    // Without a start a stop time means nothing, so both bits are cleared and pEnd is not looked
    // at.
    if (!pStart) {
        flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    start_ = *pStart;
    flags_ |= AM_SAMPLE_TIMEVALID;
    if (pEnd) {
        stop_ = *pEnd;
        flags_ |= AM_SAMPLE_STOPVALID;
    } else {
        flags_ &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

STDMETHODIMP MediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

STDMETHODIMP MediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE means that the type has not changed since the sample before; otherwise the caller
    // receives a copy that it must free.
    if (!mediaType_) return S_FALSE;
    *ppMediaType = CreateMediaType(mediaType_.get());
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (!pMediaType) {
        mediaType_.reset();
        flags_ &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    // The new object is built before the old one is destroyed, so the argument may be the sample's
    // own type, as handed out by GetProperties.
    mediaType_ = std::make_unique<CMediaType>(*pMediaType);
    flags_ |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP MediaSample::GetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) {
    if (!pStart || !pEnd) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *pStart = mediaStart_;
    *pEnd = mediaStop_;
    return S_OK;
}

STDMETHODIMP MediaSample::SetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) {
    if (!pStart || !pEnd) {
        mediaTimeValid_ = false;
        return S_OK;
    }
    mediaStart_ = *pStart;
    mediaStop_ = *pEnd;
    mediaTimeValid_ = true;
    return S_OK;
}

STDMETHODIMP MediaSample::GetProperties(DWORD cb, BYTE* pb) {
    if (!pb) return E_POINTER;
    AM_SAMPLE2_PROPERTIES p{};
    // A shorter buffer gets the leading part of the record, and cbData tells the caller how much
    // was filled in.
    p.cbData = std::min<DWORD>(cb, sizeof(p));
    p.dwSampleFlags = flags_ & ~(AM_SAMPLE_TYPECHANGED);
    if (mediaType_) p.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    p.lActual = actual_;
    p.tStart = start_;
    p.tStop = stop_;
    p.dwStreamId = AM_STREAM_MEDIA;
    // Lends the sample's own type without copying it, so the caller must not free it or use it
    // after the sample is released.
    p.pMediaType = mediaType_.get();
    p.pbBuffer = buffer_;
    p.cbBuffer = size_;
    std::memcpy(pb, &p, p.cbData);
    return S_OK;
}

STDMETHODIMP MediaSample::SetProperties(DWORD cb, const BYTE* pb) {
    if (!pb) return E_POINTER;
    AM_SAMPLE2_PROPERTIES p{};
    // Everything before pbBuffer must be present. The buffer address and size may be left out, and
    // are ignored when given, because the allocator owns them.
    if (cb < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
    std::memcpy(&p, pb, std::min<DWORD>(cb, sizeof(p)));
    // Checked before any field is stored, so a length that does not fit leaves the sample
    // unchanged.
    if (p.lActual < 0 || p.lActual > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = p.lActual;
    flags_ = p.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED;
    start_ = p.tStart;
    stop_ = p.tStop;
    if (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) SetMediaType(p.pMediaType);
    return S_OK;
}

MemAllocator::MemAllocator() = default;
MemAllocator::~MemAllocator() {
    std::lock_guard<std::mutex> g(lock_);
    // Outstanding samples hold references on the allocator, so by the time this runs through the
    // last Release they have all come back.
    for (MediaSample* s : all_) delete s;
}

STDMETHODIMP MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    // After a Decommit some samples may still be in use, with buffers of the old size.
    if (all_.size() != free_.size()) return VFW_E_BUFFERS_OUTSTANDING;
    LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    // A power of two shares no bits with itself minus one: 16 & 15 is 0 and passes, while 12 & 11
    // is 8 and is refused.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    props_.cBuffers = std::max<LONG>(pRequest->cBuffers, 1);
    props_.cbPrefix = pRequest->cbPrefix;
    props_.cbAlign = align;
    // The buffer plus prefix is rounded up to the alignment, as the documented allocator does.
    LONG total = pRequest->cbBuffer + pRequest->cbPrefix;
    // With 1000 bytes, a prefix of 4 and an alignment of 16, 1004 is rounded up to 1008, and
    // taking the prefix off again leaves cbBuffer at 1004.
    total = (total + align - 1) / align * align;
    props_.cbBuffer = total - pRequest->cbPrefix;
    propsSet_ = true;
    *pActual = props_;
    return S_OK;
}

STDMETHODIMP MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *pProps = props_;
    return S_OK;
}

STDMETHODIMP MemAllocator::Commit() {
    std::lock_guard<std::mutex> g(lock_);
    if (!propsSet_) return VFW_E_SIZENOTSET;
    // Cancels a Decommit that is still waiting for samples. The pool then still exists, so all_ is
    // not empty and the old buffers go back into service.
    decommitPending_ = false;
    if (committed_) return S_OK;
    if (all_.empty()) {
        for (LONG i = 0; i < props_.cBuffers; ++i) {
            // The extra cbAlign bytes leave room for moving the start up to the next boundary,
            // which takes at most cbAlign - 1.
            size_t bytes = static_cast<size_t>(props_.cbPrefix) + props_.cbBuffer + props_.cbAlign;
            std::unique_ptr<BYTE[]> mem(new (std::nothrow) BYTE[bytes]);
            if (!mem) {
                freeBuffersLocked();
                return E_OUTOFMEMORY;
            }
            auto base = reinterpret_cast<uintptr_t>(mem.get()) + props_.cbPrefix;
            // It is the address after the prefix that gets aligned, so the prefix always fits
            // between the start of the block and the sample's buffer.
            base = (base + props_.cbAlign - 1) / props_.cbAlign * props_.cbAlign;
            auto* sample = new MediaSample(this, reinterpret_cast<BYTE*>(base), props_.cbBuffer);
            all_.push_back(sample);
            free_.push_back(sample);
            memory_.push_back(std::move(mem));
        }
    }
    committed_ = true;
    return S_OK;
}

STDMETHODIMP MemAllocator::Decommit() {
    std::lock_guard<std::mutex> g(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    if (free_.size() == all_.size())
        freeBuffersLocked();
    else
        decommitPending_ = true;
    // Threads blocked in GetBuffer must wake to see that committed_ is false and return
    // VFW_E_NOT_COMMITTED, or they could wait forever.
    freed_.notify_all();
    return S_OK;
}

// Needs lock_ held and every sample back in free_, since it destroys them together with their
// memory.
void MemAllocator::freeBuffersLocked() {
    for (MediaSample* s : all_) delete s;
    all_.clear();
    free_.clear();
    memory_.clear();
    decommitPending_ = false;
}

STDMETHODIMP MemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                                     DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    MediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> g(lock_);
        // Both conditions are tested again after every wake-up, because another thread may have
        // taken the sample or Decommit may have run.
        for (;;) {
            if (!committed_) return VFW_E_NOT_COMMITTED;
            if (!free_.empty()) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            freed_.wait(g);
        }
        sample = free_.back();
        free_.pop_back();
    }
    AddRef();  // an outstanding sample keeps its allocator
    sample->reset();
    // The caller's reference is set directly, as the count stood at zero while the sample lay in
    // the pool.
    sample->refs_ = 1;
    if (pStart) sample->SetTime(pStart, pEnd);
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP MemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer) return E_POINTER;
    return S_OK;  // samples come back by their own Release
}

void MemAllocator::sampleReturned(MediaSample* sample) {
    {
        std::lock_guard<std::mutex> g(lock_);
        sample->mediaType_.reset();
        free_.push_back(sample);
        if (decommitPending_ && free_.size() == all_.size()) freeBuffersLocked();
        freed_.notify_all();
    }
    // Gives back the reference taken in GetBuffer. It comes after the lock is released because it
    // may destroy the allocator, whose destructor locks the same mutex.
    Release();
}

LONG MemAllocator::outstanding() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<LONG>(all_.size() - free_.size());
}

HRESULT createMemAllocator(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<MemAllocator>(outer, riid, ppv);
}

}  // namespace kivo::dshow
