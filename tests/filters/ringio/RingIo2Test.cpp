// The pull generation's buffer: record, time shift and play back through its interface, with real streams.
#include "CAsyncIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "RingTestSupport.h"
#include "com/hresult.h"
#include "kivotest/TestEnv.h"
#include "windows.h"

using ringtest::FakeStore;
using ringtest::readBytes;
namespace vclock = kivo::win::testing;

namespace {

// Drives the buffer through a fixture that gives it a fresh folder, a fake settings store and a
// settable amount of free space. Positions are byte offsets in the stream and times count 100 ns
// units from the first write. Timing tests install the virtual clock before they open the buffer.
// Where a call has to block, they run it in a second thread, wait until it sleeps on that clock,
// and only then write, move the clock, abort or close.
constexpr int32_t BS = 65536;

// The buffer is declared last and so destroyed first, while the store and the free space that its
// callback reads still exist.
class RingIo2 : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = kivo::test::freshDir("ring");
        store.recordFile = dir + "/Rec.mpg";
        store.pauseFile = dir + "/Pause.mpg";
    }
    void TearDown() override {
        // The buffer closes while the clock it ran under is still installed.
        buf.close();
        if (vclock::virtualClockInstalled()) vclock::removeVirtualClock();
    }
    // Writes bytes in chunks of `chunk`, advancing the virtual clock by stepMs per chunk when one is
    // installed.
    int32_t writeAll(const std::vector<uint8_t>& bytes, size_t chunk, uint64_t stepMs = 0) {
        // The clock moves after each write, so chunk i is written at i x stepMs. A short last
        // chunk moves it by a full step too. The first failing result ends the loop and is
        // returned, without a clock step for that chunk.
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const int32_t n = static_cast<int32_t>(std::min(chunk, bytes.size() - at));
            int32_t written = 0;
            const int32_t r = buf.write(n, bytes.data() + at, &written);
            if (r != 0) return r;
            if (stepMs) vclock::advanceVirtualClock(stepMs);
        }
        return 0;
    }
    std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> v(n);
        // 31 x 65536 is a multiple of 256, so the first term alone would make all blocks equal.
        // Adding the block number tells them apart: the first byte of block 3 is 3, and a block
        // read from the wrong place shows up.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 65536);
        return v;
    }

    std::string dir;
    FakeStore store;
    int64_t freeMB = 100;
    // The callback reads freeMB when it is called, so a test can change the free space between two
    // opens.
    ringio2::CAsyncIo buf{FakeStore::binder, [this](const std::string&) { return freeMB; }};
};

}  // namespace

TEST_F(RingIo2, RecordedProgramStreamIsTheSameStreamForFfprobe) {
    const std::string input = ringtest::testStream("small");
    const auto bytes = readBytes(input);
    ASSERT_NE(0u, bytes.size() % BS) << "the stream should end in a partial block";
    buf.openFromSettings(store.asProp(), 1);
    ASSERT_TRUE(buf.isOpened());
    EXPECT_EQ(BUFFER_MODE_RECORD, buf.getMode());
    EXPECT_EQ(store.recordFile, buf.getFileName());
    // 47000 does not divide 65536, so writes cross block borders: the second chunk covers bytes
    // 47000 to 93999 and the border at 65536.
    ASSERT_EQ(0, writeAll(bytes, 47000));
    buf.close();
    // Every byte, the last partial block too.
    EXPECT_EQ(bytes, readBytes(store.recordFile));
    const auto a = ringtest::probe(input), b = ringtest::probe(store.recordFile);
    ASSERT_TRUE(b.ok);
    EXPECT_DOUBLE_EQ(a.duration, b.duration);
    EXPECT_EQ(a.videoPackets, b.videoPackets);
    EXPECT_EQ(a.audioPackets, b.audioPackets);
    EXPECT_GT(b.videoPackets, 90);
}

