// Media samples and the memory allocator: real buffers, times, flags, and a pool that blocks when empty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/interfaces.h"
#include "dshow/mediatype.h"

namespace kivo::dshow {

class MemAllocator;

// One buffer of an allocator. When its last reference goes, it returns to the allocator's free list.
class MediaSample final : public IMediaSample2 {
  public:
    MediaSample(MemAllocator* owner, BYTE* buffer, LONG size);
    ~MediaSample();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return size_; }
    STDMETHODIMP GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    STDMETHODIMP IsSyncPoint() override { return (flags_ & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL b) override { return setFlag(AM_SAMPLE_SPLICEPOINT, b); }
    STDMETHODIMP IsPreroll() override { return (flags_ & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL b) override { return setFlag(AM_SAMPLE_PREROLL, b); }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return actual_; }
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override {
        return (flags_ & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetDiscontinuity(BOOL b) override { return setFlag(AM_SAMPLE_DATADISCONTINUITY, b); }
    STDMETHODIMP GetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override;
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // Back to a fresh state when handed out again.
    void reset();

  private:
    friend class MemAllocator;
    HRESULT setFlag(DWORD flag, BOOL on) {
        flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
        return S_OK;
    }

    MemAllocator* owner_;
    BYTE* buffer_;
    LONG size_;
    LONG actual_ = 0;
    DWORD flags_ = 0;
    REFERENCE_TIME start_ = 0, stop_ = 0;
    LONGLONG mediaStart_ = 0, mediaStop_ = 0;
    bool mediaTimeValid_ = false;
    std::unique_ptr<CMediaType> mediaType_;
    std::atomic<ULONG> refs_{0};
};

// CLSID_MemoryAllocator: a fixed pool of equal buffers, allocated at Commit and freed once decommitted
// and every sample is back.
class MemAllocator final : public com::UnknownImpl<IMemAllocator> {
  public:
    MemAllocator();

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // Blocks until a sample is free (or AM_GBF_NOWAIT); VFW_E_NOT_COMMITTED once decommitted.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // Samples handed out and not yet back.
    LONG outstanding() const;

  private:
    ~MemAllocator() override;
    friend class MediaSample;
    void sampleReturned(MediaSample* sample);
    void freeBuffersLocked();

    mutable std::mutex lock_;
    std::condition_variable freed_;
    ALLOCATOR_PROPERTIES props_{};
    bool propsSet_ = false;
    bool committed_ = false;
    bool decommitPending_ = false;
    std::vector<MediaSample*> all_;
    std::vector<MediaSample*> free_;
    std::vector<std::unique_ptr<BYTE[]>> memory_;
};

HRESULT createMemAllocator(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow
