// The recording rewrite: ffmpeg-made recordings rewritten into disc packs or split, read back by
// ffprobe and dvdauthor; failures keep the recording.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DiscPacks.h"
#include "Fixstream.h"
#include "kivotest/TestEnv.h"

namespace fs = std::filesystem;
using kivo::test::freshDir;
using kivo::test::readFile;
using kivo::test::runCommand;
using kivo::test::writeFile;

namespace {

// A recording made by ffmpeg from its test sources (noise keeps the bit rate at the asked value).
std::string makeRecording(const std::string& dir, const std::string& name, const std::string& args,
                          int width = 720, double seconds = 4, int sampleRate = 48000) {
    std::string path = dir + "/" + name;
    std::string cmd = "ffmpeg -v quiet -y -f lavfi -i \"testsrc2=size=" + std::to_string(width) +
                      "x576:rate=25,noise=alls=30:allf=t\" -f lavfi -i sine=frequency=1000:sample_rate=" +
                      std::to_string(sampleRate) + " -t " + std::to_string(seconds) + " " + args + " '" +
                      path + "'";
    EXPECT_EQ(runCommand(cmd), 0) << cmd;
    return path;
}

std::string programStream(int megabits) {
    std::string rate = std::to_string(megabits) + "M";
    return "-c:v mpeg2video -b:v " + rate + " -minrate " + rate + " -maxrate " + rate +
           " -bufsize 1835008 -bf 2 -c:a mp2 -b:a 192k -f vob";
}

std::string ffprobe(const std::string& args, const std::string& path) {
    std::string out;
    runCommand("ffprobe -v error " + args + " '" + path + "' 2>&1", &out);
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::string s = readFile(path);
    return {s.begin(), s.end()};
}

struct PackInfo {
    int64_t scr;
    int streamId;
    int64_t pts;
};

// The fixed-size packs of a disc output, each carrying one packet.
std::vector<PackInfo> packsOf(const std::vector<uint8_t>& data, const DiscFormat& f) {
    std::vector<PackInfo> packs;
    for (size_t at = 0; at + static_cast<size_t>(f.packSize) <= data.size();
         at += static_cast<size_t>(f.packSize)) {
        const uint8_t* p = data.data() + at;
        packs.push_back({readPackScr(p, f.isMpeg2()), p[f.packHeaderSize + 3], NO_TIME_STAMP});
    }
    return packs;
}

// Every video PES with a PTS in a program stream of any layout, with the SCR of its pack.
std::vector<PackInfo> videoTimesOf(const std::vector<uint8_t>& d) {
    std::vector<PackInfo> times;
    int64_t scr = NO_TIME_STAMP;
    for (size_t i = 0; i + 20 < d.size(); ++i) {
        if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) continue;
        const uint8_t* p = d.data() + i;
        if (p[3] == 0xBA) {
            scr = readPackScr(p, (p[4] & 0xC0) == 0x40);
        } else if (p[3] == 0xE0) {
            const uint8_t* h = p + 6;
            int64_t pts = NO_TIME_STAMP;
            if ((h[0] & 0xC0) == 0x80) {
                if (h[1] & 0x80) pts = readTimeStamp(h + 3);
            } else {
                while (*h == 0xFF) ++h;
                if ((*h & 0xC0) == 0x40) h += 2;
                if ((*h & 0xE0) == 0x20) pts = readTimeStamp(h);
            }
            if (pts != NO_TIME_STAMP) times.push_back({scr, 0xE0, pts});
            i += 5 + ((p[4] << 8) | p[5]);
        }
    }
    return times;
}

struct DiscCase {
    const char* name;
    std::string args;
    int width;
    DiscKind kind;
};

class FixStreamRewrite : public ::testing::TestWithParam<DiscCase> {};

}  // namespace

