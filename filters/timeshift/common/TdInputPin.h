// The time-shift input pin: accepts an MPEG stream and writes every sample into the filter's buffer.
#pragma once

#include <atomic>

#include "TdCommon.h"
#include "win/error.h"

namespace timeshift {

// Above this allocator buffer size the write chunk is not taken from the allocator.
inline constexpr LONG kLargeAllocatorBuffer = 0x100000;

// Buffer is ringio::ICAsyncIo or ringio2::ICAsyncIo; largeChunk is what an allocator of more
// than 1 MiB per buffer sets as the write chunk (-1 for the push buffer, 65536 for the pull one).
// The pin of a sink (a filter without an output) reports the end of its stream to the graph, as
// any renderer does: else a graph whose stream ends never completes.
template <class Buffer>
class TdInputPin : public kivo::dshow::BaseInputPin {
  public:
    TdInputPin(kivo::dshow::BaseFilter* filter, Buffer* buffer, int32_t largeChunk, bool endsTheGraph = false)
        : BaseInputPin(filter, L"Input"),
          buffer_(buffer),
          largeChunk_(largeChunk),
          endsTheGraph_(endsTheGraph) {}

    HRESULT checkMediaType(const CMediaType* pmt) override {
        std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
        if (!pmt || pmt->majortype != MEDIATYPE_Stream) return S_FALSE;
        const GUID& sub = pmt->subtype;
        if (sub == GUID_NULL || sub == MEDIASUBTYPE_MPEG1System || sub == MEDIASUBTYPE_MPEG2_TRANSPORT ||
            sub == MEDIASUBTYPE_MPEG2_PROGRAM)
            return S_OK;
        return S_FALSE;
    }

    HRESULT breakConnect() override {
        if (mt_.majortype == GUID_NULL) return E_FAIL;
        mt_.majortype = GUID_NULL;
        mt_.subtype = GUID_NULL;
        return BaseInputPin::breakConnect();
    }

    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
        BaseInputPin::NotifyAllocator(allocator, readOnly);
        ALLOCATOR_PROPERTIES props{};
        if (allocator && SUCCEEDED(allocator->GetProperties(&props)) && buffer_)
            buffer_->setWriteChunkSize(props.cbBuffer > kLargeAllocatorBuffer ? largeChunk_ : props.cbBuffer);
        return S_OK;
    }

    HRESULT receive(IMediaSample* sample) override {
        if (!buffer_) return E_FAIL;
        BYTE* data = nullptr;
        HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr)) return hr;
        int32_t written = 0;
        SetLastError(ERROR_SUCCESS);
        const auto result =
            static_cast<HRESULT>(buffer_->write(sample->GetActualDataLength(), data, &written));
        // A full disk ends the stream with an error the graph's owner hears of, as a file writer's does.
        if (result != S_OK && GetLastError() == ERROR_DISK_FULL && !diskFullSaid_.exchange(true))
            filter_->notifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0);
        return result;
    }

    HRESULT active() override {
        diskFullSaid_ = false;
        return BaseInputPin::active();
    }

    HRESULT onEndOfStream() override {
        if (endsTheGraph_) filter_->notifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // Flushes the pin upstream of this one (Stop of the filters with an input), with a pause between.
    void flushUpstream(DWORD pauseMs) {
        IPin* peer = connected();
        if (!peer) return;
        peer->BeginFlush();
        if (pauseMs) Sleep(pauseMs);
        peer->EndFlush();
    }

  private:
    Buffer* buffer_;
    int32_t largeChunk_;
    bool endsTheGraph_;
    std::atomic<bool> diskFullSaid_{false};
};

}  // namespace timeshift
