// The per-block time table of the ring and the reader's and writer's positions on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "win/types.h"

class QueueBuf {
  public:
    // N = capacity / block size blocks; the table has N + 10 entries, all 0.
    QueueBuf(const int32_t* blockSize, uint64_t capacity, bool reportBadIndex);
    void resize(int32_t count);
    void setIndexValue(int32_t index, DWORD time);
    DWORD getIndexValue(int32_t index) const;
    uint64_t getCapacity() const { return capacity_; }
    int32_t getBlockCount() const { return count_; }
    int32_t getBlockSize() const { return *blockSize_; }

  private:
    const int32_t* blockSize_;
    std::unique_ptr<std::atomic<DWORD>[]> table_;
    uint64_t capacity_;
    int32_t count_ = 0;
    bool reportBadIndex_;
};

class QueueCtlBase {
  public:
    // ring false: logical blocks map to the same physical block (play back and record).
    QueueCtlBase(QueueBuf* queue, bool ring);
    virtual ~QueueCtlBase() = default;

    // Moves to position's block; true when an access of length there completes the block.
    bool locate(uint64_t position, int32_t length);
    int32_t physicalBlock(int32_t block) const;
    DWORD blockTime(int32_t block) const;
    // The last block of [low, high) whose time is below t, or low when there is none.
    int32_t findBlockByTime(DWORD timeMs, int32_t low, int32_t high) const;
    // File position of a logical position; chunk := what fits in its block.
    virtual uint64_t mapPosition(uint64_t position, int32_t length, int32_t* chunk) const;

    int32_t getCurrentBlock() const { return currentBlock_.load(std::memory_order_acquire); }

  protected:
    QueueBuf* queue_;
    bool ring_;
    std::atomic<int32_t> currentBlock_{0};
};

class RdQueueCtl : public QueueCtlBase {
  public:
    using QueueCtlBase::QueueCtlBase;
};

class WrQueueCtl : public QueueCtlBase {
  public:
    using QueueCtlBase::QueueCtlBase;
};