TEST_F(RingIo2, OpenFromSettingsSizesTheRingAndDeletesOldFiles) {
    kivo::test::writeFile(store.pauseFile, "old pause");
    kivo::test::writeFile(store.recordFile, "old recording");
    store.systemSpaceMB = 30;
    store.pauseBufferSizeMB = 12;
    store.videoBitRateCode = 3200;
    freeMB = 100;
    buf.openFromSettings(store.asProp(), 2);
    EXPECT_EQ(BUFFER_MODE_TIMESHIFT, buf.getMode());
    EXPECT_EQ(12ull * 1048576, buf.ring().getCapacity());
    EXPECT_EQ(16, buf.ring().getLag());  // 8 Mbit/s: 16 blocks a second
    EXPECT_EQ(5, buf.ring().getReadAhead());
    EXPECT_EQ(0u, readBytes(store.pauseFile).size());
    // Opening for time shift replaces only the old pause file; the recording goes when the buffer
    // is opened for recording below, and the pause file goes with it.
    EXPECT_EQ("old recording", kivo::test::readFile(store.recordFile));
    buf.openFromSettings(store.asProp(), 1);
    EXPECT_EQ(70ull * 1048576, buf.ring().getCapacity());  // free space less "SystemSpace"
    EXPECT_FALSE(PathFileExistsA(store.pauseFile.c_str()));
    EXPECT_EQ(0u, readBytes(store.recordFile).size());
    // 5 MB free less the 30 MB of system space is negative, which must end at the lower bound and
    // not wrap to a huge capacity.
    freeMB = 5;
    buf.openFromSettings(store.asProp(), 1);
    EXPECT_EQ(10ull * 1048576, buf.ring().getCapacity());  // never below 10 MB
    int64_t total = 0, available = 0;
    EXPECT_TRUE(buf.getLength(&total, &available));
    // Nothing has been written yet: the length of a ring being recorded is this fixed figure, not
    // the bytes so far.
    EXPECT_EQ(94698ll * 1048576, total);
    EXPECT_EQ(total, available);
}

TEST_F(RingIo2, SetReadAheadTurnsBytesIntoBlocks) {
    buf.open((dir + "/p.bin").c_str(), 2);
    EXPECT_EQ(1, buf.ring().getReadAhead());
    EXPECT_EQ(3, buf.ring().getLag());
    const struct {
        int32_t bytes, readAhead, lag;
    } cases[] = {{0, 1, 3}, {1600, 1, 3}, {1048576, 5, 16}, {10 * BS, 3, 10}, {-5, 1, 3}};
    for (auto c : cases) {
        buf.setReadAhead(c.bytes);
        EXPECT_EQ(c.readAhead, buf.ring().getReadAhead()) << c.bytes;
        EXPECT_EQ(c.lag, buf.ring().getLag()) << c.bytes;
    }
}

TEST_F(RingIo2, NothingOpenAnswersFalseAndTouchesNothing) {
    REFERENCE_TIME a = 7, b = 7;
    EXPECT_FALSE(buf.getTimeRange(&a, &b));
    // getTimeRange leaves its outputs alone when it fails, while getLength below sets the total to
    // 0. Callers can't treat the two alike.
    EXPECT_EQ(7, a);
    EXPECT_FALSE(buf.seekToTime(10000000));
    int64_t total = 1, available = 1;
    EXPECT_FALSE(buf.getLength(&total, &available));
    EXPECT_EQ(0, total);
    uint8_t x[16];
    EXPECT_EQ(1, buf.read(0, 16, x));
    EXPECT_EQ(1, buf.readFromFile(0, 16, x));
    EXPECT_EQ(-1, buf.getReadPercent());
    EXPECT_EQ(0, buf.getWritePosition());
    int32_t w = 5;
    EXPECT_TRUE(buf.waitForWriteProgress(&w));
    EXPECT_EQ(0, w);
    // The null pointer is reported ahead of the missing ring, which would have answered 1 after a
    // long wait.
    EXPECT_EQ(static_cast<int32_t>(E_POINTER), buf.write(16, x, nullptr));
    EXPECT_EQ(65536, buf.getBlockSize());
}