// The rewrite lays out whole packs of the format with its system header first and the end code
// last; ffprobe reads the result without complaint and its decode times run in order; the SCR
// keeps within the declared mux rate and stays just ahead of the pictures' times at any bit rate.
TEST_P(FixStreamRewrite, WritesDiscPacksThatFollowTheStreamsClock) {
    const DiscCase& c = GetParam();
    std::string dir = freshDir(c.name);
    std::string rec = makeRecording(dir, "Rec.mpg", c.args, c.width);
    fs::copy_file(rec, dir + "/source.mpg");
    std::string inputDuration = ffprobe("-show_entries format=duration -of csv=p=0", rec);
    int progress = -1;
    ASSERT_TRUE(FixStream().fixForDisc(rec.c_str(), false, &progress));
    EXPECT_FALSE(fs::exists(dir + "/_TempVcd.mpg"));
    EXPECT_GT(progress, 50);
    EXPECT_LE(progress, 100);

    const DiscFormat& f = discFormat(c.kind);
    std::vector<uint8_t> out = bytesOf(rec);
    ASSERT_EQ(out.size() % static_cast<size_t>(f.packSize), 0u);
    std::vector<PackInfo> packs = packsOf(out, f);
    ASSERT_GT(packs.size(), 100u);
    EXPECT_EQ(packs[0].streamId, 0xBB);
    // The end code closes the last pack (VCD sectors then end in their twenty zero bytes).
    size_t endCode = out.size() - 4 - static_cast<size_t>(c.kind == DiscKind::Vcd ? 20 : 0);
    EXPECT_EQ(
        std::string(out.begin() + static_cast<long>(endCode), out.begin() + static_cast<long>(endCode) + 4),
        std::string("\0\0\1\xB9", 4));
    for (size_t i = 0; i < packs.size(); ++i) {
        ASSERT_EQ(out[i * static_cast<size_t>(f.packSize) + 3], 0xBA) << "pack " << i;
        int id = packs[i].streamId;
        EXPECT_TRUE(id == 0xE0 || id == 0xC0 || id == 0xBE || id == 0xBB) << "pack " << i << " id " << id;
        if (i == 0) continue;
        int64_t step = packs[i].scr - packs[i - 1].scr;
        if (c.kind == DiscKind::Vcd)
            ASSERT_EQ(step, 1200) << "pack " << i;
        else
            ASSERT_GE(step, f.minScrStep) << "pack " << i << ": faster than the declared mux rate";
    }
    // Each picture reaches the output at the time the source delivered it (within a fifth of a
    // second; a fixed step is seconds off within these four at every rate but the one it assumes).
    if (c.kind != DiscKind::Vcd) {
        std::vector<PackInfo> source = videoTimesOf(bytesOf(dir + "/source.mpg"));
        std::vector<PackInfo> written = videoTimesOf(out);
        ASSERT_GT(written.size(), 50u);
        size_t matched = 0;
        int64_t worst = 0, worstPts = 0;
        for (const PackInfo& w : written) {
            for (const PackInfo& s : source) {
                if (s.pts != w.pts) continue;
                ++matched;
                if (std::llabs(w.scr - s.scr) > worst) {
                    worst = std::llabs(w.scr - s.scr);
                    worstPts = w.pts;
                }
                break;
            }
        }
        EXPECT_LT(worst, 18000) << "picture at " << worstPts;
        EXPECT_GT(matched, written.size() * 9 / 10);
    }
    EXPECT_EQ(ffprobe("-show_entries format=format_name -of csv=p=0", rec), "mpeg\n");
    std::string streams = ffprobe("-show_entries stream=codec_name -of csv=p=0", rec);
    EXPECT_NE(streams.find(c.kind == DiscKind::Vcd ? "mpeg1video" : "mpeg2video"), std::string::npos)
        << streams;
    EXPECT_NE(streams.find("mp2"), std::string::npos) << streams;
    EXPECT_NEAR(std::stod(ffprobe("-show_entries format=duration -of csv=p=0", rec)),
                std::stod(inputDuration), 0.5);

    std::string dts = ffprobe("-select_streams v -show_entries packet=dts -of csv=p=0", rec);
    std::istringstream lines(dts);
    std::string line;
    long long previous = -1;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line == "N/A" || line.empty()) continue;
        long long value = std::stoll(line);
        EXPECT_GE(value, previous) << "decode times out of order at packet " << count;
        previous = value;
        ++count;
    }
    EXPECT_GT(count, 50);
}

