// The one stream queue of the push filters' library.
#pragma once

#include "../core/RingBuffer.h"
#include "ICAsyncIoPush.h"

namespace ringio {

// Adapts the push generation's stream-queue interface to a single RingBuffer, which holds all the
// state and does the work. Calls pass straight through, apart from a default for the write chunk
// size and a null check on the time range. A seek that leaves a result pending is picked up
// through isSeekPending and getSeekPosition, then acknowledged with clearSeekPending.
class CAsyncIo : public ICAsyncIo {
  public:
    // The free-space probe can be replaced, for example by one that returns a fixed number of
    // megabytes, so that the result does not depend on the real disk.
    explicit CAsyncIo(TimeShiftStoreBinder binder, FreeSpaceProbe freeSpace = freeMegabytesOf);
    ~CAsyncIo() override = default;

    int32_t read(int64_t position, int32_t length, BYTE* buffer, int32_t* got) override {
        return buffer_.read(position, length, buffer, got);
    }
    int32_t write(int32_t length, const BYTE* data, int32_t* written) override {
        return buffer_.write(length, data, written);
    }
    void setWriteChunkSize(int32_t bytes) override {
        // Zero or a negative size selects RING_BLOCK_SIZE, the value the buffer also starts with;
        // a positive size passes unchanged.
        buffer_.setWriteChunkSize(bytes > 0 ? bytes : RING_BLOCK_SIZE);
    }
    bool isOpened() override { return buffer_.isOpened(); }
    void open(const char* fileName, int32_t sizeMB) override { buffer_.open(fileName, sizeMB); }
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
    void resetProgress() override { buffer_.resetProgress(); }
    // The same reset as resetProgress: the buffer has no separate one for the writer.
    void resetWriterProgress() override { buffer_.resetProgress(); }
    int64_t getSeekPosition() override { return buffer_.getSeekPosition(); }
    bool isSeekPending() override { return buffer_.isSeekPending(); }
    void clearSeekPending() override { buffer_.clearSeekPending(); }
    void setReadAhead(int32_t bytes) override { buffer_.setReadAhead(bytes); }
    bool isFilling() override { return buffer_.isFilling(); }
    REFERENCE_TIME getReadTime() override { return buffer_.getReadTime(); }
    HANDLE getAbortEvent() override { return buffer_.getAbortEvent(); }
    void waitForBufferedBlocks(int32_t blocks, int32_t timeoutMs) override {
        buffer_.waitForBufferedBlocks(blocks, timeoutMs);
    }
    bool isAtLiveEdge() override { return buffer_.isAtLiveEdge(); }

    // For tests and the benchmark: the buffer behind the interface.
    RingBuffer& ring() { return buffer_; }

  private:
    // Held by value, so it lives exactly as long as the queue and makes the queue non-copyable.
    RingBuffer buffer_;
};

}  // namespace ringio
