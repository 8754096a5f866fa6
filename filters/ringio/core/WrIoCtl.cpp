// The ring's controller: the writer never waits, the reader waits on the data or abort event.
#include "WrIoCtl.h"

#include <algorithm>
#include <cassert>

#include "RingBufferTypes.h"
#include "windows.h"

// Coordinates one writer and one reader over a block queue, mapping stream positions to file
// positions and turning finished blocks into times, ticks and a read percent. A write goes through
// mapWrite, the caller's disk write and then afterWrite, which moves the writer on and may wake
// the reader; a read goes through waitReadable, mapRead, the caller's disk read and afterRead.
// Block positions are guarded by lock_, while dataEvent_ only prompts the reader to check again.
// The queue, block size and abort event are borrowed and must outlive this object.
WrIoCtl::WrIoCtl(ITimeShiftStore* settings, int32_t readAhead, int32_t lag, QueueBuf* queue, int32_t mode,
                 const int32_t* blockSize, HANDLE abortEvent, RingGeneration generation)
    : reader_(queue, mode != BUFFER_MODE_PLAYBACK),
      writer_(queue, mode != BUFFER_MODE_PLAYBACK),
      mode_(mode),
      blockSize_(blockSize),
      queue_(queue),
      settings_(settings),
      dataEvent_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      readAhead_(readAhead),
      lag_(lag),
      abortEvent_(abortEvent),
      generation_(generation) {}

WrIoCtl::~WrIoCtl() {
    if (dataEvent_) CloseHandle(dataEvent_);
}

// The write tick goes in the second argument and the read tick in the third, with -1 in the
// others; without a settings store nothing is reported.
void WrIoCtl::report(int a, int b, int c) {
    if (settings_) settings_->setTimeShiftPosition(a, b, c);
}

uint64_t WrIoCtl::mapWrite(uint64_t position, int32_t length, int32_t* chunk) {
    ThreadMutexGuard guard(&lock_);
    const uint64_t filePos = writer_.mapPosition(position, length, chunk);
    writingBlock_ = static_cast<int32_t>(position / static_cast<uint64_t>(*blockSize_));
    return filePos;
}

void WrIoCtl::afterWrite(uint64_t position, int32_t chunk, DWORD writeTimeMs) {
    ThreadMutexGuard guard(&lock_);
    const bool completes = writer_.locate(position, chunk);
    // The event is auto-reset, so a signal sent between the reader's check and its wait is kept
    // and ends that wait at once. No signal is sent while the reader trails by lag_ blocks or more
    // and is not waiting.
    if (completes && (writerLead() < lag_ || readerWaiting_)) {
        BOOL isZero = SetEvent(dataEvent_);
        assert(isZero != 0);
        (void)isZero;
        readerWaiting_ = false;
    }
    if (completes) onBlockWritten(writeTimeMs);
}

void WrIoCtl::onBlockWritten(DWORD writeTimeMs) {
    queue_->setIndexValue(writer_.physicalBlock(writer_.getCurrentBlock()), writeTimeMs);
    lastWriteTimeMs_ = writeTimeMs;
    const DWORD tick = GetTickCount();
    // A flag, not a zero test: a tick count that wrapped to 0 is a valid first tick.
    if (!haveFirstBlockTick_) {
        firstBlockTick_ = tick;
        haveFirstBlockTick_ = true;
    }
    lastBlockTick_ = tick;
    report(-1, static_cast<int>(tick), -1);
}

int32_t WrIoCtl::writerLead() const {
    const int32_t n = queue_->getBlockCount();
    if (mode_ == BUFFER_MODE_PLAYBACK) return n - 1;
    const int32_t w = writer_.getCurrentBlock();
    const int32_t r = reader_.getCurrentBlock();
    if (w < n) return w - r;
    return (w - r) % (n - KEPT_BLOCKS);
}