INSTANTIATE_TEST_SUITE_P(Recordings, FixStreamRewrite,
                         ::testing::Values(DiscCase{"vcd", "-target pal-vcd", 352, DiscKind::Vcd},
                                           DiscCase{"svcd", "-target pal-svcd", 480, DiscKind::Svcd},
                                           DiscCase{"ps2_svcd", programStream(2), 480, DiscKind::Svcd},
                                           DiscCase{"ps2_dvd", programStream(2), 720, DiscKind::Dvd},
                                           DiscCase{"ps5_dvd", programStream(5), 720, DiscKind::Dvd},
                                           DiscCase{"ps8_dvd", programStream(8), 720, DiscKind::Dvd}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FixStream, DvdOutputIsAcceptedByDvdAuthoring) {
    std::string dir = freshDir("author");
    std::string rec = makeRecording(dir, "Rec.mpg", programStream(4));
    ASSERT_TRUE(FixStream().fixForDisc(rec.c_str(), false, nullptr));
    std::string log;
    int status = runCommand("VIDEO_FORMAT=PAL dvdauthor -o '" + dir + "/disc' -t '" + rec + "' 2>&1", &log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("ERR:"), std::string::npos) << log;
    status = runCommand("VIDEO_FORMAT=PAL dvdauthor -o '" + dir + "/disc' -T 2>&1", &log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::exists(dir + "/disc/VIDEO_TS/VTS_01_1.VOB"));
}

// Time stamps keep all 33 bits: a recording whose clock passes 2^32 ticks keeps its times.
TEST(FixStream, ClockPastTwoToTheThirtyTwoKeepsItsTimes) {
    std::string dir = freshDir("wrap");
    std::string rec = makeRecording(dir, "Rec.mpg", "-output_ts_offset 47720 " + programStream(3));
    std::string before = ffprobe("-show_entries format=start_time -of csv=p=0", rec);
    ASSERT_GT(std::stod(before), 47000.0);
    ASSERT_TRUE(FixStream().fixForDisc(rec.c_str(), false, nullptr));
    EXPECT_NEAR(std::stod(ffprobe("-show_entries format=start_time -of csv=p=0", rec)), std::stod(before),
                1.0);
    EXPECT_NEAR(std::stod(ffprobe("-show_entries format=duration -of csv=p=0", rec)), 4.0, 0.5);
    std::vector<PackInfo> packs = packsOf(bytesOf(rec), discFormat(DiscKind::Dvd));
    ASSERT_FALSE(packs.empty());
    EXPECT_GT(packs.back().scr, int64_t{1} << 32);
    for (size_t i = 1; i < packs.size(); ++i) ASSERT_GT(packs[i].scr, packs[i - 1].scr) << "pack " << i;
}

// Split mode writes the elementary streams exactly as a plain copy of each stream would.
TEST(FixStream, SplitFilesEqualAPlainStreamCopy) {
    std::string dir = freshDir("split");
    std::string rec = makeRecording(dir, "my.rec.mpg", programStream(2));
    ASSERT_EQ(
        runCommand("ffmpeg -v quiet -i '" + rec + "' -map 0:v -c copy -f mpeg2video '" + dir + "/ref.m2v'"),
        0);
    ASSERT_EQ(runCommand("ffmpeg -v quiet -i '" + rec + "' -map 0:a -c copy -f mp2 '" + dir + "/ref.mpa'"),
              0);
    ASSERT_TRUE(FixStream().fixForDisc(rec.c_str(), true, nullptr));
    EXPECT_FALSE(fs::exists(rec));
    EXPECT_FALSE(fs::exists(dir + "/_TempVcd.mpg"));
    ASSERT_TRUE(fs::exists(dir + "/my.rec.m2v"));
    ASSERT_TRUE(fs::exists(dir + "/my.rec.mpa"));
    // The copy, closed by a sequence end code where the recording had none.
    std::string reference = readFile(dir + "/ref.m2v");
    if (reference.size() < 4 || reference.compare(reference.size() - 4, 4, std::string("\0\0\1\xB7", 4)) != 0)
        reference += std::string("\0\0\1\xB7", 4);
    EXPECT_TRUE(readFile(dir + "/my.rec.m2v") == reference);
    EXPECT_TRUE(readFile(dir + "/my.rec.mpa") == readFile(dir + "/ref.mpa"));
}

TEST(FixStream, SplitNamesCutAtTheLastDot) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"/r/rec.mpg", "/r/rec.m2v"},
                 {"/r/my.rec.mpg", "/r/my.rec.m2v"},
                 {"/r/rec", "/r/rec.m2v"},
                 {"/r.x/rec", "/r.x/rec.m2v"},
                 {"c:\\a.b\\rec", "c:\\a.b\\rec.m2v"}};
    for (const auto& c : cases) EXPECT_EQ(splitStreamName(c.in, "m2v"), c.out) << c.in;
}