TEST_F(RingIo2, WriteBeforeAnyOpenGivesUpAfterTenSeconds) {
    vclock::installVirtualClock();
    const DWORD start = GetTickCount();
    auto result = std::async(std::launch::async, [&] {
        uint8_t x[8] = {};
        int32_t n = 0;
        return buf.write(8, x, &n);
    });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // The clock moves only when the writer sleeps on it, so each step ends a sleep that has
        // begun. The bounded wait lets the loop look at the future again once the writer has
        // returned and nobody sleeps any more.
        if (vclock::waitForVirtualClockWaiters(1, 200)) vclock::advanceVirtualClock(50);
    }
    EXPECT_EQ(1, result.get());
    // More than 200 sleeps of 50 ms, each on its own.
    EXPECT_GE(GetTickCount() - start, 10050u);
}

TEST_F(RingIo2, TimeShiftRingKeepsItsFirstBlocksAndOffersTheNewestWindow) {
    vclock::installVirtualClock();
    const std::string file = dir + "/ts.bin";
    buf.open(file.c_str(), 1);  // N = 16
    const auto bytes = pattern(40 * BS + 1234);
    ASSERT_EQ(0, writeAll(bytes, BS / 4, 25));  // 100 ms per block
    // The first five blocks still hold the start of the stream.
    std::vector<uint8_t> kept(5 * BS);
    ASSERT_EQ(0, buf.readFromFile(0, 5 * BS, kept.data()));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));
    const int32_t w = 40;
    // The position counts whole blocks: the 1234 bytes written into block 40 do not show.
    EXPECT_EQ(static_cast<int64_t>(w) * BS, buf.getWritePosition());
    REFERENCE_TIME first = 0, last = 0;
    ASSERT_TRUE(buf.getTimeRange(&first, &last));
    // Block k is complete after chunk 4k + 3, at (4k + 3) x 25 ms.
    EXPECT_EQ((100ll * (w - 16 + 10) + 75) * 10000, first);
    // Seeks every 100 ms from 0 to 5.9 s, although the stream lasts about 4 s and its window
    // starts at block 34. Times before the window or past the end must still land on blocks 34 to
    // 39.
    for (REFERENCE_TIME t = 0; t < 60000000; t += 1000000) {
        ASSERT_TRUE(buf.seekToTime(t));
        ASSERT_GE(buf.getSeekBlock(), w - 16 + 10);
        ASSERT_LE(buf.getSeekBlock(), w - 1);
    }
    // The newest readable block reads back as written, the overwritten one is refused.
    std::vector<uint8_t> out(BS);
    ASSERT_EQ(0, buf.read(static_cast<int64_t>(w - 2) * BS, BS, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + (w - 2) * BS));
    // Of 16 blocks 5 are kept, so 11 slots rotate and block 28 shares its slot with block 39,
    // which has overwritten it.
    EXPECT_EQ(1, buf.read(static_cast<int64_t>(w - 12) * BS, BS, out.data()));
}

TEST_F(RingIo2, PositionReportsFollowWritesReadsAndReset) {
    vclock::installVirtualClock();
    buf.openFromSettings(store.asProp(), 2);
    // Drops what the open reported, so that the counts below start with the first write.
    store.takeReports();
    const DWORD t0 = GetTickCount();
    std::vector<uint8_t> block(BS, 0x11);
    int32_t n = 0;
    ASSERT_EQ(0, buf.write(BS / 2, block.data(), &n));
    vclock::advanceVirtualClock(40);
    ASSERT_EQ(0, buf.write(BS / 2, block.data(), &n));
    vclock::advanceVirtualClock(60);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(0, buf.write(BS, block.data(), &n));
    auto reports = store.takeReports();
    // One report for the first write and one for each of the eight completed blocks: the two
    // halves make block 0, the loop blocks 1 to 7. A field of -1 carries no news.
    ASSERT_EQ(9u, reports.size());
    EXPECT_EQ(std::make_tuple(static_cast<int>(t0), -1, -1), reports[0]);
    EXPECT_EQ(std::make_tuple(-1, static_cast<int>(t0 + 40), -1), reports[1]);
    EXPECT_EQ(std::make_tuple(-1, static_cast<int>(t0 + 100), -1), reports[2]);
    std::vector<uint8_t> out(BS);
    ASSERT_EQ(0, buf.read(0, BS, out.data()));
    reports = store.takeReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(-1, std::get<0>(reports[0]));
    // Stream time 40 ms on the ticks of the blocks: first block tick + 40 x 60 / 100.
    EXPECT_EQ(static_cast<int>(t0 + 40 + 24), std::get<2>(reports[0]));
    // The reader stands in block 0, which was completed 40 ms after the first write.
    EXPECT_EQ(400000ll, buf.getReadTime());
    buf.resetProgress();
    EXPECT_EQ(std::make_tuple(0, 0, 0), store.takeReports().at(0));
}