int32_t WrIoCtl::blocksAheadOf(uint64_t position) const {
    const int32_t n = queue_->getBlockCount();
    if (mode_ == BUFFER_MODE_PLAYBACK) return n - 1;
    const int32_t w = writer_.getCurrentBlock();
    // With a block size of 1000, position 4500 lies in block 4, so a writer on block 6 is 2 ahead.
    // A position beyond the writer's block gives a negative number.
    const int32_t ahead = w - static_cast<int32_t>(position / static_cast<uint64_t>(*blockSize_));
    if (w >= n) return ahead % (n - KEPT_BLOCKS);
    return ahead;
}

void WrIoCtl::readableRange(int32_t* first, int32_t* last) const {
    const int32_t n = queue_->getBlockCount();
    if (mode_ == BUFFER_MODE_PLAYBACK) {
        *first = 0;
        *last = n;
        return;
    }
    // Until the writer reaches block n, reading may start at block 0. After that the window
    // slides: with n = 100 and w = 250 it starts at 150 plus RING_MARGIN_BLOCKS, which keeps the
    // reader off the blocks due to be overwritten next.
    const int32_t w = writer_.getCurrentBlock();
    if (w < n) {
        *first = 0;
        *last = w;
        return;
    }
    *last = w;
    *first = w - n + RING_MARGIN_BLOCKS;
    if (*first >= *last) *first = *last - 1;
}

bool WrIoCtl::waitReadable(uint64_t position, int32_t length) {
    const uint64_t end = position + static_cast<uint64_t>(length);
    // One deadline covers the whole call, so repeated wake-ups cannot stretch the wait.
    const ULONGLONG deadline = GetTickCount64() + READ_WAIT_MS;
    const HANDLE events[2] = {dataEvent_, abortEvent_};
    // Woken early, the reader checks again: it is never handed a range the writer has not finished.
    for (;;) {
        {
            ThreadMutexGuard guard(&lock_);
            if (cancelled_) return false;
            // This test comes before the seek flag, so a seek interrupts only a read that would
            // have to wait.
            if (blocksAheadOf(end) >= readAhead_) return true;
            if (seekInterrupt_.exchange(false)) return false;
            readerWaiting_ = true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(deadline - now));
        if (r != WAIT_OBJECT_0) {
            ThreadMutexGuard guard(&lock_);
            // A time-out gets one last check of the range; the abort event or a failed wait
            // refuses without it.
            return r == WAIT_TIMEOUT && blocksAheadOf(end) >= readAhead_;
        }
    }
}

void WrIoCtl::cancelWaits() {
    {
        ThreadMutexGuard guard(&lock_);
        // Nothing sets this flag back, so a controller that was cancelled cannot serve waiting
        // readers again.
        cancelled_ = true;
    }
    SetEvent(dataEvent_);
}

bool WrIoCtl::isOverwritten(uint64_t position) {
    if (!isRing()) return false;
    ThreadMutexGuard guard(&lock_);
    const int32_t n = queue_->getBlockCount();
    const int32_t b = static_cast<int32_t>(position / static_cast<uint64_t>(*blockSize_));
    const int32_t w = std::max(writer_.getCurrentBlock(), writingBlock_.load());
    // Blocks below KEPT_BLOCKS are not reused. Another block is lost once the writer gets n -
    // KEPT_BLOCKS further: if that is 8, an unkept block 5 is refused from w = 13.
    return b >= KEPT_BLOCKS && b + (n - KEPT_BLOCKS) <= w;
}

uint64_t WrIoCtl::mapRead(uint64_t position, int32_t length, int32_t* chunk) {
    ThreadMutexGuard guard(&lock_);
    return reader_.mapPosition(position, length, chunk);
}

void WrIoCtl::afterRead(uint64_t position, int32_t chunk) {
    bool completes;
    {
        ThreadMutexGuard guard(&lock_);
        completes = reader_.locate(position, chunk);
    }
    // Runs after the lock is released, because the percent computation takes the lock itself.
    if (completes) onReadBlockDone();
}

void WrIoCtl::onReadBlockDone() {
    lastReadTimeMs_ = reader_.blockTime(reader_.getCurrentBlock());
    onBlockRead(lastReadTimeMs_);
}

