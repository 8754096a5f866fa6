// The pull output pin and its reader: aligned reads from the ring with re-basing, position reports,
// queued requests, and the pull filters' file source and graph control.
#include "TdOutPin.h"

#include <cstring>

#include "GenFile.h"
#include "IKivoProp.h"
#include "com/runtime.h"
#include "win/files.h"
#include "win/strings.h"

using kivo::com::ComPtr;
using kivo::dshow::BaseFilter;

namespace timeshift {

namespace {
// Lets a splitter pull the stream out of the ring buffer through IAsyncReader. The pin connects
// only to a receiver that has asked for that interface, and takes its media type from the current
// record format. Parse reads go through SyncRead, to the file in playback mode and to a generated
// stream otherwise; streaming reads go through SyncReadAligned, directly or by way of the request
// queue, and are shifted by base_ to offsets in the buffer. The functions at the end open files,
// report times and move the graph, working on the same buffer as the reader.
constexpr LONG kReaderBuffers = 4;
constexpr LONG kReaderBytes = 65536;
constexpr LONG kReaderAlign = 4096;
constexpr int32_t kPlaybackMode = 3;
constexpr int32_t kLoadRingMB = 300;
constexpr REFERENCE_TIME kWriteTimeMarker = 0x123456;
}  // namespace

// ---- KivoAsyncRead ----

STDMETHODIMP KivoAsyncRead::QueryInterface(REFIID riid, void** ppv) {
    // The reader is a member of the pin and has no identity or count of its own: a reference to it
    // keeps the pin alive.
    return pin_->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) KivoAsyncRead::AddRef() {
    return pin_->AddRef();
}
STDMETHODIMP_(ULONG) KivoAsyncRead::Release() {
    return pin_->Release();
}

STDMETHODIMP KivoAsyncRead::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                             IMemAllocator** actual) {
    if (!props || !actual) return E_POINTER;
    *actual = nullptr;
    ALLOCATOR_PROPERTIES agreed{};
    if (preferred) {
        props->cBuffers = kReaderBuffers;
        props->cbBuffer = kReaderBytes;
        props->cbAlign = kReaderAlign;
        if (SUCCEEDED(preferred->SetProperties(props, &agreed))) {
            // The buffer is told the size the allocator agreed to, which may differ from the 65536
            // asked for.
            buffer_->setSampleSize(agreed.cbBuffer);
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }
    ComPtr<IMemAllocator> own;
    HRESULT hr =
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &own);
    if (FAILED(hr)) return hr;
    // Without a preferred allocator, the caller's own count and size stand and just the alignment
    // is forced. After a refused one, props already holds the reader's values of 4 buffers of
    // 65536 bytes.
    props->cbAlign = kReaderAlign;
    hr = own->SetProperties(props, &agreed);
    if (FAILED(hr)) return hr;
    buffer_->setSampleSize(agreed.cbBuffer);
    *actual = own.detach();
    return S_OK;
}

// Requests are really queued and WaitForNext completes them, so a caller on the asynchronous path
// never gets a null sample with success.
STDMETHODIMP KivoAsyncRead::Request(IMediaSample* sample, DWORD_PTR user) {
    if (!sample) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> g(queueLock_);
    if (flushing_) return VFW_E_WRONG_STATE;
    // No reference is taken on the sample: the caller must keep its own until WaitForNext hands
    // the sample back.
    requests_.emplace_back(sample, user);
    queued_.notify_one();
    return S_OK;
}

