// The time-shift buffer behind both stream-queue generations: opens, the write and read loops, times.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BufStream.h"
#include "ITimeShiftStore.h"
#include "QueueBuf.h"
#include "RingBufferTypes.h"
#include "ThreadMutex.h"
#include "WrIoCtl.h"
#include "win/types.h"

// Free megabytes of the disk that holds a file (before "SystemSpace" is taken off).
using FreeSpaceProbe = std::function<int64_t(const std::string& fileName)>;
int64_t freeMegabytesOf(const std::string& fileName);

class RingBuffer {
  public:
    RingBuffer(RingGeneration generation, TimeShiftStoreBinder binder,
               FreeSpaceProbe freeSpace = freeMegabytesOf);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Return codes as the interfaces give them: 0 ok, 1 failure, E_POINTER, E_FAIL.
    int32_t write(int32_t length, const BYTE* data, int32_t* written);
    int32_t read(int64_t position, int32_t length, BYTE* buffer, int32_t* got);
    int32_t readFromFile(int64_t position, int32_t length, BYTE* buffer);

    void open(const char* fileName, int32_t sizeMB);
    void openPlayback(IKivoProp* settings);
    void openFromSettings(IKivoProp* settings, int32_t kind);
    void close();

    bool getTimeRange(int64_t* first, int64_t* last);
    bool seekToTime(int64_t t);
    bool getLength(int64_t* total, int64_t* available);
    void setReadAhead(int32_t bytes);
    void resetProgress();
    bool waitForWriteProgress(int32_t* writeTimeMs);
    void waitForBufferedBlocks(int32_t blocks, int32_t timeoutMs);
    bool isAtLiveEdge();

    bool isOpened() const { return opened_; }
    IKivoProp* getSettings() const { return settings_; }
    int32_t getBlockSize() const { return blockSize_; }
    int32_t getReadPercent();
    int64_t getWritePosition();
    int64_t getReadTime();
    std::string getFileName();
    int32_t getMode() const { return mode_; }
    int32_t getSeekBlock() const { return seekBlock_; }
    bool isFreshlyOpened() const { return freshlyOpened_; }
    void clearFreshlyOpened() { freshlyOpened_ = false; }
    HANDLE getAbortEvent() const { return abortEvent_; }
    void setWriteChunkSize(int32_t bytes) { writeChunkSize_ = bytes; }
    int32_t getWriteChunkSize() const { return writeChunkSize_; }
    void setSampleSize(int32_t bytes) { sampleSize_ = bytes; }
    int32_t getSampleSize() const { return sampleSize_; }
    bool isFilling() const { return filling_; }
    int32_t getReadAhead() const { return readAhead_; }
    int32_t getLag() const { return lag_; }
    int64_t getSeekPosition();
    bool isSeekPending();
    void clearSeekPending();
    // The capacity of the open ring in bytes, 0 when nothing is open.
    uint64_t getCapacity();

    static int64_t maxStreamLength(int32_t code);

  private:
    // What an open creates; readers and writers inside a call keep it alive past a close.
    struct Session {
        std::unique_ptr<BufStream> stream;
        std::unique_ptr<QueueBuf> queue;
        std::unique_ptr<WrIoCtl> controller;
        int32_t mode = BUFFER_MODE_TIMESHIFT;
        uint64_t fileSize = 0;
        // Held by a write for its whole call, so that a close flushes after it.
        std::mutex writeLock;
    };

    std::shared_ptr<Session> current();
    void closeLocked();
    void bindSettings(IKivoProp* settings);
    void startSession(int32_t streamMode, uint64_t capacity);
    void scanPlayback();
    int64_t freeSpaceMB(const std::string& fileName);
    void report(int a, int b, int c);

    RingGeneration generation_;
    TimeShiftStoreBinder binder_;
    FreeSpaceProbe freeSpace_;
    ThreadMutex lock_;
    std::string fileName_;
    std::mutex sessionMutex_;
    std::shared_ptr<Session> session_;
    IKivoProp* settings_ = nullptr;
    ITimeShiftStore* store_ = nullptr;
    int32_t blockSize_ = RING_BLOCK_SIZE;
    std::atomic<int32_t> writeChunkSize_{RING_BLOCK_SIZE};
    std::atomic<bool> opened_{false};
    std::atomic<int32_t> mode_{BUFFER_MODE_RECORD};
    int32_t playStartMs_ = 0;
    int32_t playDurationMs_ = 0;
    std::atomic<int32_t> seekBlock_{0};
    int32_t readAhead_ = 2;
    int32_t lag_ = 5;
    std::atomic<int32_t> sampleSize_{RING_BLOCK_SIZE};
    std::atomic<bool> freshlyOpened_{false};
    HANDLE abortEvent_;
    std::atomic<uint64_t> writePosition_{0};
    std::atomic<DWORD> firstWriteTick_{0};
    std::atomic<bool> filling_{true};
    // Set by a progress reset: the next write reports the first-write tick again.
    std::atomic<bool> reportFirstWrite_{false};
};
