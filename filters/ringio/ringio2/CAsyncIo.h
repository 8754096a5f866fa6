// The one time-shift buffer of the pull filters' stream-queue library.
#pragma once

#include "../core/RingBuffer.h"
#include "ICAsyncIo.h"

namespace ringio2 {

// Adapts the pull generation's stream-queue interface to a single RingBuffer, which keeps the
// session, positions and times. The pull interface reaches further into the buffer than plain
// reading and writing: it also opens a playback, reads from the file directly and exposes the file
// name, length and mode. A seek is followed through getSeekBlock, with no pending flag to
// acknowledge.
class CAsyncIoBase : public ICAsyncIo {};

class CAsyncIo : public CAsyncIoBase {
  public:
    // Explicit, because the default probe would otherwise let a binder alone convert silently into
    // a queue.
    explicit CAsyncIo(TimeShiftStoreBinder binder, FreeSpaceProbe freeSpace = freeMegabytesOf);
    ~CAsyncIo() override = default;

    // Unlike the push generation's read, this reports no number of bytes read.
    int32_t read(int64_t position, int32_t length, BYTE* buffer) override;
    int32_t write(int32_t length, const BYTE* data, int32_t* written) override;
    void setWriteChunkSize(int32_t bytes) override { buffer_.setWriteChunkSize(bytes); }
    bool isOpened() override { return buffer_.isOpened(); }
    void open(const char* fileName, int32_t sizeMB) override { buffer_.open(fileName, sizeMB); }
    void openPlayback(IKivoProp* settings) override { buffer_.openPlayback(settings); }
    void openFromSettings(IKivoProp* settings, int32_t kind) override {
        buffer_.openFromSettings(settings, kind);
    }
    void close() override { buffer_.close(); }
    bool getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override;
    bool seekToTime(REFERENCE_TIME t) override { return buffer_.seekToTime(t); }
    IKivoProp* getSettings() override { return buffer_.getSettings(); }
    int32_t getBlockSize() override { return buffer_.getBlockSize(); }
    int32_t getReadPercent() override { return buffer_.getReadPercent(); }
    void setSampleSize(int32_t bytes) override { buffer_.setSampleSize(bytes); }
    int64_t getWritePosition() override { return buffer_.getWritePosition(); }
    REFERENCE_TIME getReadTime() override { return buffer_.getReadTime(); }
    void resetProgress() override { buffer_.resetProgress(); }
    void setReadAhead(int32_t bytes) override { buffer_.setReadAhead(bytes); }
    int32_t readFromFile(int64_t position, int32_t length, BYTE* buffer) override;
    std::string getFileName() override { return buffer_.getFileName(); }
    // Either pointer may be null when the caller needs just one of the two values.
    bool getLength(int64_t* total, int64_t* available) override;
    int32_t getMode() override { return buffer_.getMode(); }
    int32_t getSeekBlock() override { return buffer_.getSeekBlock(); }
    bool isFreshlyOpened() override { return buffer_.isFreshlyOpened(); }
    // Asking isFreshlyOpened does not reset the flag, so a caller that has dealt with a new
    // opening has to clear it here.
    void clearFreshlyOpened() override { buffer_.clearFreshlyOpened(); }
    bool waitForWriteProgress(int32_t* writeTimeMs) override {
        return buffer_.waitForWriteProgress(writeTimeMs);
    }
    HANDLE getAbortEvent() override { return buffer_.getAbortEvent(); }
    void waitForBufferedBlocks(int32_t blocks, int32_t timeoutMs) override {
        buffer_.waitForBufferedBlocks(blocks, timeoutMs);
    }
    bool isAtLiveEdge() override { return buffer_.isAtLiveEdge(); }

    // For tests and the benchmark: the buffer behind the interface.
    RingBuffer& ring() { return buffer_; }

  private:
    // Part of the object itself, so references from ring() stay valid only while this queue
    // exists.
    RingBuffer buffer_;
};

}  // namespace ringio2