STDMETHODIMP KivoAsyncRead::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) {
    if (!sample || !user) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    std::pair<IMediaSample*, DWORD_PTR> request;
    {
        std::unique_lock<std::mutex> g(queueLock_);
        auto ready = [this] { return flushing_ || !requests_.empty(); };
        if (timeoutMs == INFINITE)
            queued_.wait(g, ready);
        else if (!queued_.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
            return VFW_E_TIMEOUT;
        // Reached with an empty queue only when a flush ended the wait; the null sample tells the
        // caller that nothing is left to collect.
        if (requests_.empty()) return VFW_E_WRONG_STATE;
        request = requests_.front();
        requests_.pop_front();
        if (flushing_) {
            // Handed back unread so that the caller can release it.
            *sample = request.first;
            *user = request.second;
            return VFW_E_WRONG_STATE;
        }
    }
    *sample = request.first;
    *user = request.second;
    // The read runs after the queue lock is released, since it may block in the buffer and Request
    // and BeginFlush must still get through.
    return SyncReadAligned(request.first);
}

STDMETHODIMP KivoAsyncRead::SyncReadAligned(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    LONG size = sample->GetSize();
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timeResult = sample->GetTime(&start, &stop);
    bool discontinuity = sample->IsDiscontinuity() == S_OK;

    // Sample times carry byte positions multiplied by 10000000: a start of 655360000000 means byte
    // 65536.
    int64_t position = start / 10000000;
    bool playback = buffer_->getMode() == kPlaybackMode;
    // Gives the encoder a moment before the first block of a live stream is asked for.
    if (position == 0 && !playback) Sleep(200);
    if (buffer_->isFreshlyOpened()) {
        // The first read after an open lands at offset 0 of the buffer, whatever position the
        // splitter has reached; later reads keep the same shift.
        base_ = position;
        buffer_->clearFreshlyOpened();
    }
    if (discontinuity) {
        int64_t block = buffer_->getBlockSize();
        // Rounds the read down to a block start: with blocks of 65536, position 200000 gives a
        // base of 3392 and reads at 196608.
        if (playback)
            base_ = block > 0 ? position % block : 0;
        else
            base_ = position - static_cast<int64_t>(buffer_->getSeekBlock()) * block;
        // No real percentage equals -1, so the next position is reported even if its percentage is
        // the same as before the seek.
        lastPercent_ = -1;
    }
    position -= base_;
    if (buffer_->read(position, size, data) != 0) {
        sample->SetActualDataLength(0);
        // The engine stops the graph on this event; the splitter must not parse the stale bytes.
        filter_->notifyEvent(EC_USERABORT, timeResult, 0);
        return E_FAIL;
    }
    sample->SetActualDataLength(size);
    reportPosition(position);
    return S_OK;
}

void KivoAsyncRead::reportPosition(int64_t position) {
    IKivoProp* settings = buffer_->getSettings();
    int32_t percent = 0;
    if (buffer_->getMode() == kPlaybackMode) {
        int64_t total = 0, available = 0;
        buffer_->getLength(&total, &available);
        percent = total > 0 ? static_cast<int32_t>(position * 100 / total) : 0;
        REFERENCE_TIME first = 0, last = 0;
        buffer_->getTimeRange(&first, &last);
        int64_t firstMs = first / 10000, lastMs = last / 10000;
        // The time is interpolated from the whole percentage, so it moves in steps of a hundredth
        // of the range: 25 percent of a recording from 0 to 3600000 ms gives 900000 ms. It is sent
        // on each read, the percentage only when it changes.
        int64_t timeMs = (lastMs - firstMs) * percent / 100 + firstMs;
        if (settings) settings->setTimeShiftPosition(-1, -1, static_cast<int>(timeMs));
    } else {
        percent = buffer_->getReadPercent();
    }
    if (percent != lastPercent_.load()) {
        lastPercent_ = percent;
        reportReadPercent(filter_, settings, percent);
    }
}

STDMETHODIMP KivoAsyncRead::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (!buffer && length > 0) return E_POINTER;
    if (length < 0 || position < 0) return E_INVALIDARG;
    if (buffer_->getMode() == kPlaybackMode)
        return buffer_->readFromFile(position, length, buffer) == 0 ? S_OK : S_FALSE;
    IKivoProp* settings = buffer_->getSettings();
    // Without settings or a status there is no format to generate; S_FALSE then means that the
    // caller's buffer was left unwritten.
    if (!settings) return S_FALSE;
    EncoderChipStatus* status = settings->getEncoderChipStatus();
    if (!status) return S_FALSE;
    // The encoder may not have written anything yet: the parse reads get a stream of the current format.
    GenFile gen(*status);
    gen.fill(position, buffer, length);
    return S_OK;
}

STDMETHODIMP KivoAsyncRead::Length(LONGLONG* total, LONGLONG* available) {
    if (!total || !available) return E_POINTER;
    int64_t t = 0, a = 0;
    bool ok = buffer_->getLength(&t, &a);
    *total = t;
    *available = a;
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP KivoAsyncRead::BeginFlush() {
    std::lock_guard<std::mutex> g(queueLock_);
    // Wakes waiters and makes Request refuse new samples. A read already under way in the buffer
    // is not interrupted by this.
    flushing_ = true;
    queued_.notify_all();
    return S_OK;
}

STDMETHODIMP KivoAsyncRead::EndFlush() {
    std::lock_guard<std::mutex> g(queueLock_);
    // Requests still queued stay there and would be read as normal ones later, so the caller
    // should collect them between BeginFlush and EndFlush.
    flushing_ = false;
    return S_OK;
}

// ---- TdOutPin ----

TdOutPin::TdOutPin(BaseFilter* filter, ringio2::ICAsyncIo* buffer, CMediaType* loadType)
    : BasePin(filter, L"Output", PINDIR_OUTPUT),
      buffer_(buffer),
      loadType_(loadType),
      reader_(this, buffer, filter) {
    logText("TdOutPin created");
}

TdOutPin::~TdOutPin() {
    logText("TdOutPin destroyed");
}

HRESULT TdOutPin::queryPinInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAsyncReader) {
        // Noted for completeConnect, which takes this query as the sign that the receiver can
        // pull.
        queried_ = true;
        reader_.AddRef();
        *ppv = static_cast<IAsyncReader*>(&reader_);
        return S_OK;
    }
    return BasePin::queryPinInterface(riid, ppv);
}

HRESULT TdOutPin::checkConnect(IPin* pin) {
    // Cleared at the start of each attempt, or a query made by an earlier receiver would let the
    // next one pass.
    queried_ = false;
    return BasePin::checkConnect(pin);
}