TEST_F(RingIo2, ReaderAtTheLiveEdgeWaitsForTheNextBlock) {
    vclock::installVirtualClock();
    buf.open((dir + "/edge.bin").c_str(), 2);
    const auto bytes = pattern(6 * BS);
    int32_t n = 0;
    ASSERT_EQ(0, buf.write(3 * BS, bytes.data(), &n));
    std::vector<uint8_t> out(BS);
    // Far enough behind: at once.
    ASSERT_EQ(0, buf.read(0, BS, out.data()));
    // The block the writer is still in: waits, and gets the bytes once they are written.
    auto reader = std::async(std::launch::async, [&] { return buf.read(3 * BS, 100, out.data()); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    // Block 3 complete: its end is not yet a block behind the writer, so the reader waits on.
    ASSERT_EQ(0, buf.write(BS, bytes.data() + 3 * BS, &n));
    // This wait runs in real time and gives a reader released too early the chance to show itself.
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(100)));
    ASSERT_EQ(0, buf.write(BS, bytes.data() + 4 * BS, &n));
    // The clock has not moved since the read began, so it is the write itself that wakes the
    // reader.
    ASSERT_EQ(0, reader.get());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, bytes.begin() + 3 * BS));
}

TEST_F(RingIo2, ReaderWaitEndsByAbortOrAfterFiveSeconds) {
    vclock::installVirtualClock();
    buf.open((dir + "/abort.bin").c_str(), 2);
    std::vector<uint8_t> data(BS, 0x5A);
    int32_t n = 0;
    ASSERT_EQ(0, buf.write(BS, data.data(), &n));
    std::vector<uint8_t> out(BS, 0);
    // The writer stops; the filter's Stop sets the abort event and the reader gets nothing.
    auto aborted = std::async(std::launch::async, [&] { return buf.read(BS, BS, out.data()); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    SetEvent(buf.getAbortEvent());
    EXPECT_EQ(1, aborted.get());
    EXPECT_EQ(std::vector<uint8_t>(BS, 0), out);
    // The event is cleared first, so that only the clock can end the next read.
    ResetEvent(buf.getAbortEvent());
    const DWORD start = GetTickCount();
    auto timedOut = std::async(std::launch::async, [&] { return buf.read(BS, BS, out.data()); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    // One millisecond short of the limit the reader must still wait; the next step completes the
    // 5000 ms.
    vclock::advanceVirtualClock(4999);
    EXPECT_EQ(std::future_status::timeout, timedOut.wait_for(std::chrono::milliseconds(50)));
    vclock::advanceVirtualClock(1);
    EXPECT_EQ(1, timedOut.get());
    EXPECT_EQ(5000u, GetTickCount() - start);
}

TEST_F(RingIo2, RecordingStopsAtItsSpaceInsteadOfOverwritingItsStart) {
    freeMB = 10;
    buf.openFromSettings(store.asProp(), 1);
    ASSERT_EQ(10ull * 1048576, buf.ring().getCapacity());
    const auto bytes = pattern(11 * 1048576);
    std::vector<std::string> debug;
    kivo::win::testing::setDebugCapture([&](const std::string& s) { debug.push_back(s); });
    int32_t written = 0;
    EXPECT_EQ(0, buf.write(10 * 1048576 - 100, bytes.data(), &written));
    // Only 100 bytes are left, so the call stores those, reports them in written and still fails.
    // Later writes store nothing.
    EXPECT_EQ(1, buf.write(1000, bytes.data() + 10 * 1048576 - 100, &written));
    EXPECT_EQ(100, written);
    EXPECT_EQ(1, buf.write(1000, bytes.data(), &written));
    EXPECT_EQ(0, written);
    // The capture refers to the local vector, so it is removed before that goes out of scope.
    kivo::win::testing::setDebugCapture({});
    buf.close();
    const auto file = readBytes(store.recordFile);
    ASSERT_EQ(10u * 1048576, file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin()));
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Write: the recording is full and stops"), debug.end());
}

TEST_F(RingIo2, SeekBackInTimeShiftLandsOnThePacketsOfThatMoment) {
    const std::string input = ringtest::testStream("cbr");
    const auto bytes = readBytes(input);
    const auto packets = ringtest::videoPacketTimes(input);
    ASSERT_GT(packets.size(), 150u);
    vclock::installVirtualClock();
    buf.open((dir + "/shift.bin").c_str(), 2);  // 32 blocks: the stream wraps the ring
    ASSERT_GT(bytes.size(), 40u * BS);
    // Feed the stream in 2048-byte packs with the clock at each pack's stream time.
    double streamTime = packets.front().first;
    const double startTime = streamTime;
    size_t next = 0;
    uint64_t clockMs = 0;
    for (size_t at = 0; at < bytes.size(); at += 2048) {
        // Takes in the packets that start at or before this pack. Their times can step back where
        // frames are reordered, and max keeps the stream time, and so the clock, from running
        // backwards.
        while (next < packets.size() && packets[next].second <= static_cast<int64_t>(at))
            streamTime = std::max(streamTime, packets[next++].first);
        const uint64_t wantMs = static_cast<uint64_t>((streamTime - startTime) * 1000);
        if (wantMs > clockMs) {
            vclock::advanceVirtualClock(wantMs - clockMs);
            clockMs = wantMs;
        }
        int32_t n = 0;
        ASSERT_EQ(0, buf.write(static_cast<int32_t>(std::min<size_t>(2048, bytes.size() - at)),
                               bytes.data() + at, &n));
    }
    REFERENCE_TIME first = 0, last = 0;
    ASSERT_TRUE(buf.getTimeRange(&first, &last));
    const double backSeconds = 1.0;
    // The target is one second before the end of the readable range, which trails the writer.
    const REFERENCE_TIME target = last - static_cast<REFERENCE_TIME>(backSeconds * 1e7);
    ASSERT_GT(target, first);
    ASSERT_TRUE(buf.seekToTime(target));
    const int64_t from = static_cast<int64_t>(buf.getSeekBlock()) * BS;
    // Read from the seek position up to the newest block a reader may take at once.
    std::vector<uint8_t> cut;
    std::vector<uint8_t> block(BS);
    for (int64_t pos = from; buf.read(pos, BS, block.data()) == 0; pos += BS) {
        // Each block is compared at its stream position, so data from another lap of the ring
        // would fail here and not only blur the time check below.
        ASSERT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + pos)) << pos;
        cut.insert(cut.end(), block.begin(), block.end());
        if (cut.size() >= 10u * BS) break;
    }
    ASSERT_GE(cut.size(), 4u * BS);
    const std::string cutFile = dir + "/cut.mpg";
    ringtest::writeBytes(cutFile, cut);
    const auto cutPackets = ringtest::videoPacketTimes(cutFile);
    ASSERT_FALSE(cutPackets.empty());
    double firstPts = cutPackets.front().first;
    // The first packet in file order need not have the lowest time, so the minimum of all is
    // taken.
    for (auto& p : cutPackets) firstPts = std::min(firstPts, p.first);
    // Buffer times start at 0 with the first write, packet times at startTime, so the offset is
    // added before the two are compared.
    const double wanted = startTime + static_cast<double>(target) / 1e7;
    // Within a block of stream plus a GOP's reordering.
    EXPECT_NEAR(wanted, firstPts, 0.6) << "seek block " << buf.getSeekBlock();
}

TEST_F(RingIo2, PlayBackOpensAnExistingFileWithItsDuration) {
    const std::string input = ringtest::privateCopy(ringtest::testStream("timecode"));
    const auto bytes = readBytes(input);
    // A size of -1 opens the existing file for playback instead of creating a ring.
    buf.open(input.c_str(), -1);
    ASSERT_TRUE(buf.isOpened());
    EXPECT_EQ(BUFFER_MODE_PLAYBACK, buf.getMode());
    int64_t total = 0, available = 0;
    EXPECT_TRUE(buf.getLength(&total, &available));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), total);
    REFERENCE_TIME first = -1, last = -1;
    ASSERT_TRUE(buf.getTimeRange(&first, &last));
    EXPECT_EQ(0, first);
    const auto probed = ringtest::probe(input);
    EXPECT_NEAR(probed.duration, static_cast<double>(last) / 1e7, 1.5);
    // The duration is given in whole seconds, which is why the check above allows 1.5 s of
    // difference.
    EXPECT_EQ(0, last % 10000000);
    EXPECT_TRUE(buf.seekToTime(last / 2));
    // In playback a seek succeeds but leaves the seek block at 0.
    EXPECT_EQ(0, buf.getSeekBlock());
    std::vector<uint8_t> out(BS);
    const int64_t mid = static_cast<int64_t>(bytes.size() / 2);
    ASSERT_EQ(0, buf.read(mid, BS, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + mid));
    // The tail past the last whole block reads linearly, not from a kept block.
    const int64_t tail = static_cast<int64_t>(bytes.size()) - 300;
    ASSERT_EQ(0, buf.read(tail, 200, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, bytes.begin() + tail));
    // A read that ends exactly at the end of the file is refused: 300 bytes from size - 300 give
    // 1, while 200 from the same place are served.
    EXPECT_EQ(1, buf.read(tail, 300, out.data()));
    EXPECT_EQ(-1, buf.getReadPercent());
    EXPECT_TRUE(buf.isFreshlyOpened());
    buf.clearFreshlyOpened();
    EXPECT_FALSE(buf.isFreshlyOpened());
    buf.close();
    // Closing sets the flag again but keeps the file name and the mode, so both can still be asked
    // for afterwards.
    EXPECT_TRUE(buf.isFreshlyOpened());
    EXPECT_EQ(input, buf.getFileName());
    EXPECT_EQ(BUFFER_MODE_PLAYBACK, buf.getMode());
}

