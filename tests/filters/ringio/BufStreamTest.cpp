// Block file streams: whole-block writes, the read cache, and what the file holds afterwards.
#include "BufStream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "RingTestSupport.h"
#include "kivotest/TestEnv.h"

using ringtest::readBytes;

namespace {

constexpr int32_t BS = 65536;

// Adding i / 251 keeps the bytes from repeating every 256, so data that lands at the wrong offset
// is noticed. With one seed, byte 0 and byte 65536 differ by 5.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

// Makes the folder and names the file; creating the file is left to the test.
std::string freshFile(const char* name) {
    return kivo::test::freshDir("bs") + "/" + name;
}

}  // namespace

TEST(BufStream, BlockReachesFileOnceAfterItsLastByte) {
    const std::string path = freshFile("ring.bin");
    BufStream s(path, 0, BS);
    auto data = pattern(BS, 1);
    int32_t w = 0;
    ASSERT_EQ(0, s.writeBuffered(0, data.data(), BS / 2, &w));
    EXPECT_EQ(BS / 2, w);
    EXPECT_EQ(0u, readBytes(path).size()) << "half a block must not reach the disk";
    ASSERT_EQ(0, s.writeBuffered(BS / 2, data.data() + BS / 2, BS / 2, &w));
    // Read back while the stream is still open and without a flush: filling the block is enough to
    // have it written.
    EXPECT_EQ(data, readBytes(path));
}

TEST(BufStream, PartialLastBlockIsWrittenWhenTheStreamCloses) {
    const std::string path = freshFile("tail.bin");
    auto data = pattern(BS + 1000, 3);
    {
        BufStream s(path, 0, BS);
        int32_t w = 0;
        ASSERT_EQ(0, s.writeBuffered(0, data.data(), static_cast<int32_t>(data.size()), &w));
        // The 1000 bytes past the first block are still held in memory; the end of this scope
        // writes them.
        EXPECT_EQ(static_cast<size_t>(BS), readBytes(path).size());
    }
    EXPECT_EQ(data, readBytes(path));
}

TEST(BufStream, JumpToAnotherBlockKeepsTheBytesGatheredSoFar) {
    const std::string path = freshFile("jump.bin");
    auto a = pattern(300, 5), b = pattern(BS, 9);
    {
        BufStream s(path, 0, BS);
        int32_t w = 0;
        ASSERT_EQ(0, s.writeBuffered(0, a.data(), 300, &w));
        // Block 3 starts while block 0 holds only 300 bytes, so the stream must save those before
        // it reuses its buffer.
        ASSERT_EQ(0, s.writeBuffered(3 * BS, b.data(), BS, &w));
    }
    auto file = readBytes(path);
    // Four blocks, although blocks 1 and 2 were never written; what the gap holds is not checked.
    ASSERT_EQ(static_cast<size_t>(4 * BS), file.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + 3 * BS));
}

TEST(BufStream, ReadAcrossABlockEdgeRefillsTheCacheOnce) {
    const std::string path = freshFile("read.bin");
    auto data = pattern(2 * BS, 11);
    ringtest::writeBytes(path, data);
    BufStream s(path, CMemStream::MODE_READ_ONLY, BS);
    uint8_t one[4];
    int32_t got = 0;
    ASSERT_EQ(0, s.readBuffered(0, one, 4, &got));
    // The first small read loads block 0.
    ASSERT_EQ(1u, s.cacheFills());
    std::vector<uint8_t> out(100);
    // Bytes 65500 to 65599 take 36 from block 0, already cached, and 64 from block 1. That costs
    // one more fill, not two.
    ASSERT_EQ(0, s.readBuffered(65500, out.data(), 100, &got));
    EXPECT_EQ(100, got);
    EXPECT_EQ(2u, s.cacheFills());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 65500));
}

TEST(BufStream, ReaderSeesABlockTheWriterRewrote) {
    const std::string path = freshFile("lap.bin");
    BufStream s(path, 0, BS);
    auto lap1 = pattern(BS, 20), lap2 = pattern(BS, 90);
    int32_t n = 0;
    ASSERT_EQ(0, s.writeBuffered(0, lap1.data(), BS, &n));
    std::vector<uint8_t> out(BS);
    // This short read puts the first lap into the cache. The write that follows makes it out of
    // date, and the last read must not be served from it.
    ASSERT_EQ(0, s.readBuffered(0, out.data(), 16, &n));
    ASSERT_EQ(0, s.writeBuffered(0, lap2.data(), BS, &n));
    ASSERT_EQ(0, s.readBuffered(0, out.data(), BS, &n));
    EXPECT_EQ(lap2, out);
}

TEST(BufStream, ShortReadAtTheEndGivesOnlyTheBytesThatExist) {
    const std::string path = freshFile("short.bin");
    auto data = pattern(1000, 30);
    ringtest::writeBytes(path, data);
    BufStream s(path, CMemStream::MODE_READ_ONLY, BS);
    std::vector<uint8_t> out(BS, 0xEE);
    // Starts at -1 to show that the call sets the count.
    int32_t got = -1;
    // Bytes 500 to 999 exist, so 500 of the 4000 are delivered and the call still succeeds.
    EXPECT_EQ(0, s.readBuffered(500, out.data(), 4000, &got));
    EXPECT_EQ(500, got);
    EXPECT_TRUE(std::equal(data.begin() + 500, data.end(), out.begin()));
    // Starting beyond the end is no error either: it succeeds with 0 bytes.
    EXPECT_EQ(0, s.readBuffered(5000, out.data(), 10, &got));
    EXPECT_EQ(0, got);
}

TEST(BufStream, EveryOperationFailsWithoutAFile) {
    // The folder "missing" does not exist, so the open fails. The constructor doesn't report that;
    // isValid() and the result 1 of each call do.
    BufStream s(kivo::test::freshDir("bs") + "/missing/none.bin", CMemStream::MODE_READ_ONLY, BS);
    EXPECT_FALSE(s.isValid());
    uint8_t b[8] = {};
    int32_t n = 0;
    EXPECT_EQ(1, s.seek(10));
    EXPECT_EQ(1, s.read(0, b, 8, &n));
    EXPECT_EQ(1, s.write(0, b, 8, &n));
    EXPECT_EQ(1, s.readBuffered(0, b, 8, &n));
    EXPECT_EQ(1, s.writeBuffered(0, b, 8, &n));
    EXPECT_EQ(1, s.flush());
}

TEST(BufStream, ReadOnlyOpenKeepsTheFileAndCreateStartsItAnew) {
    const std::string path = freshFile("keep.bin");
    ringtest::writeBytes(path, pattern(5000, 1));
    { BufStream r(path, CMemStream::MODE_READ_ONLY, BS); }
    // Opening for reading and closing again leaves all 5000 bytes in place.
    EXPECT_EQ(5000u, readBytes(path).size());
    { BufStream w(path, 0, BS); }
    // Mode 0 empties an existing file on opening, and closing adds nothing because no bytes were
    // gathered.
    EXPECT_EQ(0u, readBytes(path).size());
}