HRESULT TdOutPin::completeConnect(IPin* receivePin) {
    if (!queried_) return E_FAIL;
    return BasePin::completeConnect(receivePin);
}

HRESULT TdOutPin::breakConnect() {
    mt_.majortype = GUID_NULL;
    return BasePin::breakConnect();
}

void TdOutPin::refreshLoadType() {
    IKivoProp* settings = buffer_->getSettings();
    if (!settings) return;
    loadType_->majortype = MEDIATYPE_Stream;
    // The type is shared through a pointer and rewritten here, so callers hold the filter lock.
    // Without a settings object it keeps its former value.
    loadType_->subtype = subtypeForFormat(recordFormatOf(settings), true);
}

HRESULT TdOutPin::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pmt) return E_POINTER;
    if (!filter_ || !loadType_) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
    refreshLoadType();
    *pmt = *loadType_;
    return S_OK;
}

HRESULT TdOutPin::checkMediaType(const CMediaType* pmt) {
    if (!pmt || !loadType_) return S_FALSE;
    std::lock_guard<std::recursive_mutex> g(filter_->filterLock());
    refreshLoadType();
    if (pmt->majortype != loadType_->majortype) return S_FALSE;
    // An unset subtype accepts any stream subtype; it can remain only while there are no settings
    // to refresh it from.
    if (loadType_->subtype != GUID_NULL && loadType_->subtype != pmt->subtype) return S_FALSE;
    return S_OK;
}

// ---- file source, time range and graph control ----

HRESULT loadFileSource(ringio2::ICAsyncIo* buffer, LPCOLESTR fileName) {
    if (!fileName) return E_POINTER;
    std::wstring wide(fileName);
    std::string name = kivo::win::toUtf8(wide);
    // A name that does not convert both ways would name another file.
    if (wide.empty() || kivo::win::toWide(name) != wide) return E_INVALIDARG;
    bool exists = GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists && (GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) return E_INVALIDARG;
    // An existing file is opened with -1, a name that does not exist yet with the ring size.
    // Failure shows in isOpened() alone.
    buffer->open(name.c_str(), exists ? -1 : kLoadRingMB);
    return buffer->isOpened() ? S_OK : E_FAIL;
}

HRESULT currentFileSource(ringio2::ICAsyncIo* buffer, LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) {
    (void)pmt;
    if (!fileName) return E_POINTER;
    std::wstring wide = kivo::win::toWide(buffer->getFileName());
    if (wide.size() > 1024) wide.resize(1024);
    // One character more for the terminator. The caller owns the block and frees it with
    // CoTaskMemFree.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    *fileName = out;
    return S_OK;
}

HRESULT pullTimeRange(ringio2::ICAsyncIo* buffer, REFERENCE_TIME* first, REFERENCE_TIME* last) {
    if (!first || !last) return E_POINTER;
    // *last is an input too, so callers must set it before the call: the marker value asks for
    // write progress in place of the time range. The answer is converted from milliseconds to 100
    // ns units, 1500 becoming 15000000.
    if (*last == kWriteTimeMarker) {
        int32_t ms = 0;
        bool ok = buffer->waitForWriteProgress(&ms);
        *first = 0;
        *last = static_cast<REFERENCE_TIME>(ms) * 10000;
        return ok ? S_OK : S_FALSE;
    }
    buffer->getTimeRange(first, last);
    return S_OK;
}

HRESULT pullPauseGraph(IBaseFilter* filter, int doPause) {
    ComPtr<IFilterGraph> graph = graphOf(filter);
    if (graph && doPause == 1) pauseGraph(graph.get());
    return S_OK;
}

HRESULT pullJumpToLive(IBaseFilter* filter, ringio2::ICAsyncIo* buffer, int doIt) {
    ComPtr<IFilterGraph> graph = graphOf(filter);
    if (!graph || doIt != 1) return S_OK;
    REFERENCE_TIME first = 0, last = 0;
    buffer->getTimeRange(&first, &last);
    // The splitter's next discontinuity read lands on the buffer's seek block: without moving it,
    // the jump would land where the last seek went, not at live.
    buffer->seekToTime(last);
    seekGraph(graph.get(), last);
    // Gives the buffer up to 2000 ms to collect data before the graph runs; the result is ignored,
    // so the graph is started even if the wait ran out.
    buffer->waitForBufferedBlocks(1, 2000);
    runGraph(graph.get());
    return S_OK;
}

HRESULT pullWaitWhileAtLiveEdge(IBaseFilter* filter, ringio2::ICAsyncIo* buffer, int timeoutMs) {
    ComPtr<IFilterGraph> graph = graphOf(filter);
    if (!graph || !buffer->isAtLiveEdge()) return S_OK;
    // Pausing keeps the reader from using up what arrives during the wait. The graph runs again
    // afterwards whether blocks came or the time ran out.
    pauseGraph(graph.get());
    buffer->waitForBufferedBlocks(0, timeoutMs);
    runGraph(graph.get());
    return S_OK;
}

}  // namespace timeshift
