// The push output pin of lagfeedpush and lagfilter5: reads the stream queue on its own thread.
#pragma once

#include <atomic>

#include "ICAsyncIoPush.h"
#include "TdCommon.h"
#include "dshow/base/source.h"

namespace timeshift {

// How the two push filters' pins differ.
struct PushPinRules {
    DWORD fillSleepMs;         // sleep per check while the buffer is filling (31 checks at most)
    bool fillResetsFirstTime;  // the first-sample time restarts while filling
    bool stopResetsPosition;   // Stop rewinds to position 0 (else reading goes on where it stopped)
};

class TdPushOutputPin : public kivo::dshow::SourceStream {
  public:
    // mediaType: the filter's type, which the pin offers and checks against.
    TdPushOutputPin(kivo::dshow::BaseFilter* filter, ringio::ICAsyncIo* buffer, CMediaType* mediaType,
                    PushPinRules rules);

    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT setMediaType(const CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT fillBuffer(IMediaSample* sample) override;

    // The filter's Stop: flush downstream, rewind (when the rules say so), reset the progress.
    void stopHandling();

    uint64_t readPosition() const { return readPosition_.load(); }

  private:
    ringio::ICAsyncIo* buffer_;
    CMediaType* mediaType_;
    PushPinRules rules_;
    std::atomic<int32_t> lastPercent_{-1};
    std::atomic<uint64_t> readPosition_{0};
    std::atomic<int64_t> firstSampleTime_{0};
};

}  // namespace timeshift
