// Paced source, capturing sinks, graph helpers and module registration of the time-shift tests.
#include "TimeShiftTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "RingTestSupport.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"

namespace tstest {

using kivo::dshow::BaseFilter;

// Feeds a byte stream into a filter graph in real time and records what comes out. StreamSourcePin
// pushes the data; CaptureSinkPin receives samples and PullCapturePin reads blocks on its own
// thread, both appending to a Capture under its lock. Their gates hold the streaming threads while
// the filter is paused. PullSeeking turns the graph's time seeks into byte positions through the
// pull pin. A module is registered here before createFilter can make its classes; a failed load or
// registration throws.
void* loadAndRegister(const std::string& module) {
    const std::string path = kivo::test::binDir() + "/lib" + module + ".so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error("cannot load " + path);
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    if (!reg || FAILED(reg())) throw std::runtime_error("cannot register " + path);
    return lib;
}

StreamSourcePin::StreamSourcePin(BaseFilter* f, std::vector<uint8_t> data, double bytesPerSecond,
                                 const GUID& subtype)
    : SourceStream(f, L"Out"), data_(std::move(data)), rate_(bytesPerSecond), subtype_(subtype) {}

HRESULT StreamSourcePin::checkMediaType(const CMediaType* pmt) {
    return pmt->majortype == MEDIATYPE_Stream && pmt->subtype == subtype_ ? S_OK : S_FALSE;
}

HRESULT StreamSourcePin::getMediaType(int position, CMediaType* pmt) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    pmt->majortype = MEDIATYPE_Stream;
    pmt->subtype = subtype_;
    return S_OK;
}

HRESULT StreamSourcePin::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    props->cBuffers = 4;
    props->cbBuffer = 65536;
    props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
}