TEST_F(RingIo2, PlayBackFromSettingsOfAMissingFileFailsItsReads) {
    // Empties the log, so that the one box counted below comes from this open.
    kivo::win::testing::resetMessageBoxes();
    store.playFile = dir + "/none.mpg";
    buf.openPlayback(store.asProp());
    EXPECT_EQ(store.asProp(), buf.getSettings());
    EXPECT_EQ(1u, kivo::win::testing::messageBoxLog().size());
    uint8_t x[16];
    EXPECT_EQ(1, buf.read(0, 16, x));
    int64_t total = 1, available = 1;
    EXPECT_FALSE(buf.getLength(&total, &available));
    EXPECT_EQ(0, total);
}

TEST_F(RingIo2, TimeTableStaysRightAcrossATickWrap) {
    // The clock starts 1000 ms before the 32-bit tick count wraps: block 9 is written at 900 ms,
    // block 10 at tick 0.
    vclock::installVirtualClock(0x100000000ull - 1000);
    store.pauseBufferSizeMB = 2;
    buf.openFromSettings(store.asProp(), 2);
    std::vector<uint8_t> block(BS, 1);
    int32_t n = 0;
    for (int b = 0; b < 30; ++b) {
        ASSERT_EQ(0, buf.write(BS, block.data(), &n));
        vclock::advanceVirtualClock(100);
    }
    // Block b was complete at b x 100 ms although the tick count wrapped after block 9.
    ASSERT_TRUE(buf.seekToTime(1550 * 10000));
    EXPECT_EQ(15, buf.getSeekBlock());
    REFERENCE_TIME first = 0, last = 0;
    ASSERT_TRUE(buf.getTimeRange(&first, &last));
    // 2 MB hold 32 blocks and only 30 were written, so nothing is overwritten and the range still
    // starts at 0.
    EXPECT_EQ(0, first);
    EXPECT_EQ(1200 * 10000, last);  // lag 16 at 8 Mbit/s: the time of block 29 - 16 - 1
    const auto reports = store.takeReports();
    EXPECT_EQ(std::make_tuple(static_cast<int>(0xFFFFFC18u), -1, -1), reports.front());
    // Block 29 is completed 2900 ms after the start, 1900 ms past the wrap. Reports carry the raw
    // tick, unlike the time table, which counts on across the wrap.
    EXPECT_EQ(std::make_tuple(-1, static_cast<int>(1900u), -1), reports.back());
}

