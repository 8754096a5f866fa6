// Finishing a recording in place: cut recordings made by ffmpeg are repaired so that ffprobe reads
// them cleanly and they end in the program end code; the first DVD packs are put in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Fixstream.h"
#include "kivotest/TestEnv.h"

namespace fs = std::filesystem;
using kivo::test::freshDir;
using kivo::test::readFile;
using kivo::test::runCommand;
using kivo::test::writeFile;

namespace {

struct FinishCase {
    const char* name;
    const char* args;
    int width;
    int format;
};

const std::string PROGRAM_END("\0\0\1\xB9", 4);

class FinishCutRecording : public ::testing::TestWithParam<FinishCase> {};

}  // namespace

TEST_P(FinishCutRecording, EndsCleanlyInTheProgramEndCode) {
    const FinishCase& c = GetParam();
    std::string dir = freshDir(c.name);
    std::string source = dir + "/source.mpg";
    std::string cmd =
        std::string("ffmpeg -v quiet -y -f lavfi -i \"testsrc2=size=") + std::to_string(c.width) +
        "x576:rate=25,noise=alls=20:allf=t\" -f lavfi -i sine=frequency=800:sample_rate=44100 -t 3 " +
        c.args + " '" + source + "'";
    ASSERT_EQ(runCommand(cmd), 0) << cmd;
    std::string whole = readFile(source);
    std::mt19937 random(static_cast<unsigned>(c.format) * 7919u + 17u);
    std::uniform_int_distribution<size_t> cut(100000, whole.size() - 1);
    for (int round = 0; round < 4; ++round) {
        size_t at = cut(random);
        std::string rec = dir + "/Rec" + std::to_string(round) + ".mpg";
        writeFile(rec, whole.substr(0, at));
        ASSERT_TRUE(FixStream().finishFile(rec.c_str(), c.format)) << "cut at " << at;
        std::string finished = readFile(rec);
        // VCD sectors close with twenty zero bytes after the end code.
        size_t endCode = finished.size() - 4 - (c.format == FIX_FORMAT_VCD ? 20 : 0);
        EXPECT_EQ(finished.substr(endCode, 4), PROGRAM_END) << "cut at " << at;
        EXPECT_LT(finished.size(), at + 3 * 2324 + 8) << "cut at " << at;
        // Pack formats: the partial last pack is gone, whole packs remain.
        int packSize = c.format == FIX_FORMAT_DVD ? 2048 : c.format <= FIX_FORMAT_SVCD ? 2324 : 0;
        if (packSize > 0) EXPECT_EQ(finished.size() % static_cast<size_t>(packSize), 0u) << "cut at " << at;
        // The start is kept (DVD start packs are put in order first).
        size_t kept = c.format == FIX_FORMAT_DVD ? 4352 : 0;
        EXPECT_EQ(finished.compare(kept, 4096, whole, kept, 4096), 0) << "cut at " << at;
        // ffprobe reads every packet without a word of complaint.
        std::string errors;
        runCommand("ffprobe -v error -show_entries packet=pts -of csv=p=0 '" + rec + "' 2>&1 >/dev/null",
                   &errors);
        EXPECT_EQ(errors, "") << "cut at " << at;
        std::string format;
        runCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + rec + "'", &format);
        EXPECT_EQ(format, "mpeg\n") << "cut at " << at;
        // Finishing a finished file changes nothing.
        ASSERT_TRUE(FixStream().finishFile(rec.c_str(), c.format));
        EXPECT_TRUE(readFile(rec) == finished) << "cut at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, FinishCutRecording,
    ::testing::Values(FinishCase{"vcd", "-target pal-vcd", 352, FIX_FORMAT_VCD},
                      FinishCase{"svcd", "-target pal-svcd", 480, FIX_FORMAT_SVCD},
                      FinishCase{"dvd", "-c:v mpeg2video -b:v 4M -c:a mp2 -f dvd", 720, FIX_FORMAT_DVD},
                      FinishCase{"mpeg2", "-c:v mpeg2video -b:v 4M -c:a mp2 -f vob", 720, 3},
                      FinishCase{"mpeg1", "-c:v mpeg1video -b:v 2M -c:a mp2 -f mpeg", 352, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinishFile, ShortOrUnrepairableFilesStayUnchanged) {
    std::string dir = freshDir("short");
    struct {
        const char* name;
        std::string bytes;
        int format;
    } cases[] = {{"short.mpg", std::string(65535, '\x55'), FIX_FORMAT_DVD},
                 {"nopacks.mpg", std::string(70000, '\x55'), FIX_FORMAT_SVCD},
                 {"nopackets.mpg", std::string(70000, '\x55'), 3}};
    for (const auto& c : cases) {
        std::string path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        EXPECT_FALSE(FixStream().finishFile(path.c_str(), c.format)) << c.name;
        EXPECT_TRUE(readFile(path) == c.bytes) << c.name;
    }
}

// A DVD recording whose first pack holds audio and whose second holds the system header gets them
// exchanged, and the header's wildcard stream ids name the streams.
TEST(FinishFile, DvdStartPacksPutTheSystemHeaderFirst) {
    std::string bytes(3 * 2048 + 65536, '\x55');
    auto put = [&](size_t at, std::initializer_list<int> values) {
        for (int v : values) bytes[at++] = static_cast<char>(v);
    };
    put(0, {0, 0, 1, 0xBA});
    put(14, {0, 0, 1, 0xC0, 0x07, 0xEC});
    put(2048, {0, 0, 1, 0xBA});
    put(2062,
        {0, 0, 1, 0xBB, 0, 0x0C, 0x80, 0x52, 0x81, 0x04, 0xE1, 0x7F, 0xB9, 0xE1, 0x02, 0xB8, 0xC0, 0x20});
    put(4096, {0, 0, 1, 0xBA});
    std::string dir = freshDir("start");
    std::string path = dir + "/Rec.mpg";
    writeFile(path, bytes);
    ASSERT_TRUE(FixStream().fixStartPacks(path.c_str()));
    std::string fixed = readFile(path);
    EXPECT_EQ(fixed.substr(14, 4), std::string("\0\0\1\xBB", 4));
    EXPECT_EQ(static_cast<uint8_t>(fixed[14 + 12]), 0xE0);
    EXPECT_EQ(static_cast<uint8_t>(fixed[14 + 15]), 0xC0);
    EXPECT_EQ(fixed.substr(2062, 6), std::string("\0\0\1\xC0\x07\xEC", 6));
    EXPECT_EQ(fixed.substr(4096), bytes.substr(4096));
}

// The packet walk grows the last video packet by the sequence end code and writes the program end
// code after the last whole packet; what followed it is dropped.
TEST(FinishFile, PacketWalkClosesTheLastVideoPacket) {
    std::vector<uint8_t> tail(TAIL_BUFFER_BYTES, 0xAA);
    std::fill(tail.begin(), tail.begin() + TAIL_BYTES, 0x55);
    auto packet = [&](size_t at, uint8_t id, int length) {
        const uint8_t h[6] = {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        std::copy(h, h + 6, tail.begin() + static_cast<long>(at));
        return at + 6 + static_cast<size_t>(length);
    };
    size_t videoEnd = packet(1000, 0xE0, 3000);
    size_t audioEnd = packet(videoEnd, 0xC0, 500);
    packet(audioEnd, 0xBE, 100);          // padding after the last packet is dropped
    packet(TAIL_BYTES - 20, 0xE0, 3000);  // cut off by the end of the file
    std::vector<uint8_t> before = tail;
    int n = completeTail(TailKind::PacketWalk, tail.data());
    ASSERT_EQ(n, static_cast<int>(audioEnd + 4 + 4));
    EXPECT_EQ((tail[1004] << 8) | tail[1005], 3004);
    EXPECT_TRUE(std::equal(tail.begin() + static_cast<long>(videoEnd),
                           tail.begin() + static_cast<long>(videoEnd) + 4, std::begin({0, 0, 1, 0xB7})));
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(videoEnd),
                           before.begin() + static_cast<long>(audioEnd),
                           tail.begin() + static_cast<long>(videoEnd) + 4));
    EXPECT_TRUE(std::equal(tail.begin() + n - 4, tail.begin() + n, std::begin({0, 0, 1, 0xB9})));
}
