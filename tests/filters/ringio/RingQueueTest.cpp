// The ring's time table and controller: block mapping, time search, readable window and read percent.
#include <gtest/gtest.h>

#include "QueueBuf.h"
#include "RingBufferTypes.h"
#include "WrIoCtl.h"
#include "windows.h"

namespace {

// Checks the ring's bookkeeping by reporting blocks as written or read, without moving any stream
// data. The first tests use a bare QueueBuf and QueueCtlBase and set block times by hand to check
// position mapping and the time search. The others use the Ring fixture, where block completions
// move the writer and supply the times that the window, seek, percent and tick queries work from.
// Writes must therefore come before queries, and in the percent tests the reader is placed before
// each query.
constexpr int32_t BS = 65536;
// The queue and controller take the block size by pointer, so it needs an object with an address
// that outlives them.
const int32_t kBlockSize = BS;

// A controller over an N-block ring whose writer and reader are moved block by block.
struct Ring {
    explicit Ring(int32_t blocks, int32_t lag = 3, RingGeneration gen = RingGeneration::Pull)
        : queue(&kBlockSize, static_cast<uint64_t>(blocks) * BS, gen == RingGeneration::Push),
          abortEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          ctl(nullptr, 1, lag, &queue, BUFFER_MODE_TIMESHIFT, &kBlockSize, abortEvent, gen) {}
    ~Ring() { CloseHandle(abortEvent); }
    // Completes logical block b at time t.
    void writeBlock(int32_t b, DWORD t) { ctl.afterWrite(static_cast<uint64_t>(b) * BS, BS, t); }
    void writeBlocks(int32_t count, DWORD step) {
        // Times start at one step, not 0, so block b carries (b + 1) * step: with step 10, block
        // 99 completes at 1000.
        for (int32_t b = 0; b < count; ++b) writeBlock(b, static_cast<DWORD>(b + 1) * step);
    }
    void readBlock(int32_t b) { ctl.afterRead(static_cast<uint64_t>(b) * BS, BS); }
    // Members are initialised in declaration order, and ctl receives both the queue's address and
    // the event handle, so it must stay last.
    QueueBuf queue;
    HANDLE abortEvent;
    WrIoCtl ctl;
};

}  // namespace

TEST(RingQueue, LogicalBlocksWrapPastTheKeptBlocks) {
    QueueBuf queue(&kBlockSize, 20ull * 1048576, false);
    ASSERT_EQ(320, queue.getBlockCount());
    QueueCtlBase ctl(&queue, true);
    // The first five blocks keep their place and later ones cycle through the other 315, so 1000
    // maps to 5 + (1000 - 5) % 315 = 55.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},     {4, 4},   {5, 5},     {319, 319}, {320, 5},
                                                 {634, 319}, {635, 5}, {949, 319}, {1000, 55}};
    for (auto [logical, physical] : cases) EXPECT_EQ(physical, ctl.physicalBlock(logical)) << logical;
    for (int32_t b = 320; b < 5000; ++b) ASSERT_GE(ctl.physicalBlock(b), KEPT_BLOCKS) << b;
    int32_t chunk = 0;
    EXPECT_EQ(5ull * BS + 100, ctl.mapPosition(320ull * BS + 100, BS, &chunk));
    // A chunk ends at its block's edge, so starting 100 bytes in leaves 65436 of the requested
    // 65536.
    EXPECT_EQ(BS - 100, chunk);
    QueueCtlBase linear(&queue, false);
    EXPECT_EQ(400, linear.physicalBlock(400));
}

TEST(RingQueue, TimeTableIgnoresIndicesOutsideTheRing) {
    QueueBuf queue(&kBlockSize, 16ull * BS, false);
    queue.setIndexValue(-1, 7);
    queue.setIndexValue(16, 7);
    queue.setIndexValue(15, 9);
    EXPECT_EQ(0u, queue.getIndexValue(16));
    EXPECT_EQ(9u, queue.getIndexValue(15));
}

TEST(RingQueue, FindBlockByTimeGivesTheLastBlockBelowTheTime) {
    QueueBuf queue(&kBlockSize, 64ull * BS, false);
    QueueCtlBase ctl(&queue, true);
    for (int32_t b = 0; b < 64; ++b) queue.setIndexValue(b, static_cast<DWORD>(b * 100 + 100));
    struct Case {
        DWORD t;
        // An empty range or a time below the whole range gives low. For 1000 the answer is 8,
        // since block 9 holds exactly 1000 and the comparison is strict.
        int32_t low, high, expect;
    } cases[] = {
        {0, 0, 64, 0},      {100, 0, 64, 0},     {101, 0, 64, 0}, {201, 0, 64, 1}, {1000, 0, 64, 8},
        {99999, 0, 64, 63}, {99999, 10, 20, 19}, {0, 10, 20, 10}, {500, 7, 7, 7},
    };
    for (const Case& c : cases) {
        const int32_t got = ctl.findBlockByTime(c.t, c.low, c.high);
        EXPECT_EQ(c.expect, got) << c.t << " in [" << c.low << "," << c.high << ")";
        if (c.high > c.low) {
            EXPECT_LT(got, c.high);
        }
    }
}

