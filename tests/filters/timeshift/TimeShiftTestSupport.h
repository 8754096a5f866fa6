// Fixtures of the time-shift filter tests: a paced stream source, capturing sinks, graphs and modules.
#pragma once

#include <dshow.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/base/asyncreader.h"
#include "dshow/base/seeking.h"
#include "dshow/base/source.h"
#include "win/clock.h"
#include "win/registry.h"

namespace tstest {

using kivo::com::ComPtr;

// The module of a deliverable in the build's bin folder, loaded and registered in the test's registry.
void* loadAndRegister(const std::string& module);

// A source that pushes a file in 64 KiB samples at the file's own byte rate (real time), as a stream of
// the given subtype (a program stream unless told).
class StreamSource;
class StreamSourcePin final : public kivo::dshow::SourceStream {
  public:
    StreamSourcePin(kivo::dshow::BaseFilter* f, std::vector<uint8_t> data, double bytesPerSecond,
                    const GUID& subtype);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT fillBuffer(IMediaSample* sample) override;
    // Seconds of the stream pushed so far.
    double pushedSeconds() const { return static_cast<double>(offset_.load()) / rate_; }

  private:
    std::vector<uint8_t> data_;
    double rate_;
    GUID subtype_;
    std::atomic<size_t> offset_{0};
    DWORD startTick_ = 0;
};

class StreamSource final : public kivo::dshow::BaseFilter {
  public:
    StreamSource(std::vector<uint8_t> data, double bytesPerSecond,
                 const GUID& subtype = MEDIASUBTYPE_MPEG2_PROGRAM);
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    StreamSourcePin& out() { return pin_; }

  private:
    StreamSourcePin pin_;
};

// What a sink saw: the bytes, the stream offset in `bytes` at each begin-flush, the sample times.
struct Capture {
    std::mutex lock;
    std::vector<uint8_t> bytes;
    std::vector<size_t> flushAt;
    std::vector<REFERENCE_TIME> times;
    std::atomic<int> delayMs{0};  // a slow consumer: each sample is held this long
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return bytes.size();
    }
    size_t flushes() {
        std::lock_guard<std::mutex> g(lock);
        return flushAt.size();
    }
};

// Holds a probe's streaming thread while its filter is paused, as a renderer holds the sample it cues;
// a run, a stop or a flush lets it go.
class PauseGate {
  public:
    // Waits while `held` says so; whoever changes what it reads calls release() after the change.
    template <class Held>
    void wait(Held held) {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [&] { return !held(); });
    }
    void release() {
        std::lock_guard<std::mutex> g(lock_);
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
};

// A push sink that keeps every byte it receives while its filter runs.
class CaptureSinkPin final : public kivo::dshow::BaseInputPin {
  public:
    CaptureSinkPin(kivo::dshow::BaseFilter* f, Capture* c) : BaseInputPin(f, L"In"), capture_(c) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT receive(IMediaSample* s) override;
    HRESULT onBeginFlush() override;
    PauseGate gate;

  private:
    Capture* capture_;
};

class CaptureSink final : public kivo::dshow::BaseFilter {
  public:
    CaptureSink() : BaseFilter(GUID_NULL), pin_(this, &capture) {}
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    Capture capture;

  protected:
    HRESULT onRun(REFERENCE_TIME) override {
        pin_.gate.release();
        return S_OK;
    }
    HRESULT onStop() override {
        pin_.gate.release();
        return S_OK;
    }

  private:
    CaptureSinkPin pin_;
};

// A pull sink reading like a splitter, block after block on its own thread, with no end (a live
// ring has no length to stop at); a seek marks the next block as a discontinuity. As a splitter, it
// answers the graph's seeking: its position is the segment's start plus the video decode time read
// since, and a new position is read from the byte its rate so far gives, marked as a discontinuity.
class PullCapturePin final : public kivo::dshow::BasePin {
  public:
    PullCapturePin(kivo::dshow::BaseFilter* f, Capture* c) : BasePin(f, L"In", PINDIR_INPUT), capture_(c) {}
    ~PullCapturePin() override { inactive(); }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT checkConnect(IPin* pin) override;
    HRESULT breakConnect() override;
    HRESULT active() override;
    HRESULT inactive() override;
    void seekTo(LONGLONG bytePosition);
    // The graph's seek to a stream time, and the stream time of what was read.
    void seekToTime(REFERENCE_TIME t);
    REFERENCE_TIME streamTime();
    PauseGate gate;

  private:
    void threadMain();
    Capture* capture_;
    ComPtr<IAsyncReader> reader_;
    ComPtr<IMemAllocator> allocator_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<LONGLONG> position_{0};
    std::atomic<bool> discontinuity_{true};
    // Stream time: the segment's start and the decode times (90 kHz) at its start and last read.
    std::mutex timeLock_;
    REFERENCE_TIME segmentStart_ = 0, pendingStart_ = 0;
    int64_t segmentDts_ = -1, lastDts_ = -1;
};

// The splitter's IMediaSeeking of the pull sink (the calls a time-shift seek makes; the rest are not
// implemented).
class PullSeeking final : public kivo::dshow::PassThroughSeeking {
  public:
    // Its IUnknown is the filter's.
    PullSeeking(IBaseFilter* filter, PullCapturePin* pin)
        : PassThroughSeeking(nullptr), filter_(filter), pin_(pin) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return filter_->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return filter_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return filter_->Release(); }
    STDMETHODIMP GetCapabilities(DWORD* p) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override;
    STDMETHODIMP GetStopPosition(LONGLONG* p) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override;

  private:
    IBaseFilter* filter_;
    PullCapturePin* pin_;
};

class PullCapture final : public kivo::dshow::BaseFilter {
  public:
    PullCapture() : BaseFilter(GUID_NULL), pin_(this, &capture), seeking_(this, &pin_) {}
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    PullCapturePin& in() { return pin_; }
    Capture capture;

  protected:
    HRESULT onRun(REFERENCE_TIME) override {
        pin_.gate.release();
        return S_OK;
    }
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) {
            *ppv = static_cast<IMediaSeeking*>(&seeking_);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    PullCapturePin pin_;
    PullSeeking seeking_;
};

ComPtr<IGraphBuilder> newGraph();
ComPtr<IBaseFilter> createFilter(const CLSID& clsid);
// Connects the first pin of `from` whose direction is output to the first input pin of `to`.
HRESULT connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to);
void run(IGraphBuilder* graph);
void stop(IGraphBuilder* graph);
// Every event waiting in the graph's queue.
std::vector<std::pair<LONG, LONG_PTR>> takeEvents(IGraphBuilder* graph);

// Waits (real time, also while a test runs the virtual clock) until pred holds or the time is up.
template <class Pred>
bool waitFor(Pred pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// Where `chunk` starts in `file`, or -1.
int64_t findIn(const std::vector<uint8_t>& file, const uint8_t* chunk, size_t length);
// Presentation time (seconds) of the first video packet at or after `offset`, relative to the
// file's first one (from ffprobe's packet list of the file).
double ptsAt(const std::string& file, int64_t offset);

}  // namespace tstest
