// The writer and reader controller of the ring: mapping, waits, time range, seek and position reports.
#pragma once

#include <atomic>
#include <cstdint>

#include "ITimeShiftStore.h"
#include "QueueBuf.h"
#include "ThreadMutex.h"
#include "win/types.h"

// Which stream-queue library the controller serves: the push generation reports unscaled read
// ticks, keeps a pending seek and measures the live edge with a fixed distance of 3 blocks.
enum class RingGeneration { Pull, Push };

class WrIoCtl {
  public:
    WrIoCtl(ITimeShiftStore* settings, int32_t readAhead, int32_t lag, QueueBuf* queue, int32_t mode,
            const int32_t* blockSize, HANDLE abortEvent, RingGeneration generation);
    ~WrIoCtl();
    WrIoCtl(const WrIoCtl&) = delete;
    WrIoCtl& operator=(const WrIoCtl&) = delete;

    // Writer side.
    uint64_t mapWrite(uint64_t position, int32_t length, int32_t* chunk);
    // Moves the writer on after a chunk; a completed block gets writeTimeMs and may wake the reader.
    void afterWrite(uint64_t position, int32_t chunk, DWORD writeTimeMs);

    // Reader side. Waits (at most READ_WAIT_MS) until the range lies readAhead blocks behind the
    // writer; false on time-out or abort.
    bool waitReadable(uint64_t position, int32_t length);
    // The ring closes: a reader waiting in waitReadable leaves at once (refused), and later waits refuse.
    void cancelWaits();
    // True when the range's first block was overwritten, or is being overwritten, by a later lap.
    bool isOverwritten(uint64_t position);
    uint64_t mapRead(uint64_t position, int32_t length, int32_t* chunk);
    void afterRead(uint64_t position, int32_t chunk);

    int32_t writerLead() const;
    int32_t blocksAheadOf(uint64_t position) const;
    void readableRange(int32_t* first, int32_t* last) const;
    // Oldest readable and newest offered times in ms.
    void timeRangeMs(DWORD* first, DWORD* last);
    int32_t seekBlockOf(DWORD timeMs);
    // Push generation: the seek result waits for the reading pin. A reader waiting at the live edge
    // (or about to) is released at once, refused, so that the pin takes the seek over without
    // waiting for the next block.
    void seekToTimePending(DWORD timeMs);
    int32_t getSeekBlock() const { return seekBlock_.load(); }
    bool isSeekPending() const { return seekPending_.load(); }
    void clearSeekPending() {
        seekPending_ = false;
        seekInterrupt_ = false;
    }

    int32_t getReadPercent() const { return readPercent_.load(); }
    DWORD getLastReadTimeMs() const { return lastReadTimeMs_.load(); }
    DWORD getLastWriteTimeMs() const { return lastWriteTimeMs_.load(); }
    int32_t getReadAhead() const { return readAhead_; }
    int32_t getLag() const { return lag_; }
    const WrQueueCtl& writer() const { return writer_; }
    const RdQueueCtl& reader() const { return reader_; }
    bool isRing() const { return mode_ != 3; }

    // Recomputes the percent for a read time (ms of stream time), as onBlockRead does.
    int32_t computeReadPercent(DWORD timeMs);
    DWORD blockTimeToTick(DWORD timeMs) const;

  private:
    void onBlockWritten(DWORD writeTimeMs);
    void onReadBlockDone();
    void onBlockRead(DWORD timeMs);
    void report(int a, int b, int c);

    RdQueueCtl reader_;
    WrQueueCtl writer_;
    std::atomic<bool> readerWaiting_{false};
    std::atomic<bool> cancelled_{false};
    // A seek came that no wait has answered yet.
    std::atomic<bool> seekInterrupt_{false};
    std::atomic<DWORD> lastReadTimeMs_{0};
    int32_t mode_;
    std::atomic<bool> seekPending_{false};
    mutable ThreadMutex lock_;
    std::atomic<int32_t> seekBlock_{0};
    const int32_t* blockSize_;
    QueueBuf* queue_;
    ITimeShiftStore* settings_;
    std::atomic<DWORD> lastWriteTimeMs_{0};
    std::atomic<DWORD> firstBlockTick_{0};
    std::atomic<DWORD> lastBlockTick_{0};
    std::atomic<bool> haveFirstBlockTick_{false};
    std::atomic<int32_t> readPercent_{-1};
    // The block the writer is putting on disk, published before the bytes land there.
    std::atomic<int32_t> writingBlock_{0};
    HANDLE dataEvent_;
    int32_t readAhead_;
    int32_t lag_;
    HANDLE abortEvent_;
    RingGeneration generation_;
    // Read time of the last percent computation.
    DWORD lastPercentReadTimeMs_ = 0;
};