// The sample that starts at byte `at` is due at * 1000 / rate_ milliseconds after the first: at
// 500000 bytes a second, the one at byte 65536 leaves after 131 ms. The signed difference keeps
// the wait right when the tick counter wraps. S_FALSE reports the end of the data.
HRESULT StreamSourcePin::fillBuffer(IMediaSample* sample) {
    size_t at = offset_.load();
    if (at >= data_.size()) return S_FALSE;
    if (at == 0) startTick_ = timeGetTime();
    // Pace: the sample leaves when the stream's clock reaches its first byte.
    DWORD due = startTick_ + static_cast<DWORD>(static_cast<double>(at) * 1000.0 / rate_);
    while (static_cast<int32_t>(due - timeGetTime()) > 0) Sleep(5);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    size_t n = std::min<size_t>(static_cast<size_t>(sample->GetSize()), data_.size() - at);
    std::memcpy(p, data_.data() + at, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    offset_ = at + n;
    return S_OK;
}

StreamSource::StreamSource(std::vector<uint8_t> data, double bytesPerSecond, const GUID& subtype)
    : BaseFilter(GUID_NULL), pin_(this, std::move(data), bytesPerSecond, subtype) {}

HRESULT CaptureSinkPin::receive(IMediaSample* s) {
    gate.wait([this] { return filter_->state() == State_Paused && !isFlushing(); });
    // A flush or a stop took the held sample back.
    if (isFlushing() || filter_->isStopped()) return S_OK;
    // Sleeps before taking the lock, so a slow consumer does not block a test that calls size() or
    // flushes().
    if (int ms = capture_->delayMs.load()) Sleep(static_cast<DWORD>(ms));
    BYTE* p = nullptr;
    s->GetPointer(&p);
    REFERENCE_TIME a = -1, b = -1;
    s->GetTime(&a, &b);
    std::lock_guard<std::mutex> g(capture_->lock);
    capture_->bytes.insert(capture_->bytes.end(), p, p + s->GetActualDataLength());
    capture_->times.push_back(a);
    return S_OK;
}

HRESULT CaptureSinkPin::onBeginFlush() {
    {
        std::lock_guard<std::mutex> g(capture_->lock);
        // The entry is the index where later bytes begin: with 131072 bytes kept before the flush
        // it is 131072.
        capture_->flushAt.push_back(capture_->bytes.size());
    }
    gate.release();
    return S_OK;
}

HRESULT PullCapturePin::checkConnect(IPin* pin) {
    HRESULT hr = BasePin::checkConnect(pin);
    if (FAILED(hr)) return hr;
    reader_.reset();
    return pin->QueryInterface(IID_IAsyncReader, &reader_);
}

HRESULT PullCapturePin::breakConnect() {
    reader_.reset();
    // Without this, active() would keep the old connection's allocator instead of asking the next
    // reader for one.
    allocator_.reset();
    return S_OK;
}

HRESULT PullCapturePin::active() {
    if (!reader_) return S_OK;
    if (!allocator_) {
        ALLOCATOR_PROPERTIES props{4, 65536, 1, 0};
        HRESULT hr = reader_->RequestAllocator(nullptr, &props, &allocator_);
        if (FAILED(hr)) return hr;
    }
    allocator_->Commit();
    stop_ = false;
    thread_ = std::thread([this] { threadMain(); });
    return S_OK;
}

// The order matters: stop_ is set first so the woken thread sees it, the gate frees a paused
// thread, and Decommit frees one waiting for a buffer. Only then can the join finish. The
// destructor calls this too, hence the joinable check.
HRESULT PullCapturePin::inactive() {
    stop_ = true;
    gate.release();
    if (allocator_) allocator_->Decommit();
    if (thread_.joinable()) thread_.join();
    return S_OK;
}

void PullCapturePin::seekTo(LONGLONG bytePosition) {
    position_ = bytePosition;
    discontinuity_ = true;
    gate.release();
}

// Scales the bytes captured by t over the decode time read. With 4000000 bytes for 10 s, a seek to
// 5 s gives 2000000, rounded down to the 4096-byte boundary 1998848. With no decode time yet the
// estimate is 0.
void PullCapturePin::seekToTime(REFERENCE_TIME t) {
    LONGLONG estimate = 0;
    {
        std::lock_guard<std::mutex> g(timeLock_);
        pendingStart_ = t;
        // A splitter asks for the byte its stream's rate gives; the time-shift reader maps it.
        const REFERENCE_TIME read =
            lastDts_ >= 0 && segmentDts_ >= 0 ? (lastDts_ - segmentDts_) * 1000 / 9 : 0;
        const LONGLONG bytes = static_cast<LONGLONG>(capture_->size());
        estimate = read > 0 ? static_cast<LONGLONG>(static_cast<double>(bytes) * t / read) : 0;
    }
    // The floor keeps a timed seek off position 0, which threadMain takes for the stream's start:
    // it would drop pendingStart_ and record no flush.
    seekTo(std::max<LONGLONG>(estimate / 4096 * 4096, 65536));
}

REFERENCE_TIME PullCapturePin::streamTime() {
    std::lock_guard<std::mutex> g(timeLock_);
    // Before a video packet is read, or when decode times have gone backwards, the segment's start
    // is the answer.
    if (segmentDts_ < 0 || lastDts_ < segmentDts_) return segmentStart_;
    return segmentStart_ + (lastDts_ - segmentDts_) * 1000 / 9;
}

namespace {
// Decode times (90 kHz) of the video packets that start in `b`: DTS where there is one, else PTS.
void videoDecodeTimes(const BYTE* b, LONG n, int64_t* first, int64_t* last) {
    // The 19 bytes reach the end of a DTS (14 + 5), so no read passes the block; a header cut by
    // the block's end is skipped.
    for (LONG i = 0; i + 19 <= n; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || (b[i + 3] & 0xF0) != 0xE0) continue;
        if ((b[i + 6] & 0xC0) != 0x80) continue;
        const int flags = b[i + 7] >> 6;
        if ((flags & 2) == 0) continue;
        const BYTE* t = &b[i + (flags == 3 ? 14 : 9)];
        // The 33-bit time lies in five bytes between marker bits, which the masks and shifts drop:
        // 21 00 05 BF 21 (hex) gives 65536 + 24448 + 16 = 90000, one second.
        const int64_t ticks = (static_cast<int64_t>(t[0] & 0x0E) << 29) | (static_cast<int64_t>(t[1]) << 22) |
                              (static_cast<int64_t>(t[2] & 0xFE) << 14) | (static_cast<int64_t>(t[3]) << 7) |
                              (t[4] >> 1);
        if (*first < 0) *first = ticks;
        *last = ticks;
    }
}
}  // namespace