// A rewrite that cannot finish writing answers false and leaves the recording as it was.
TEST(FixStream, FailedRewriteKeepsTheRecording) {
    std::string dir = freshDir("full");
    std::string rec = makeRecording(dir, "Rec.mpg", programStream(4));
    std::string original = readFile(rec);
    for (bool split : {false, true}) {
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = original.size() / 3;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool done = FixStream().fixForDisc(rec.c_str(), split, nullptr);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(done) << "split " << split;
        ASSERT_TRUE(fs::exists(rec)) << "split " << split;
        EXPECT_TRUE(readFile(rec) == original) << "split " << split;
        EXPECT_FALSE(fs::exists(dir + "/_TempVcd.mpg"));
        EXPECT_FALSE(fs::exists(dir + "/Rec.m2v"));
    }
}

TEST(FixStream, UsersTemporaryNamedFileStays) {
    std::string dir = freshDir("users");
    std::string rec = makeRecording(dir, "Rec.mpg", "-target pal-vcd", 352, 2, 44100);
    writeFile(dir + "/_TempVcd.mpg", "the user's own file");
    ASSERT_TRUE(FixStream().fixForDisc(rec.c_str(), false, nullptr));
    EXPECT_EQ(readFile(dir + "/_TempVcd.mpg"), "the user's own file");
    EXPECT_FALSE(fs::exists(dir + "/_TempVcd1.mpg"));
}

TEST(FixStream, MissingRecordingIsRefused) {
    std::string dir = freshDir("missing");
    EXPECT_FALSE(FixStream().fixForDisc((dir + "/none.mpg").c_str(), false, nullptr));
    EXPECT_FALSE(FixStream().finishFile((dir + "/none.mpg").c_str(), FIX_FORMAT_DVD));
    EXPECT_EQ(remuxProgramStream((dir + "/out.mpg").c_str(), (dir + "/none.mpg").c_str(), 0, nullptr),
              REMUX_INPUT_ERROR);
}

namespace {

// A hand-made MPEG-2 program stream, for inputs that no encoder writes.
class StreamBuilder {
  public:
    void pack() {
        std::vector<uint8_t> header(14);
        putPackHeader(discFormat(DiscKind::Svcd), header.data(), scr_);
        scr_ += 600;
        data.insert(data.end(), header.begin(), header.end());
    }
    // A PES with an optional PTS; headerLength overrides the header data length it declares.
    void pes(uint8_t id, const std::vector<uint8_t>& payload, int64_t pts = NO_TIME_STAMP,
             int headerLength = -1) {
        std::vector<uint8_t> h = {
            0, 0, 1, id, 0, 0, 0x81, static_cast<uint8_t>(pts == NO_TIME_STAMP ? 0 : 0x80), 0};
        if (pts != NO_TIME_STAMP) {
            h.resize(14);
            putTimeStamp(h.data() + 9, 2, pts);
        }
        h[8] = static_cast<uint8_t>(headerLength >= 0 ? headerLength : static_cast<int>(h.size()) - 9);
        int length = static_cast<int>(h.size()) - 6 + static_cast<int>(payload.size());
        h[4] = static_cast<uint8_t>(length >> 8);
        h[5] = static_cast<uint8_t>(length);
        data.insert(data.end(), h.begin(), h.end());
        data.insert(data.end(), payload.begin(), payload.end());
    }
    std::vector<uint8_t> data;