TEST_F(RingIo2, ProgressWaitsEndWithTheWritersNextBlockOrTheirBound) {
    vclock::installVirtualClock();
    buf.open((dir + "/wait.bin").c_str(), 2);
    std::vector<uint8_t> block(BS, 2);
    int32_t n = 0;
    ASSERT_EQ(0, buf.write(BS, block.data(), &n));
    vclock::advanceVirtualClock(300);
    auto progress = std::async(std::launch::async, [&] {
        int32_t t = -1;
        buf.waitForWriteProgress(&t);
        return t;
    });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    ASSERT_EQ(0, buf.write(BS, block.data(), &n));
    // The waiter sleeps between its looks at the writer, so the new block is noticed only once the
    // clock ends that sleep.
    vclock::advanceVirtualClock(100);
    EXPECT_EQ(300, progress.get());
    // No writer: 20 sleeps of 100 ms, then the old time.
    const DWORD start = GetTickCount();
    auto idle = std::async(std::launch::async, [&] {
        int32_t t = -1;
        buf.waitForWriteProgress(&t);
        return t;
    });
    // Steps of 100 ms match the sleeps of the waiter; it gives up by count, so each sleep has to
    // be ended on its own.
    while (idle.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        if (vclock::waitForVirtualClockWaiters(1, 200)) vclock::advanceVirtualClock(100);
    EXPECT_EQ(300, idle.get());
    EXPECT_GE(GetTickCount() - start, 2000u);
    // The writer leads by one block, lag 3: at the live edge; buffered blocks wait until it leads by more.
    EXPECT_TRUE(buf.isAtLiveEdge());
    auto buffered = std::async(std::launch::async, [&] { buf.waitForBufferedBlocks(2, 100000); });
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
        ASSERT_EQ(0, buf.write(BS, block.data(), &n));
        vclock::advanceVirtualClock(100);
    }
    // After six more blocks the wait may have ended or be in its last sleep, and both are
    // accepted. The loop below ends such a sleep.
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1) ||
                buffered.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    while (buffered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        if (vclock::waitForVirtualClockWaiters(1, 200)) vclock::advanceVirtualClock(100);
    buffered.get();
    EXPECT_FALSE(buf.isAtLiveEdge());
    // Two wanted blocks plus the lag of 3 make 5; with 2 + 6 blocks written the writer stands at
    // 8.
    EXPECT_GT(buf.getWritePosition() / BS, 2 + 3);
}

