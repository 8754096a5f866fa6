// The play-back scan: GOP time codes, the two search windows, and a real stream's duration.
#include "MpegFileInfo.h"

#include <gtest/gtest.h>

#include "RingTestSupport.h"
#include "kivotest/TestEnv.h"
#include "windows.h"

namespace {

// The 4 bytes of a GOP header for a time code (closed_gop set, broken_link clear).
std::array<uint8_t, 4> gopBytes(int h, int m, int s, int pictures) {
    const uint32_t code = (static_cast<uint32_t>(h) << 19) | (static_cast<uint32_t>(m) << 13) | (1u << 12) |
                          (static_cast<uint32_t>(s) << 6) | static_cast<uint32_t>(pictures);
    const uint32_t v = (code << 7) | 0x40;
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Puts a GOP start code and header at offset, followed by a picture start code (or junk).
void putGop(std::vector<uint8_t>& f, size_t offset, int h, int m, int s, bool followed = true) {
    const uint8_t sc[4] = {0, 0, 1, 0xB8};
    std::copy(sc, sc + 4, f.begin() + offset);
    auto g = gopBytes(h, m, s, 7);
    std::copy(g.begin(), g.end(), f.begin() + offset + 4);
    const uint8_t next[4] = {0, 0, static_cast<uint8_t>(followed ? 1 : 2), 0};
    std::copy(next, next + 4, f.begin() + offset + 8);
}

struct Scan {
    bool ok;
    int32_t first, last;
};

Scan scan(const std::vector<uint8_t>& bytes) {
    const std::string path = kivo::test::freshDir("scan") + "/f.mpg";
    ringtest::writeBytes(path, bytes);
    MpegFileInfo info(path, 32768);
    Scan r{};
    r.ok = info.getFirstLastSeconds(&r.first, &r.last);
    return r;
}

constexpr size_t MiB = 1048576;

}  // namespace

TEST(MpegFileInfo, GopTimeCodeCountsHoursMinutesAndSeconds) {
    auto g = gopBytes(1, 2, 3, 20);
    EXPECT_EQ(3723, MpegFileInfo::gopSeconds(g.data()));
    g = gopBytes(0, 30, 1, 0);
    EXPECT_EQ(1801, MpegFileInfo::gopSeconds(g.data()));
}

TEST(MpegFileInfo, SearchWindowsFollowTheFileSize) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<std::tuple<size_t, int, bool>> gops;  // offset, minute, followed by a start code
        bool ok;
        int first, last;
        size_t ffAt = 0;  // where the data holds 00 00 01 FF
    };
    const Case cases[] = {
        // A small file is searched from its start both times.
        {"1MB", 1 * MiB, {{100, 1, true}, {500000, 5, true}, {900000, 9, true}}, true, 60, 540},
        // A large file: the first search from 2 MiB, the last one over the last 2 MiB only.
        {"10MB",
         10 * MiB,
         {{MiB, 1, true},
          {2 * MiB + 10, 2, true},
          {5 * MiB, 5, true},
          {8 * MiB + 5, 8, true},
          {9 * MiB, 9, true}},
         true,
         120,
         540},
        // A header not followed directly by a start code is skipped.
        {"skip",
         1 * MiB,
         {{100, 1, false}, {2000, 2, true}, {700000, 7, true}, {800000, 8, false}},
         true,
         120,
         420},
        // The tail after the last whole 32 KiB buffer is never scanned.
        {"tail", 1 * MiB + 1000, {{100, 1, true}, {1 * MiB + 100, 9, true}}, true, 60, 60},
        // No GOP header at all.
        {"none", 1 * MiB, {}, false, 0, 0},
        // Stream data that looks like start code 0xFF does not end a search.
        {"ff", 1 * MiB, {{100, 1, true}, {300000, 3, true}, {600000, 6, true}}, true, 60, 360, 400000},
        {"ff-first", 1 * MiB, {{300000, 3, true}, {600000, 6, true}}, true, 180, 360, 200000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f(c.size, 0xFF);
        for (auto [offset, minute, followed] : c.gops) putGop(f, offset, 0, minute, 0, followed);
        if (c.ffAt) {
            const uint8_t ff[4] = {0, 0, 1, 0xFF};
            std::copy(ff, ff + 4, f.begin() + c.ffAt);
        }
        Scan r = scan(f);
        EXPECT_EQ(c.ok, r.ok) << c.name;
        EXPECT_EQ(c.first, r.first) << c.name;
        EXPECT_EQ(c.last, r.last) << c.name;
    }
}

TEST(MpegFileInfo, RealStreamSpansItsDuration) {
    const std::string path = ringtest::privateCopy(ringtest::testStream("timecode"));
    MpegFileInfo info(path, 32768);
    int32_t first = 0, last = 0;
    ASSERT_TRUE(info.getFirstLastSeconds(&first, &last));
    EXPECT_EQ(3723, first);
    const auto probed = ringtest::probe(path);
    ASSERT_TRUE(probed.ok);
    // The last GOP starts within a second of the end.
    EXPECT_NEAR(probed.duration, last - first, 1.5);
}

TEST(MpegFileInfo, MissingFileShowsTheOpenErrorAndHasNoSize) {
    kivo::win::testing::resetMessageBoxes();
    const std::string path = kivo::test::freshDir("scan") + "/absent.mpg";
    MpegFileInfo info(path, 32768);
    EXPECT_EQ(0u, info.getFileSize());
    int32_t first = 1, last = 1;
    EXPECT_FALSE(info.getFirstLastSeconds(&first, &last));
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, last);
    auto log = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(path, log[0].request.text);
    EXPECT_EQ(std::string(OPEN_FILE_ERROR_TITLE), log[0].request.caption);
    EXPECT_TRUE(log[0].request.type & MB_SYSTEMMODAL);
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), log[0].request.type & 0xF0u);
}