TEST(RingQueue, ReadableWindowAfterAWrapKeepsTheMargin) {
    Ring ring(20 * 16);  // 20 MB
    ring.writeBlocks(100, 10);
    int32_t first, last;
    ring.ctl.readableRange(&first, &last);
    EXPECT_EQ(0, first);
    EXPECT_EQ(99, last);
    for (int32_t b = 100; b < 700; ++b) ring.writeBlock(b, static_cast<DWORD>(b + 1) * 10);
    const int32_t w = 699;
    ring.ctl.readableRange(&first, &last);
    // The window starts 10 blocks after the oldest block still in the ring: 699 - 320 + 10 = 389.
    EXPECT_EQ(w - 320 + 10, first);
    EXPECT_EQ(w, last);
    // The times run from before the window to past the newest block's 7000, so seeks are held at
    // both ends, the upper one a block short of the writer.
    for (DWORD t = 0; t < 8000; t += 37) {
        const int32_t b = ring.ctl.seekBlockOf(t);
        ASSERT_GE(b, w - 320 + 10);
        ASSERT_LE(b, w - 1);
    }
    DWORD t0, t1;
    ring.ctl.timeRangeMs(&t0, &t1);
    EXPECT_EQ(static_cast<DWORD>(w - 320 + 10 + 1) * 10, t0);
    // The newest offered time is lag + 1 blocks behind the writer.
    EXPECT_EQ(static_cast<DWORD>(w - 3 - 1 + 1) * 10, t1);
}

TEST(RingQueue, FewBlocksOfferTheLastCompletedBlocksTime) {
    Ring ring(320, 3);
    ring.writeBlocks(6, 40);  // writer at block 5, 5 - lag < 5
    DWORD t0, t1;
    // Lag + 1 blocks behind the writer would be block 1 with time 80, but this close to the start
    // the newest block's 240 is offered instead.
    ring.ctl.timeRangeMs(&t0, &t1);
    EXPECT_EQ(40u, t0);
    EXPECT_EQ(240u, t1);
}

TEST(RingQueue, ReadPercentFollowsTheReadersPlaceInTheWindow) {
    Ring ring(32, 3);
    for (int32_t b = 0; b < 61; ++b) ring.writeBlock(b, static_cast<DWORD>(b + 1) * 100);
    // w = 60, window [38, 60), offered times t0 = time(38), t1 = time(56).
    struct Case {
        int32_t readerBlock;
        DWORD t;
        int32_t expect;
    } cases[] = {
        {58, 5900, 100},  // within lag of the writer
        {40, 4100, 0},    // within 10 blocks of the oldest readable block
        {52, 5300, (5300 - 3900) * 100 / (5700 - 3900)},
        {52, 100, 0},            // a time before the window never wraps below 0
        {52, 4000000000u, 100},  // nor one far beyond it above 100
    };
    for (const Case& c : cases) {
        ring.readBlock(c.readerBlock);
        EXPECT_EQ(c.expect, ring.ctl.computeReadPercent(c.t)) << c.readerBlock << " " << c.t;
    }
}

TEST(RingQueue, PushGenerationMeasuresTheLiveEdgeWithThreeBlocks) {
    Ring ring(32, 16, RingGeneration::Push);
    for (int32_t b = 0; b < 61; ++b) ring.writeBlock(b, static_cast<DWORD>(b + 1) * 100);
    // Block 56 is four behind the writer at 60 and block 57 is three. The configured lag of 16
    // would have counted both as live.
    ring.readBlock(56);
    EXPECT_LT(ring.ctl.computeReadPercent(5700), 100);
    ring.readBlock(57);
    EXPECT_EQ(100, ring.ctl.computeReadPercent(5800));
}

TEST(RingQueue, ReadTickInterpolationSurvivesATickWrap) {
    // The first block at a tick just before the wrap, and at tick 0 itself.
    for (uint64_t start : {0xFFFFFFFFull - 250, 0x100000000ull}) {
        kivo::win::testing::installVirtualClock(start);
        Ring ring(32, 3);
        for (int32_t b = 0; b < 6; ++b) {
            ring.writeBlock(b, static_cast<DWORD>(b) * 100);
            kivo::win::testing::advanceVirtualClock(100);
        }
        const DWORD firstTick = static_cast<DWORD>(start);
        EXPECT_EQ(firstTick + 300u, ring.ctl.blockTimeToTick(300)) << start;
        EXPECT_EQ(firstTick + 500u, ring.ctl.blockTimeToTick(500)) << start;
        kivo::win::testing::removeVirtualClock();
    }
}