void PullCapturePin::threadMain() {
    while (!stop_) {
        // Paused, it reads the one block it shows (the first, or the first after a seek) and holds.
        gate.wait([this] { return filter_->state() == State_Paused && !stop_ && !discontinuity_; });
        if (stop_) return;
        if (int ms = capture_->delayMs.load()) Sleep(static_cast<DWORD>(ms));
        ComPtr<IMediaSample> s;
        if (FAILED(allocator_->GetBuffer(&s, nullptr, nullptr, 0))) return;
        LONGLONG pos = position_.load();
        // An IAsyncReader sample carries byte positions as times, scaled by 10000000 per byte.
        REFERENCE_TIME a = pos * 10000000, b = (pos + s->GetSize()) * 10000000;
        s->SetTime(&a, &b);
        // Taking the flag clears it, so one block is marked per seek and a paused gate closes
        // again after it.
        bool disc = discontinuity_.exchange(false);
        s->SetDiscontinuity(disc ? TRUE : FALSE);
        if (reader_->SyncReadAligned(s.get()) != S_OK) return;
        // Advances only if the position is still the one read from; a plain store would overwrite
        // the target of a seek made during the read.
        position_.compare_exchange_strong(pos, pos + s->GetActualDataLength());
        BYTE* p = nullptr;
        s->GetPointer(&p);
        {
            std::lock_guard<std::mutex> t(timeLock_);
            if (disc) {
                segmentStart_ = pos != 0 ? pendingStart_ : 0;
                segmentDts_ = lastDts_ = -1;
            }
            videoDecodeTimes(p, s->GetActualDataLength(), &segmentDts_, &lastDts_);
        }
        std::lock_guard<std::mutex> g(capture_->lock);
        if (disc && pos != 0) capture_->flushAt.push_back(capture_->bytes.size());
        capture_->bytes.insert(capture_->bytes.end(), p, p + s->GetActualDataLength());
    }
}

STDMETHODIMP PullSeeking::GetCapabilities(DWORD* p) {
    if (!p) return E_POINTER;
    *p = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos;
    return S_OK;
}
STDMETHODIMP PullSeeking::GetCurrentPosition(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = pin_->streamTime();
    return S_OK;
}
STDMETHODIMP PullSeeking::GetStopPosition(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = MAX_TIME;  // a live stream has no end
    return S_OK;
}
STDMETHODIMP PullSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}
STDMETHODIMP PullSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
    // Only absolute positioning is taken, and the stop position is ignored. The call returns once
    // the seek is noted; the pin's thread reads the new block later.
    if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return E_NOTIMPL;
    if (!current) return E_POINTER;
    pin_->seekToTime(*current);
    return S_OK;
}

ComPtr<IGraphBuilder> newGraph() {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph)))
        throw std::runtime_error("no filter graph");
    return graph;
}

ComPtr<IBaseFilter> createFilter(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, &f);
    return f;
}

HRESULT connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> out, in;
    for (auto& p : kivo::dshow::filterPins(from))
        if (!out && kivo::dshow::pinDirection(p.get()) == PINDIR_OUTPUT) out = p;
    for (auto& p : kivo::dshow::filterPins(to))
        if (!in && kivo::dshow::pinDirection(p.get()) == PINDIR_INPUT) in = p;
    if (!out || !in) return E_FAIL;
    return graph->ConnectDirect(out.get(), in.get(), nullptr);
}

void run(IGraphBuilder* graph) {
    ComPtr<IMediaControl> mc;
    graph->QueryInterface(IID_IMediaControl, &mc);
    mc->Run();
}

void stop(IGraphBuilder* graph) {
    ComPtr<IMediaControl> mc;
    graph->QueryInterface(IID_IMediaControl, &mc);
    mc->Stop();
}

std::vector<std::pair<LONG, LONG_PTR>> takeEvents(IGraphBuilder* graph) {
    ComPtr<IMediaEventEx> ev;
    graph->QueryInterface(IID_IMediaEventEx, &ev);
    std::vector<std::pair<LONG, LONG_PTR>> out;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The zero timeout means it never waits for an event. Since the parameters are freed here, use
    // the returned p1 as a number, not as a pointer.
    while (ev && ev->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        out.emplace_back(code, p1);
        ev->FreeEventParams(code, p1, p2);
    }
    return out;
}

int64_t findIn(const std::vector<uint8_t>& file, const uint8_t* chunk, size_t length) {
    auto it = std::search(file.begin(), file.end(), chunk, chunk + length);
    return it == file.end() ? -1 : static_cast<int64_t>(it - file.begin());
}

double ptsAt(const std::string& file, int64_t offset) {
    auto times = ringtest::videoPacketTimes(file);
    if (times.empty()) return -1;
    double first = times.front().first;
    // For packets at bytes 0 and 9000 with times 0.50 and 0.54, offset 5000 gives 0.04. An offset
    // past the last packet gives -1, as does a file without video packets.
    for (auto& [pts, pos] : times)
        if (pos >= offset) return pts - first;
    return -1;
}

}  // namespace tstest
