// The pull output pin of lagfilter3 and lagfeedpull: hands out IAsyncReader over the time-shift buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "ICAsyncIo.h"
#include "TdCommon.h"

namespace timeshift {

class TdOutPin;

// The reader the downstream splitter pulls through; its IUnknown is the pin's.
class KivoAsyncRead : public IAsyncReader {
  public:
    KivoAsyncRead(TdOutPin* pin, ringio2::ICAsyncIo* buffer, kivo::dshow::BaseFilter* filter)
        : pin_(pin), buffer_(buffer), filter_(filter) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    void resetPercent() { lastPercent_ = -1; }

  private:
    void reportPosition(int64_t position);

    TdOutPin* pin_;
    ringio2::ICAsyncIo* buffer_;
    kivo::dshow::BaseFilter* filter_;
    std::atomic<int32_t> lastPercent_{-1};
    int64_t base_ = 0;  // changed by the reading thread only

    // Requests queued by Request and completed by WaitForNext.
    std::mutex queueLock_;
    std::condition_variable queued_;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> requests_;
    bool flushing_ = false;
};

class TdOutPin : public kivo::dshow::BasePin {
  public:
    // loadType: the filter's type, recomputed from the encoder settings each time it is asked for.
    TdOutPin(kivo::dshow::BaseFilter* filter, ringio2::ICAsyncIo* buffer, CMediaType* loadType);
    ~TdOutPin() override;

    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    HRESULT queryPinInterface(REFIID riid, void** ppv) override;
    HRESULT checkConnect(IPin* pin) override;
    HRESULT completeConnect(IPin* receivePin) override;
    HRESULT breakConnect() override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT checkMediaType(const CMediaType* pmt) override;

    KivoAsyncRead& reader() { return reader_; }

  private:
    void refreshLoadType();

    ringio2::ICAsyncIo* buffer_;
    CMediaType* loadType_;
    std::atomic<bool> queried_{false};
    KivoAsyncRead reader_;
};

// The pull filters' IFileSourceFilter: an existing file is opened for play back, never re-created;
// a name that does not exist becomes a 300 MiB time-shift ring.
HRESULT loadFileSource(ringio2::ICAsyncIo* buffer, LPCOLESTR fileName);
HRESULT currentFileSource(ringio2::ICAsyncIo* buffer, LPOLESTR* fileName, AM_MEDIA_TYPE* pmt);

// The pull filters' graph control and time range (the 0x123456 marker asks for the write time).
HRESULT pullTimeRange(ringio2::ICAsyncIo* buffer, REFERENCE_TIME* first, REFERENCE_TIME* last);
HRESULT pullPauseGraph(IBaseFilter* filter, int doPause);
HRESULT pullJumpToLive(IBaseFilter* filter, ringio2::ICAsyncIo* buffer, int doIt);
HRESULT pullWaitWhileAtLiveEdge(IBaseFilter* filter, ringio2::ICAsyncIo* buffer, int timeoutMs);

}  // namespace timeshift
