// The push generation's stream queue: filling, the record stop, pending seeks, abort and progress resets.
#include "CAsyncIo.h"

#include <gtest/gtest.h>

#include <future>

#include "RingTestSupport.h"
#include "com/hresult.h"
#include "kivotest/TestEnv.h"
#include "windows.h"

using ringtest::FakeStore;
namespace vclock = kivo::win::testing;

namespace {

constexpr int32_t BS = 65536;

class RingIo : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = kivo::test::freshDir("push");
        store.recordFile = dir + "/Rec.mpg";
        store.pauseFile = dir + "/Pause.mpg";
    }
    void TearDown() override {
        q.close();
        if (vclock::virtualClockInstalled()) vclock::removeVirtualClock();
    }
    int32_t writeBlocks(int count, uint64_t stepMs = 0) {
        std::vector<uint8_t> block(BS);
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < BS; ++j) block[j] = static_cast<uint8_t>(blocks + j);
            ++blocks;
            int32_t n = 0;
            const int32_t r = q.write(BS, block.data(), &n);
            if (r != 0) return r;
            if (stepMs) vclock::advanceVirtualClock(stepMs);
        }
        return 0;
    }

    std::string dir;
    FakeStore store;
    int64_t freeMB = 100;
    int blocks = 0;
    ringio::CAsyncIo q{FakeStore::binder, [this](const std::string&) { return freeMB; }};
};

}  // namespace

TEST_F(RingIo, FillingLastsUntilTheSecondWholeBlock) {
    q.open((dir + "/f.bin").c_str(), 4);
    EXPECT_EQ(BUFFER_MODE_TIMESHIFT, q.ring().getMode());
    EXPECT_TRUE(q.isFilling());
    std::vector<uint8_t> data(2 * BS);
    int32_t n = 0;
    ASSERT_EQ(0, q.write(BS + 1, data.data(), &n));
    EXPECT_TRUE(q.isFilling());
    ASSERT_EQ(0, q.write(BS - 2, data.data(), &n));
    EXPECT_TRUE(q.isFilling());
    ASSERT_EQ(0, q.write(1, data.data(), &n));
    EXPECT_FALSE(q.isFilling());
    q.close();
    EXPECT_TRUE(q.isFilling());
}

TEST_F(RingIo, SetReadAheadIgnoresItsArgument) {
    q.open((dir + "/r.bin").c_str(), 4);
    for (int32_t bytes : {0, 1600, 524288, 1 << 30}) {
        q.setReadAhead(bytes);
        EXPECT_EQ(1, q.ring().getReadAhead()) << bytes;
        EXPECT_EQ(3, q.ring().getLag()) << bytes;
    }
    q.setWriteChunkSize(0);
    EXPECT_EQ(RING_BLOCK_SIZE, q.ring().getWriteChunkSize());
    q.setWriteChunkSize(4096);
    EXPECT_EQ(4096, q.ring().getWriteChunkSize());
}

