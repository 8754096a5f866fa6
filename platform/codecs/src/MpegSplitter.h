// The MPEG-1 system / MPEG-2 program stream splitter: a byte stream in, video and audio streams out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "CodecFilter.h"
#include "MediaFormats.h"
#include "dshow/base/outputqueue.h"

struct AVFormatContext;
struct AVIOContext;

namespace kivo::codecs {

class MpegSplitter;

// The splitter reads its input itself, through the upstream pin's IAsyncReader.
class SplitterInputPin final : public dshow::BasePin {
  public:
    explicit SplitterInputPin(MpegSplitter* owner);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT checkConnect(IPin* pin) override;
    HRESULT completeConnect(IPin* pin) override;
    HRESULT breakConnect() override;
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

  private:
    MpegSplitter* owner_;
};

class MpegSplitter : public CodecFilter, public IMediaSeeking {
  public:
    explicit MpegSplitter(const CLSID& clsid);
    ~MpegSplitter() override;
    KIVO_DS_FORWARD_UNKNOWN(CodecFilter)

    // IMediaSeeking, answered by both output pins: media time only, the file's own duration.
    STDMETHODIMP GetCapabilities(DWORD* p) override;
    STDMETHODIMP CheckCapabilities(DWORD* p) override;
    STDMETHODIMP IsFormatSupported(const GUID* p) override;
    STDMETHODIMP QueryPreferredFormat(GUID* p) override;
    STDMETHODIMP GetTimeFormat(GUID* p) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* p) override;
    STDMETHODIMP SetTimeFormat(const GUID* p) override;
    STDMETHODIMP GetDuration(LONGLONG* p) override;
    STDMETHODIMP GetStopPosition(LONGLONG* p) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
    HRESULT queryOutputInterface(int output, REFIID riid, void** ppv) override;

    HRESULT checkInputType(int input, const CMediaType* pmt) override;
    HRESULT checkOutputType(int output, const CMediaType* pmt) override;
    HRESULT getOutputType(int output, int position, CMediaType* pmt) override;
    void outputBuffers(int output, LONG* count, LONG* size) override;
    HRESULT receiveSample(int input, IMediaSample* sample) override;
    HRESULT inputEnded(int input) override;
    void resetStream() override {}
    bool outputNeedsInput(int) override { return false; }
    int pinCount() override { return 1 + outputCount(); }
    dshow::BasePin* pin(int index) override;
    HRESULT checkStreamType(const CMediaType* pmt);
    void readerConnected(IAsyncReader* reader);

    // The byte source of the parser: the upstream reader. The type probe reads with SyncRead; the
    // streaming thread takes the aligned path, which carries the stream itself (a live time-shift
    // reader answers SyncRead with a stand-in stream meant for parsing only).
    int readBytes(uint8_t* buf, int size);
    int64_t seekBytes(int64_t offset, int whence);

  protected:
    HRESULT onPause() override;
    HRESULT onStop() override;

  private:
    // briefly: the types are known already, so only the stream's start is looked at.
    bool openContainer(AVFormatContext** fmt, AVIOContext** io, bool briefly);
    bool showsPromisedStreams(AVFormatContext* fmt) const;
    void probeTypes();
    void streamingThread();
    void stopThread();
    int readAligned(uint8_t* buf, int size);
    bool takeBlockAllocator();
    void dropBlocks();
    void finishStreaming();
    void beginFlushAll();
    void endFlushAll();
    void endOfStreamAll();
    void seekStream(AVFormatContext* fmt, int64_t time, int64_t sinceStart);

    // The container the input holds: the MPEG system and program streams, or a sound file.
    const char* container_ = "mpeg";
    const CLSID classId_;
    com::ComPtr<IAsyncReader> reader_;
    CMediaType videoType_, audioType_;
    bool haveVideo_ = true, haveAudio_ = true;
    int64_t probedBitRate_ = 0;  // the type probe's figure, bits per second

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    int64_t readPos_ = 0;
    // The streaming thread's aligned reads: one block held, its start and length in the stream.
    bool aligned_ = false;
    com::ComPtr<IMemAllocator> blocks_;
    LONG align_ = 1;
    std::vector<uint8_t> block_;
    int64_t blockStart_ = -1;
    bool discontinuity_ = true;
    int seekReads_ = -1;  // the reads a time seek may still make; -1: no seek under way
    std::atomic<LONGLONG> duration_{0};
    std::atomic<LONGLONG> position_{0};  // time of the last packet sent
    std::atomic<LONGLONG> seekTo_{-1};   // asked for and not yet done
    // A seek while streaming flushes downstream at once; the streaming thread ends the flush when it
    // takes the seek (or when it ends). Both under seekLock_, with the thread's end.
    std::mutex seekLock_;
    bool flushBegun_ = false;
    std::atomic<LONGLONG> stopAt_{0};  // 0: the end
    std::unique_ptr<SplitterInputPin> input_;
    // Each output pin delivers from a queue and thread of its own while the filter is active, so that
    // a peer that holds its sample (a renderer waiting for its time) holds back only its own stream
    // until its queue is full.
    std::unique_ptr<dshow::OutputQueue> queues_[2];
};

}  // namespace kivo::codecs