TEST_F(RingIo2, ConcurrentReaderGetsOnlyTheBytesOfItsPositions) {
    buf.open((dir + "/race.bin").c_str(), 2);  // 32 blocks, wrapped many times below
    // The low byte of p repeats in every block, so 7 times the block number is added. A slot
    // reused 27 blocks later then differs by 189 modulo 256, and stale bytes can't pass for the
    // right ones.
    auto byteAt = [](uint64_t p) { return static_cast<uint8_t>(p + 7 * (p >> 16)); };
    const uint64_t total = 40ull * 1048576;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> chunk(20000);
        for (uint64_t p = 0; p < total; p += chunk.size()) {
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = byteAt(p + i);
            int32_t n = 0;
            ASSERT_EQ(0, buf.write(static_cast<int32_t>(chunk.size()), chunk.data(), &n));
        }
        done = true;
        // Wakes a reader that waits at the live edge for data that will not come. done is set
        // first, so the woken reader finds it and leaves its loop.
        SetEvent(buf.getAbortEvent());
    });
    std::vector<uint8_t> out(30000);
    uint64_t pos = 0, readBytes = 0, refused = 0;
    while (!done) {
        if (buf.read(static_cast<int64_t>(pos), static_cast<int32_t>(out.size()), out.data()) != 0) {
            // Lapped or aborted: go back near the writer.
            ++refused;
            const int64_t w = buf.getWritePosition();
            // Eight blocks back is far enough behind the writer to read at once and well inside
            // the 27 rotating blocks, which leaves room before the writer laps the reader again.
            pos = static_cast<uint64_t>(std::max<int64_t>(0, w - 8 * BS));
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(byteAt(pos + i), out[i]) << "at " << pos + i;
        pos += out.size();
        readBytes += out.size();
    }
    writer.join();
    // Only after the join, or the writer's SetEvent could come later and leave the event set.
    ResetEvent(buf.getAbortEvent());
    EXPECT_GT(readBytes, 0u);
}

