// Reading the stream queue into samples: fill wait, seek take-over, time stamps and percent reports.
#include "TdPushOutputPin.h"

using kivo::dshow::BaseFilter;

namespace timeshift {

namespace {
// Fills media samples from the push stream queue, on the streaming thread that calls fillBuffer.
// Each call waits for the queue to fill, takes over a pending seek, reads at readPosition_, stamps
// the sample with the time since the first one and moves the position on. stopHandling puts the
// same position, start time and percent back from the filter's Stop, which is why they are atomic.
// The connection methods offer the filter's own media type and settle the sample size beforehand.
constexpr int kFillChecks = 31;
constexpr LONG kSampleBuffers = 3;
constexpr LONG kSampleBytes = 65536;
constexpr LONG kSampleAlign = 4096;
}  // namespace

TdPushOutputPin::TdPushOutputPin(BaseFilter* filter, ringio::ICAsyncIo* buffer, CMediaType* mediaType,
                                 PushPinRules rules)
    : SourceStream(filter, L"Output"), buffer_(buffer), mediaType_(mediaType), rules_(rules) {}

HRESULT TdPushOutputPin::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pmt) return E_POINTER;
    if (!filter_ || !mediaType_) return E_UNEXPECTED;
    // The filter may change the subtype under this same lock, as the push source does when its pin
    // is asked for, so the copy is never half old and half new.
    std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
    *pmt = *mediaType_;
    return S_OK;
}

HRESULT TdPushOutputPin::checkMediaType(const CMediaType* pmt) {
    if (!pmt || !mediaType_) return S_FALSE;
    if (pmt->majortype != mediaType_->majortype) return S_FALSE;
    // A subtype of GUID_NULL in the filter's type accepts whatever subtype the peer proposes.
    if (mediaType_->subtype != GUID_NULL && mediaType_->subtype != pmt->subtype) return S_FALSE;
    return S_OK;
}

HRESULT TdPushOutputPin::setMediaType(const CMediaType* pmt) {
    std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
    return SourceStream::setMediaType(pmt);
}

HRESULT TdPushOutputPin::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    if (!alloc || !props) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
    props->cBuffers = kSampleBuffers;
    props->cbBuffer = kSampleBytes;
    props->cbAlign = kSampleAlign;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant other values than those asked for. Larger buffers are fine, since
    // fillBuffer reads as much as the sample's own size, but smaller ones end the connection
    // attempt.
    if (actual.cbBuffer < props->cbBuffer) return E_FAIL;
    *props = actual;
    return S_OK;
}

HRESULT TdPushOutputPin::fillBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    LONG size = sample->GetSize();

    // The wait is bounded: with a sleep of 100 ms, 31 checks make at most about 3.1 seconds, after
    // which the read is tried even if the queue is still filling.
    for (int i = 0; i < kFillChecks && buffer_->isFilling(); ++i) {
        readPosition_ = 0;
        if (rules_.fillResetsFirstTime) firstSampleTime_ = 0;
        Sleep(rules_.fillSleepMs);
    }
    int32_t got = 0;
    for (bool again = false;; again = true) {
        // A seek waits until something was read, so the first sample after a start is the stream's start.
        if (buffer_->isSeekPending() && readPosition_.load() != 0) {
            // The flush discards what downstream still holds from the old position, so it goes out
            // before the first sample read at the new one. The pending mark is cleared last, after
            // its position was taken.
            deliverBeginFlush();
            deliverEndFlush();
            lastPercent_ = -1;
            readPosition_ = static_cast<uint64_t>(buffer_->getSeekPosition());
            buffer_->clearSeekPending();
        }
        if (buffer_->read(static_cast<int64_t>(readPosition_.load()), size, data, &got) == 0) break;
        // A seek ends a wait at the live edge: the read is made once more, where the seek leads.
        if (again || !buffer_->isSeekPending()) return S_FALSE;
    }

    // Milliseconds become 100 ns units, and a stored start of 0 means no sample yet. If the first
    // sample comes at 5000 ms, 50000000 is stored and its time is 0; one at 5040 ms gets 400000,
    // which is 40 ms. Start and stop are equal because a piece of the byte stream has no duration
    // of its own.
    int64_t now = static_cast<int64_t>(timeGetTime()) * 10000;
    REFERENCE_TIME t = 0;
    if (firstSampleTime_.load() == 0)
        firstSampleTime_ = now;
    else
        t = now - firstSampleTime_.load();
    REFERENCE_TIME start = t, stop = t;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&start, &stop);
    sample->SetActualDataLength(got);
    readPosition_ += static_cast<uint64_t>(got);

    // Reported on a change only, so a long run of samples within the same percent sends one
    // report.
    int32_t percent = buffer_->getReadPercent();
    if (percent != lastPercent_.load()) {
        lastPercent_ = percent;
        reportReadPercent(filter_, buffer_->getSettings(), percent);
    }
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// The flush frees a streaming thread that is blocked delivering downstream. Without a connected
// peer there is nothing to flush and just the counters are put back.
void TdPushOutputPin::stopHandling() {
    if (IPin* peer = connected()) {
        peer->BeginFlush();
        peer->EndFlush();
    }
    if (rules_.stopResetsPosition) readPosition_ = 0;
    firstSampleTime_ = 0;
    buffer_->resetProgress();
    lastPercent_ = -1;
}

}  // namespace timeshift