  private:
    int64_t scr_ = 90000;
};

// Video that starts with a picture, with a sequence header whose data runs on for `headerBytes`.
std::vector<uint8_t> videoWithLongSequenceHeader(size_t headerBytes) {
    std::vector<uint8_t> v = {0, 0, 1, 0x00, 0x11, 0x22};
    const uint8_t seq[12] = {0, 0, 1, 0xB3, 0x1E, 0x02, 0x40, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    v.insert(v.end(), seq, seq + 12);
    v.insert(v.end(), headerBytes, 0x5A);
    const uint8_t gop[8] = {0, 0, 1, 0xB8, 0, 8, 0, 0};
    v.insert(v.end(), gop, gop + 8);
    return v;
}

int64_t audioPayloadOf(const std::vector<uint8_t>& out, const DiscFormat& f) {
    int64_t total = 0;
    for (size_t at = 0; at + static_cast<size_t>(f.packSize) <= out.size();
         at += static_cast<size_t>(f.packSize)) {
        const uint8_t* pes = out.data() + at + f.packHeaderSize;
        if (pes[3] != AUDIO_STREAM_ID) continue;
        total += ((pes[4] << 8) | pes[5]) - 3 - pes[8];
    }
    return total;
}

}  // namespace

// Audio without time stamps is packed whenever its buffer fills; a PES whose header claims more
// than the packet holds is dropped; the saved sequence header stops at its buffer's size.
TEST(FixStream, MalformedAndUnusualInputsStayWithinTheirBuffers) {
    std::string dir = freshDir("odd");
    StreamBuilder b;
    b.pack();
    b.pes(VIDEO_STREAM_ID, videoWithLongSequenceHeader(3000), 180000);
    int64_t audioIn = 0;
    for (int i = 0; i < 40; ++i) {  // 80 KiB of audio, a time stamp only on the last packet
        b.pack();
        std::vector<uint8_t> audio(2048, static_cast<uint8_t>(0x30 + i % 16));
        b.pes(AUDIO_STREAM_ID, audio, i == 39 ? 150000 : NO_TIME_STAMP);
        audioIn += 2048;
    }
    b.pack();
    b.pes(VIDEO_STREAM_ID, std::vector<uint8_t>(40, 0xEE), NO_TIME_STAMP, 200);  // header overruns the packet
    b.pack();
    b.pes(VIDEO_STREAM_ID, std::vector<uint8_t>(100, 0x77));
    std::string in = dir + "/in.mpg";
    writeFile(in, std::string(b.data.begin(), b.data.end()));

    std::string out = dir + "/out.mpg";
    ASSERT_EQ(remuxProgramStream(out.c_str(), in.c_str(), 0, nullptr), REMUX_DONE);
    std::vector<uint8_t> packs = bytesOf(out);
    EXPECT_EQ(audioPayloadOf(packs, discFormat(DiscKind::Svcd)), audioIn);
    EXPECT_EQ(std::search(packs.begin(), packs.end(), std::begin({0xEE, 0xEE, 0xEE, 0xEE}),
                          std::end({0xEE, 0xEE, 0xEE, 0xEE})),
              packs.end());

    // Split: the video does not begin with its sequence header, so the saved one goes first, cut
    // at 1024 bytes.
    ASSERT_EQ(remuxProgramStream(out.c_str(), in.c_str(), REMUX_MODE_SPLIT, nullptr), REMUX_DONE);
    std::string video = readFile(dir + "/out.m2v");
    std::string es(reinterpret_cast<const char*>(videoWithLongSequenceHeader(3000).data()),
                   6 + 12 + 3000 + 8);
    ASSERT_EQ(video.size(), 1024 + es.size() + 100 + 4);
    EXPECT_EQ(video.substr(0, 4), std::string("\0\0\1\xB3", 4));
    EXPECT_EQ(video.substr(1024, es.size()), es);
    EXPECT_EQ(readFile(dir + "/out.mpa").size(), static_cast<size_t>(audioIn));
}