TEST_F(RingIo, RecordingReturnsFailTwoMegabytesBeforeItsCapacity) {
    freeMB = 100;
    q.openFromSettings(store.asProp(), 1);
    ASSERT_EQ(100ull * 1048576, q.ring().getCapacity());
    const int64_t stopAt = 102760448;  // 100 MB less 2 MiB
    std::vector<uint8_t> big(16 * 1048576, 0x42);
    int32_t n = 0;
    int64_t at = 0;
    while (at + static_cast<int64_t>(big.size()) <= stopAt - 1) {
        ASSERT_EQ(0, q.write(static_cast<int32_t>(big.size()), big.data(), &n));
        at += n;
    }
    ASSERT_EQ(0, q.write(static_cast<int32_t>(stopAt - 1 - at), big.data(), &n));
    at += n;
    EXPECT_EQ(0, q.write(0, big.data(), &n));
    // The byte that reaches the limit is written, and the call fails.
    EXPECT_EQ(static_cast<int32_t>(E_FAIL), q.write(1, big.data(), &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(static_cast<int32_t>(E_FAIL), q.write(1000, big.data(), &n));
    EXPECT_EQ(1000, n);
    // Never past the capacity, whatever the caller does next.
    EXPECT_EQ(static_cast<int32_t>(E_FAIL), q.write(static_cast<int32_t>(big.size()), big.data(), &n));
    EXPECT_EQ(2 * 1048576 - 1000, n);
    q.close();
    EXPECT_EQ(100ull * 1048576, ringtest::readBytes(store.recordFile).size());
}

TEST_F(RingIo, SeekIsPendingOnlyWhenItMovesTheReader) {
    vclock::installVirtualClock();
    q.open((dir + "/s.bin").c_str(), 2);
    EXPECT_FALSE(q.isSeekPending());
    EXPECT_EQ(0, q.getSeekPosition());
    ASSERT_EQ(0, writeBlocks(20, 100));
    std::vector<uint8_t> out(BS);
    int32_t got = -1;
    ASSERT_EQ(0, q.read(8 * BS, BS, out.data(), &got));
    EXPECT_EQ(BS, got);
    EXPECT_EQ(static_cast<uint8_t>(8), out[0]);
    // Block k was complete at k x 100 ms: 850 ms lies in block 8, where the reader is.
    ASSERT_TRUE(q.seekToTime(850 * 10000));
    EXPECT_FALSE(q.isSeekPending());
    ASSERT_TRUE(q.seekToTime(450 * 10000));
    EXPECT_TRUE(q.isSeekPending());
    EXPECT_EQ(4 * BS, q.getSeekPosition());
    q.clearSeekPending();
    EXPECT_FALSE(q.isSeekPending());
    REFERENCE_TIME first = 0, last = 0;
    ASSERT_TRUE(q.getTimeRange(&first, &last));
    EXPECT_EQ(0, first);
    EXPECT_EQ(1900 * 10000, last);  // the last completed block, no lag
}

// A seek releases a reader waiting at the live edge at once (its pin then reads where the seek leads);
// one seek releases one wait only, and a seek that came before the wait releases that wait.
TEST_F(RingIo, SeekReleasesAReaderWaitingAtTheLiveEdge) {
    vclock::installVirtualClock();
    q.open((dir + "/w.bin").c_str(), 2);
    ASSERT_EQ(0, writeBlocks(20, 100));
    std::vector<uint8_t> out(BS);
    int32_t got = 0;
    ASSERT_EQ(0, q.read(8 * BS, BS, out.data(), &got));
    const DWORD tick = GetTickCount();
    auto live = [&] {
        return std::async(std::launch::async, [&] { return q.read(19 * BS, BS, out.data(), &got); });
    };

    auto waiting = live();
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    ASSERT_TRUE(q.seekToTime(450 * 10000));
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(1, waiting.get());
    EXPECT_TRUE(q.isSeekPending());
    EXPECT_EQ(4 * BS, q.getSeekPosition());
    EXPECT_EQ(tick, GetTickCount());  // no time-out ended it

    // Already answered: the next read at the edge waits for data again, and gets it.
    waiting = live();
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    ASSERT_EQ(0, writeBlocks(3, 100));
    EXPECT_EQ(0, waiting.get());
    EXPECT_EQ(static_cast<uint8_t>(19), out[0]);

    // Taken over before the wait began: that wait ends at once; once cleared, a seek wakes nothing.
    q.clearSeekPending();
    ASSERT_TRUE(q.seekToTime(450 * 10000));
    EXPECT_EQ(1, q.read(22 * BS, BS, out.data(), &got));
    q.clearSeekPending();
    waiting = std::async(std::launch::async, [&] { return q.read(22 * BS, BS, out.data(), &got); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    SetEvent(q.getAbortEvent());
    EXPECT_EQ(1, waiting.get());
    ResetEvent(q.getAbortEvent());
    EXPECT_EQ(tick + 300, GetTickCount());
}

TEST_F(RingIo, AbortedReaderGetsNothing) {
    vclock::installVirtualClock();
    q.open((dir + "/a.bin").c_str(), 2);
    ASSERT_EQ(0, writeBlocks(2));
    std::vector<uint8_t> out(BS, 0);
    int32_t got = 77;
    auto reader = std::async(std::launch::async, [&] { return q.read(5 * BS, BS, out.data(), &got); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    SetEvent(q.getAbortEvent());
    EXPECT_EQ(1, reader.get());
    EXPECT_EQ(77, got);
    EXPECT_EQ(std::vector<uint8_t>(BS, 0), out);
    ResetEvent(q.getAbortEvent());
}

TEST_F(RingIo, ProgressResetKeepsTheTimeTableOnItsBase) {
    vclock::installVirtualClock(50000000);
    q.openFromSettings(store.asProp(), 2);
    ASSERT_EQ(0, writeBlocks(10, 100));
    q.resetWriterProgress();
    ASSERT_EQ(0, writeBlocks(10, 100));
    REFERENCE_TIME first = 0, last = 0;
    ASSERT_TRUE(q.getTimeRange(&first, &last));
    // Stream times from the first write, not the machine's tick count.
    EXPECT_EQ(1900 * 10000, last);
    ASSERT_TRUE(q.seekToTime(1500 * 10000));
    EXPECT_EQ(14 * BS, q.getSeekPosition());
    const auto reports = store.takeReports();
    const auto reset = std::find(reports.begin(), reports.end(), std::make_tuple(0, 0, 0));
    ASSERT_NE(reports.end(), reset);
    // After the reset the viewer is told the first-write tick again.
    ASSERT_NE(reports.end(), reset + 1);
    EXPECT_EQ(std::make_tuple(50000000, -1, -1), *(reset + 1));
}

TEST_F(RingIo, SmallRingsAreRefused) {
    q.open((dir + "/z.bin").c_str(), 0);
    EXPECT_FALSE(q.isOpened());
    q.open((dir + "/z.bin").c_str(), -1);
    EXPECT_FALSE(q.isOpened());
}