TEST_F(RingIo2, ReadStartingInAKeptBlockIsRefusedOnceItsRingPartWasLapped) {
    buf.open((dir + "/lap.bin").c_str(), 2);  // 32 blocks: 5 kept, 27 in the ring
    std::vector<uint8_t> chunk(BS, 0x11);
    int32_t n = 0;
    for (int b = 0; b < 40; ++b) ASSERT_EQ(0, buf.write(BS, chunk.data(), &n));  // blocks 5 to 12 lapped once
    std::vector<uint8_t> out(BS);
    // Block 32 went into the slot of block 5. One lapped byte makes the whole read fail, even
    // though its first half is still there.
    EXPECT_NE(0, buf.read(4 * BS + BS / 2, BS, out.data()));  // half kept block 4, half lapped block 5
    EXPECT_EQ(0, buf.read(4 * BS, BS / 2, out.data()));       // the kept block alone stays readable
}

TEST(RingFreeSpace, FreeSpaceIsThatOfTheFilesOwnDisk) {
    // A Windows path on drive C: the folder it maps to, measured by Python's statvfs.
    const std::string driveC = kivo::win::toHostPath("C:\\");
    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand("python3 -c \"import os; s = os.statvfs('" + driveC +
                                            "'); print(s.f_bavail * s.f_frsize // 1048576)\"",
                                        &out));
    const int64_t expected = std::stoll(out);
    // Other programs may use the disk between the two measurements, hence the margin of 512 MB.
    EXPECT_NEAR(static_cast<double>(expected),
                static_cast<double>(freeMegabytesOf("C:\\KivoRecord\\Rec.mpg")), 512.0);
    EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(freeMegabytesOf(driveC + "/Rec.mpg")),
                512.0);
    EXPECT_EQ(0, freeMegabytesOf(""));
}

TEST_F(RingIo2, CloseWhileAReaderWaitsEndsTheWaitAndLeavesItsBufferAlive) {
    vclock::installVirtualClock();
    buf.open((dir + "/close.bin").c_str(), 2);
    // One whole block and 100 bytes: the read below needs all of block 1 and has to wait, and
    // close has a partial block to write out.
    std::vector<uint8_t> block(BS + 100, 3);
    int32_t n = 0;
    ASSERT_EQ(0, buf.write(BS + 100, block.data(), &n));
    std::vector<uint8_t> out(BS);
    auto reader = std::async(std::launch::async, [&] { return buf.read(BS, BS, out.data()); });
    ASSERT_TRUE(vclock::waitForVirtualClockWaiters(1));
    buf.close();
    EXPECT_FALSE(buf.isOpened());
    // The closed ring's last partial block is on disk although the reader still holds the ring.
    EXPECT_EQ(static_cast<size_t>(BS + 100), readBytes(dir + "/close.bin").size());
    // The read fails at once: the (virtual) clock has not moved, so no time-out ended it.
    const DWORD before = GetTickCount();
    // The limit in real time makes a reader that is never woken fail the test instead of hanging
    // it.
    ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(1, reader.get());
    EXPECT_EQ(before, GetTickCount());
    // After close the position is 0, as for a buffer that was never opened.
    EXPECT_EQ(0, buf.getWritePosition());
}