DWORD WrIoCtl::blockTimeToTick(DWORD timeMs) const {
    const DWORD lastWrite = lastWriteTimeMs_;
    // No block time is known yet, and dividing by it below would fail.
    if (lastWrite == 0) return firstBlockTick_;
    // The span is taken modulo 2^32, so it stays right across a wrap of the tick count.
    const DWORD span = lastBlockTick_ - firstBlockTick_;
    // With first tick 1000, last tick 5000 and last write time 2000, a block time of 500 gives
    // 1000 + 500 * 4000 / 2000 = 2000.
    return firstBlockTick_ +
           static_cast<DWORD>(static_cast<uint64_t>(timeMs) * static_cast<uint64_t>(span) / lastWrite);
}

void WrIoCtl::onBlockRead(DWORD timeMs) {
    if (mode_ == BUFFER_MODE_PLAYBACK) return;
    const DWORD tick =
        generation_ == RingGeneration::Push ? timeMs + firstBlockTick_.load() : blockTimeToTick(timeMs);
    report(-1, -1, static_cast<int>(tick));
    const DWORD last = lastPercentReadTimeMs_;
    // Recomputes only after a move of about a second: from 5000, at 6000 or later or below 4000.
    // The last >= 1000 test keeps the unsigned subtraction from wrapping.
    if (timeMs >= last + 1000 || (last >= 1000 && timeMs < last - 1000) || last == 0) {
        readPercent_ = computeReadPercent(timeMs);
        lastPercentReadTimeMs_ = timeMs;
    }
}

int32_t WrIoCtl::computeReadPercent(DWORD timeMs) {
    int32_t first, last;
    DWORD t0, t1;
    {
        ThreadMutexGuard guard(&lock_);
        readableRange(&first, &last);
    }
    const int32_t r = reader_.getCurrentBlock();
    const int32_t w = writer_.getCurrentBlock();
    const int32_t distance = generation_ == RingGeneration::Push ? 3 : lag_;
    // Near the writer the reader counts as live: with lag_ 5 and both last and w at 50, block 45
    // already gives 100.
    if (r >= last - distance || r >= w - distance) return 100;
    if (first + RING_MARGIN_BLOCKS >= r) return 0;
    timeRangeMs(&t0, &t1);
    if (t1 == t0) return 0;
    // Signed 64-bit and clamped: a read time before the window or a long stream stays within 0..100.
    const int64_t percent = (static_cast<int64_t>(timeMs) - static_cast<int64_t>(t0)) * 100 /
                            (static_cast<int64_t>(t1) - static_cast<int64_t>(t0));
    return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
}

void WrIoCtl::timeRangeMs(DWORD* first, DWORD* last) {
    ThreadMutexGuard guard(&lock_);
    int32_t f, l;
    readableRange(&f, &l);
    *first = writer_.blockTime(f);
    if (generation_ == RingGeneration::Push) {
        *last = lastWriteTimeMs_;
        return;
    }
    // The pull generation holds the end back by lag_: with l = 20 and lag_ = 5 it offers the time
    // of block 14. Short streams use the last write time instead.
    const int32_t d = l - lag_;
    *last = d < 5 ? lastWriteTimeMs_.load() : writer_.blockTime(d - 1);
}

int32_t WrIoCtl::seekBlockOf(DWORD timeMs) {
    ThreadMutexGuard guard(&lock_);
    int32_t f, l;
    readableRange(&f, &l);
    return writer_.findBlockByTime(timeMs, f, l);
}

void WrIoCtl::seekToTimePending(DWORD timeMs) {
    ThreadMutexGuard guard(&lock_);
    int32_t f, l;
    readableRange(&f, &l);
    seekBlock_ = writer_.findBlockByTime(timeMs, f, l);
    // A seek into the reader's current block stores the block but leaves nothing pending and
    // interrupts no wait.
    if (reader_.getCurrentBlock() != seekBlock_) {
        seekPending_ = true;
        seekInterrupt_ = true;
        SetEvent(dataEvent_);
    }
}
