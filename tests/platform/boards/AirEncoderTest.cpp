// The boards' hardware encoder, checked by ffprobe and ffmpeg: format, size, rate, GOP, the tuned
// channel's strip, no signal, raw outputs, refused settings, pacing by the platform clock, and the
// program streams' packs as they leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <dshow.h>

#include "ProgramStreamPacker.h"
#include "air_probe.h"
#include "boards/air/HardwareEncoder.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"

using namespace kivo::boards;
using airtest::probeLines;
using airtest::probeStream;

namespace {

Reception tuned(const char* label, const char* standard = "NTSC_M") {
    Reception r;
    Programme p;
    p.label = label;
    p.standard = findVideoStandard(standard);
    p.toneHz = 700;
    p.sound = kSoundStereo;
    r.programme = p;
    return r;
}

std::string encodeToFile(const EncoderSettings& s, ReceptionSource source, int frames,
                         const std::string& name, EncoderOutputs extra = {}) {
    std::string path = kivo::test::freshDir("enc") + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    extra.stream = [f](const uint8_t* d, size_t n) { std::fwrite(d, 1, n, f); };
    HardwareEncoder enc;
    EXPECT_TRUE(enc.encodeFrames(s, std::move(source), extra, frames)) << enc.error();
    std::fclose(f);
    return path;
}

std::string pictureTypes(const std::string& file) {
    std::string types;
    for (auto& [k, v] : probeLines(file, "-select_streams v:0 -show_entries frame=pict_type")) types += v;
    return types;
}

}  // namespace

TEST(HardwareEncoder, StreamHasTheSetFormatSizeRateAndGop) {
    struct Case {
        EncoderContainer container;
        int mpeg;
        int w, h, fpsNum, fpsDen, bitRate, gopN, gopM, audioRate, audioBitRate;
        const char* format;
        const char* codec;
        const char* rate;
        const char* gop;  // picture types in display order of the first pictures
    } cases[] = {
        {EncoderContainer::ProgramStream, 2, 720, 480, 30000, 1001, 6000000, 15, 3, 48000, 224000, "mpeg",
         "mpeg2video", "30000/1001", "IBBPBBPBBPBBPBBIBBPBBPBBPBBPBB"},
        {EncoderContainer::Transport, 2, 352, 288, 25, 1, 2000000, 12, 2, 44100, 128000, "mpegts",
         "mpeg2video", "25/1", "IBPBPBPBPBPBIBPBPBPBPBPB"},
        {EncoderContainer::ProgramStream, 2, 480, 480, 30000, 1001, 4000000, 6, 1, 48000, 192000, "mpeg",
         "mpeg2video", "30000/1001", "IPPPPPIPPPPP"},
        {EncoderContainer::ProgramStream, 1, 352, 240, 30000, 1001, 1150000, 15, 3, 44100, 224000, "mpeg",
         "mpeg1video", "30000/1001", "IBBPBBPBBPBBPBB"},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.container = c.container;
        s.mpegVersion = c.mpeg;
        s.width = c.w, s.height = c.h, s.fpsNum = c.fpsNum, s.fpsDen = c.fpsDen;
        s.bitRate = c.bitRate, s.gopN = c.gopN, s.gopM = c.gopM;
        s.audioRate = c.audioRate, s.audioBitRate = c.audioBitRate;
        std::string file = encodeToFile(
            s, [] { return tuned("4"); }, 45, "out.mpg");
        SCOPED_TRACE(std::string(c.format) + " " + c.codec + " " + std::to_string(c.w));
        auto format = probeStream(file, "v:0", "format=format_name");
        EXPECT_EQ(format["format_name"], c.format);
        auto v = probeStream(file, "v:0", "stream=codec_name,width,height,r_frame_rate");
        EXPECT_EQ(v["codec_name"], c.codec);
        EXPECT_EQ(v["width"], std::to_string(c.w));
        EXPECT_EQ(v["height"], std::to_string(c.h));
        EXPECT_EQ(v["r_frame_rate"], c.rate);
        auto a = probeStream(file, "a:0", "stream=codec_name,sample_rate,channels,bit_rate");
        EXPECT_EQ(a["codec_name"], "mp2");
        EXPECT_EQ(a["sample_rate"], std::to_string(c.audioRate));
        EXPECT_EQ(a["channels"], "2");
        EXPECT_EQ(a["bit_rate"], std::to_string(c.audioBitRate));
        std::string types = pictureTypes(file);
        EXPECT_EQ(types.substr(0, std::string(c.gop).size()), c.gop);
        EXPECT_EQ(types.size(), 45u);
    }
}

TEST(HardwareEncoder, DecodedPictureShowsTheTunedLabelInItsStrip) {
    struct Case {
        EncoderContainer container;
        int w, h, fpsNum, fpsDen, bitRate;
        const char* label;
        const char* standard;
        int frame;
    } cases[] = {
        {EncoderContainer::ProgramStream, 720, 480, 30000, 1001, 6000000, "4", "NTSC_M", 20},
        {EncoderContainer::Transport, 352, 288, 25, 1, 1500000, "AV2", "PAL_BG", 31},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.container = c.container;
        s.width = c.w, s.height = c.h, s.fpsNum = c.fpsNum, s.fpsDen = c.fpsDen, s.bitRate = c.bitRate;
        std::string file = encodeToFile(
            s, [&] { return tuned(c.label, c.standard); }, c.frame + 10, "strip.mpg");
        auto luma = airtest::decodeLuma(file, "0:v:0", c.frame, c.w, c.h);
        ASSERT_FALSE(luma.empty()) << c.label;
        StripCode code;
        ASSERT_TRUE(ChannelRenderer::readStrip(luma.data(), c.w, c.h, c.w, &code)) << c.label;
        EXPECT_EQ(code.label, c.label);
        EXPECT_EQ(code.frame, static_cast<uint32_t>(c.frame));
    }
}

TEST(HardwareEncoder, NoSignalIsBlackAndSilenceUntilTheBoardIsTuned) {
    EncoderSettings s;
    std::atomic<int> calls{0};
    // Nothing for the first 10 pictures, then channel 4.
    ReceptionSource source = [&] { return calls++ < 10 ? Reception{} : tuned("4"); };
    std::vector<Picture> pictures;
    std::vector<int64_t> starts;
    std::vector<int16_t> pcm;
    int pcmFrames = 0;
    EncoderOutputs raw;
    raw.frame = [&](const Picture& p, int64_t start) {
        pictures.push_back(p);
        starts.push_back(start);
    };
    raw.audio = [&](const int16_t* d, int frames, int64_t) {
        if (pcmFrames < 48000 * 10 / 30) pcm.insert(pcm.end(), d, d + 2 * frames);
        pcmFrames += frames;
    };
    std::string file = encodeToFile(s, source, 30, "tune.mpg", raw);
    ASSERT_EQ(pictures.size(), 30u);
    EXPECT_EQ(pictures[0].width, 720);
    EXPECT_EQ(pictures[0].height, 480);
    EXPECT_EQ(starts[3], 3 * 10000000LL * 1001 / 30000);
    for (int i = 0; i < 10; ++i)
        for (uint8_t y : pictures[i].y) ASSERT_EQ(y, 16) << "picture " << i;
    ASSERT_EQ(pcm.size(), 2u * 16016);
    for (int16_t x : pcm) ASSERT_EQ(x, 0);
    EXPECT_EQ(pcmFrames, 48048);  // one second of pictures holds one second of sound, exactly
    StripCode code;
    EXPECT_TRUE(ChannelRenderer::readStrip(pictures[12].y.data(), 720, 480, 720, &code));
    EXPECT_EQ(code.frame, 12u);

    // The stream as decoded: black at first, the channel later.
    auto black = airtest::decodeLuma(file, "0:v:0", 5, 720, 480);
    ASSERT_FALSE(black.empty());
    long sum = 0;
    for (uint8_t y : black) sum += y;
    EXPECT_LT(sum / static_cast<long>(black.size()), 20);
    EXPECT_FALSE(ChannelRenderer::readStrip(black.data(), 720, 480, 720, &code));
    auto later = airtest::decodeLuma(file, "0:v:0", 20, 720, 480);
    ASSERT_TRUE(ChannelRenderer::readStrip(later.data(), 720, 480, 720, &code));
    EXPECT_EQ(code.label, "4");

    // Raw pins take the picture in their own layout.
    std::vector<uint8_t> yuy2(720 * 480 * 2);
    ASSERT_TRUE(convertPictureToRaw(pictures[12], MEDIASUBTYPE_YUY2, 720, 480, yuy2.data(),
                                    static_cast<long>(yuy2.size())));
    int same = 0;
    for (int i = 0; i < 720 * 480; ++i) same += std::abs(yuy2[2 * i] - pictures[12].y[i]) <= 2;
    EXPECT_GT(same, 720 * 480 * 99 / 100);
    EXPECT_FALSE(convertPictureToRaw(pictures[12], MEDIASUBTYPE_YUY2, 720, 480, yuy2.data(), 1000));
}

TEST(HardwareEncoder, SettingsItCannotEncodeAreRefused) {
    struct Case {
        void (*change)(EncoderSettings&);
        const char* reason;
    } cases[] = {
        {[](EncoderSettings& s) { s.width = 719; }, "picture size"},
        {[](EncoderSettings& s) { s.height = 0; }, "picture size"},
        {[](EncoderSettings& s) { s.fpsNum = 0; }, "frame rate"},
        {[](EncoderSettings& s) { s.bitRate = 0; }, "bit rate"},
        {[](EncoderSettings& s) { s.gopM = 16; }, "GOP"},
        {[](EncoderSettings& s) { s.audioChannels = 6; }, "channels"},
        {[](EncoderSettings& s) { s.audioBitRate = 1000; }, "mp2"},
        {[](EncoderSettings& s) { s.audioRate = 11025; }, "mp2"},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        c.change(s);
        HardwareEncoder enc;
        bool called = false;
        EncoderOutputs out;
        out.stream = [&](const uint8_t*, size_t) { called = true; };
        EXPECT_FALSE(enc.encodeFrames(s, {}, out, 5)) << c.reason;
        EXPECT_NE(enc.error().find(c.reason), std::string::npos) << enc.error();
        EXPECT_FALSE(enc.start(s, {}, out)) << c.reason;
        EXPECT_FALSE(enc.running());
        EXPECT_FALSE(called) << c.reason;
    }
}

TEST(HardwareEncoder, PacedByThePlatformClock) {
    kivo::win::testing::installVirtualClock();
    EncoderSettings s;
    s.width = 352, s.height = 240;
    std::string path = kivo::test::freshDir("paced") + "/paced.mpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    EncoderOutputs out;
    out.stream = [f](const uint8_t* d, size_t n) { std::fwrite(d, 1, n, f); };
    HardwareEncoder enc;
    ASSERT_TRUE(enc.start(
        s, [] { return tuned("4"); }, out))
        << enc.error();
    EXPECT_TRUE(enc.running());
    // The first picture goes at once; the next waits for its time.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    EXPECT_EQ(enc.frames(), 1u);
    // One second holds the pictures at 0 .. 29 x 1001/30 ms.
    kivo::win::testing::advanceVirtualClock(1000);
    for (int i = 0; i < 2000 && enc.frames() < 30; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(enc.frames(), 30u);
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    EXPECT_EQ(enc.frames(), 30u);
    enc.stop();
    EXPECT_FALSE(enc.running());
    std::fclose(f);
    kivo::win::testing::removeVirtualClock();
    EXPECT_EQ(pictureTypes(path).size(), 30u);
}

TEST(HardwareEncoder, TunedFrequencyGivesChannelStationOrNothing) {
    Air air;
    ASSERT_TRUE(air.loadFile(kivo::test::sourceDir() + "/data/boards/kivoAir.xml")) << air.error();
    struct Case {
        uint32_t hz;
        const char* label;  // null: no signal
        bool picture;
    } cases[] = {
        {67250000, "4", true},
        {67250000 + 1000000, "4", true},
        {67250000 - 1000000, "4", true},
        {67250000 + 1500000, nullptr, false},  // the tuner sees the carrier, the decoder cannot lock
        {95500000 + 30000, "Kivo FM", false},
        {474000000, nullptr, false},
    };
    for (const Case& c : cases) {
        Reception r = receptionAt(air, c.hz);
        ASSERT_EQ(r.programme.has_value(), c.label != nullptr) << c.hz;
        if (!c.label) continue;
        EXPECT_EQ(r.programme->label, c.label);
        EXPECT_EQ(r.programme->standard != nullptr, c.picture) << c.hz;
    }
    // A station is sound over a black picture.
    Reception fm = receptionAt(air, 95500000);
    int16_t peak = 0;
    bool black = true;
    EncoderOutputs out;
    out.frame = [&](const Picture& p, int64_t) {
        for (uint8_t y : p.y) black = black && y == 16;
    };
    out.audio = [&](const int16_t* d, int n, int64_t) {
        for (int i = 0; i < 2 * n; ++i) peak = std::max<int16_t>(peak, d[i]);
    };
    HardwareEncoder enc;
    ASSERT_TRUE(enc.encodeFrames(
        EncoderSettings{}, [fm] { return fm; }, out, 5))
        << enc.error();
    EXPECT_TRUE(black);
    EXPECT_GT(peak, 4000);
}

// A program stream's first pack goes out as soon as the encoder hands out its first picture (after its
// look-ahead of the B pictures), not once the sound has caught up with pictures still held back. The
// stream stays whole: ffprobe finds every picture.
TEST(HardwareEncoder, ProgramStreamStartsWithTheFirstEncodedPicture) {
    for (int mpeg : {1, 2}) {
        SCOPED_TRACE("MPEG-" + std::to_string(mpeg));
        EncoderSettings s;
        s.mpegVersion = mpeg;
        s.width = 352, s.height = 240, s.fpsNum = 30000, s.fpsDen = 1001;
        s.bitRate = mpeg == 1 ? 1150000 : 4000000, s.gopN = 15, s.gopM = 3;
        const std::string path = kivo::test::freshDir("start") + "/start.mpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        int pictures = 0, picturesAtFirstByte = -1;
        EncoderOutputs out;
        out.frame = [&](const Picture&, int64_t) { ++pictures; };
        out.stream = [&](const uint8_t* d, size_t n) {
            if (picturesAtFirstByte < 0) picturesAtFirstByte = pictures;
            std::fwrite(d, 1, n, f);
        };
        HardwareEncoder enc;
        EXPECT_TRUE(enc.encodeFrames(
            s, [] { return tuned("4"); }, out, 30))
            << enc.error();
        std::fclose(f);
        EXPECT_GE(picturesAtFirstByte, 1);
        EXPECT_LE(picturesAtFirstByte, s.gopM);  // the I picture, two B pictures of look-ahead in
        EXPECT_EQ(pictureTypes(path).size(), 30u);
    }
}

namespace {

// A program stream read pack by pack: each pack's SCR (27 MHz) and its packets.
struct PesInfo {
    uint8_t id = 0;
    int64_t pts = -1, dts = -1;  // 90 kHz; -1: none
    std::string payload;
};
struct PackInfo {
    size_t offset = 0;
    int64_t scr = 0;
    int muxRate = 0;  // 50 bytes/s
    bool systemHeader = false, navigation = false;
    int soundBuffer = 0;  // bytes, as the system header bounds the sound's buffer
    std::vector<PesInfo> pes;
};

int64_t timeStamp(const uint8_t* p) {
    return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 |
           int64_t{p[3]} << 7 | p[4] >> 1;
}

// Reads packs of 2048 bytes that each start with a pack header of the given syntax and hold whole
// packets up to their end; an error names the first pack that does not.
std::vector<PackInfo> readPacks(const std::string& bytes, bool mpeg2, std::string* error) {
    std::vector<PackInfo> packs;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() % 2048) *error = "size " + std::to_string(bytes.size());
    for (size_t at = 0; error->empty() && at + 2048 <= bytes.size(); at += 2048) {
        const uint8_t* p = d + at;
        PackInfo pack;
        pack.offset = at;
        size_t i = 0;
        if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA) {
            *error = "no pack header at " + std::to_string(at);
            break;
        }
        if (mpeg2 && (p[4] & 0xC0) == 0x40) {
            int64_t base = int64_t{(p[4] >> 3) & 7} << 30 | int64_t{p[4] & 3} << 28 | int64_t{p[5]} << 20 |
                           int64_t{p[6] >> 3} << 15 | int64_t{p[6] & 3} << 13 | int64_t{p[7]} << 5 |
                           p[8] >> 3;
            pack.scr = base * 300 + ((p[8] & 3) << 7 | p[9] >> 1);
            pack.muxRate = p[10] << 14 | p[11] << 6 | p[12] >> 2;
            i = 14 + (p[13] & 7);
        } else if (!mpeg2 && (p[4] & 0xF0) == 0x20) {
            pack.scr = timeStamp(p + 4) * 300;
            pack.muxRate = (p[9] & 0x7F) << 15 | p[10] << 7 | p[11] >> 1;
            i = 12;
        } else {
            *error = "wrong pack syntax at " + std::to_string(at);
            break;
        }
        while (error->empty() && i < 2048) {
            if (i + 6 > 2048 || p[i] || p[i + 1] || p[i + 2] != 1) {
                *error = "no packet at " + std::to_string(at + i);
                break;
            }
            uint8_t id = p[i + 3];
            size_t end = i + 6 + (p[i + 4] << 8 | p[i + 5]);
            if (end > 2048) {
                *error = "packet across the pack's end at " + std::to_string(at + i);
                break;
            }
            pack.systemHeader = pack.systemHeader || id == 0xBB;
            if (id == 0xBB)
                for (size_t b = i + 12; b + 3 <= end; b += 3)
                    if (p[b] == 0xB8 || p[b] == 0xC0)
                        pack.soundBuffer =
                            ((p[b + 1] & 0x1F) << 8 | p[b + 2]) * (p[b + 1] & 0x20 ? 1024 : 128);
            pack.navigation = pack.navigation || id == 0xBF;
            if (id == 0xE0 || id == 0xC0) {
                PesInfo pes;
                pes.id = id;
                const uint8_t* h = p + i + 6;
                size_t j = 0;
                if (mpeg2) {
                    if (h[1] & 0x80) pes.pts = timeStamp(h + 3);
                    pes.dts = h[1] & 0x40 ? timeStamp(h + 8) : pes.pts;
                    j = 3 + h[2];
                } else {
                    while (h[j] == 0xFF) ++j;
                    if ((h[j] & 0xC0) == 0x40) j += 2;
                    if ((h[j] & 0xE0) == 0x20) pes.pts = pes.dts = timeStamp(h + j);
                    if ((h[j] & 0xF0) == 0x30) pes.dts = timeStamp(h + j + 5);
                    j += (h[j] & 0xF0) == 0x30 ? 10 : (h[j] & 0xE0) == 0x20 ? 5 : 1;
                }
                if (h + j > p + end) {
                    *error = "header across the packet's end at " + std::to_string(at + i);
                    break;
                }
                pes.payload.assign(reinterpret_cast<const char*>(h + j), p + end - (h + j));
                pack.pes.push_back(pes);
            }
            i = end;
        }
        packs.push_back(pack);
    }
    return packs;
}

}  // namespace

// The program streams as a hardware encoder's multiplexer sends them: every picture leaves in whole
// packs in the period it is encoded, each sound frame with the picture of its time, the first pack
// with the first picture, its SCR the stream's time then; each stream's stamps rise and lead the SCR by less
// than a second, and no pack arrives after the decoding time of what it carries. Both kinds of decoder read
// the result whole.
TEST(HardwareEncoder, ProgramStreamPacksLeaveAsTheyAreEncoded) {
    struct Case {
        int mpeg;
        int w, h, fpsNum, fpsDen, bitRate, peakBitRate, gopN, gopM, audioRate;
        int frames;
    } cases[] = {
        {2, 720, 480, 30000, 1001, 6000000, 0, 15, 3, 48000, 75},
        {2, 720, 576, 25, 1, 4000000, 8000000, 12, 3, 48000, 60},
        {2, 352, 240, 30000, 1001, 2000000, 0, 6, 1, 48000, 40},
        {1, 352, 240, 30000, 1001, 1150000, 0, 15, 3, 44100, 75},
        {1, 352, 288, 25, 1, 1150000, 0, 12, 2, 32000, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MPEG-" + std::to_string(c.mpeg) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h) + " M " + std::to_string(c.gopM));
        EncoderSettings s;
        s.mpegVersion = c.mpeg;
        s.width = c.w, s.height = c.h, s.fpsNum = c.fpsNum, s.fpsDen = c.fpsDen;
        s.bitRate = c.bitRate, s.peakBitRate = c.peakBitRate, s.gopN = c.gopN, s.gopM = c.gopM;
        s.audioRate = c.audioRate;
        const bool mpeg2 = c.mpeg == 2;
        std::string bytes;
        int steps = 0, firstPictureStep = -1;
        int pictures = 0;                            // handed out by the video encoder
        std::vector<std::pair<int, int>> lateSteps;  // steps whose packets were not all out at their end
        auto checkStep = [&] {
            // At the end of each step the pictures encoded in it have gone out, and with them the sound
            // up to the last one's decoding time, no more.
            std::string error;
            auto packs = readPacks(bytes, mpeg2, &error);
            int video = 0, audio = 0;
            int64_t pictureDts = -1, firstSound = -1, lastSound = -1;
            for (const PackInfo& p : packs)
                for (const PesInfo& e : p.pes) {
                    if (e.pts < 0) continue;
                    if (e.id == 0xE0) {
                        ++video;
                        pictureDts = std::max(pictureDts, e.dts);
                    } else {
                        ++audio;
                        if (firstSound < 0) firstSound = e.pts;
                        lastSound = e.pts;
                    }
                }
            const int64_t encoded = int64_t{steps} * c.audioRate * c.fpsDen / c.fpsNum / 1152;
            int64_t due = 0;
            while (firstSound >= 0 && due < encoded &&
                   firstSound + due * 1152 * 90000 / c.audioRate <= pictureDts + 1)
                ++due;
            if (!error.empty() || video != pictures || audio != due || lastSound > pictureDts)
                lateSteps.emplace_back(steps - 1, video - pictures);
        };
        EncoderOutputs out;
        out.frame = [&](const Picture&, int64_t) {
            if (steps > 0) checkStep();
            ++steps;
        };
        out.video = [&](const uint8_t*, size_t, int64_t, bool) {
            if (firstPictureStep < 0) firstPictureStep = steps - 1;
            ++pictures;
        };
        int bytesBeforeFirstPicture = -1;
        out.stream = [&](const uint8_t* d, size_t n) {
            if (bytesBeforeFirstPicture < 0) bytesBeforeFirstPicture = firstPictureStep < 0;
            bytes.append(reinterpret_cast<const char*>(d), n);
        };
        const std::string path = kivo::test::freshDir("packs") + "/packs.mpg";
        HardwareEncoder enc;
        ASSERT_TRUE(enc.encodeFrames(
            s, [] { return tuned("4"); }, out, c.frames))
            << enc.error();
        EXPECT_TRUE(lateSteps.empty()) << "step " << lateSteps[0].first;
        EXPECT_EQ(bytesBeforeFirstPicture, 0);
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }

        std::string error;
        std::vector<PackInfo> packs = readPacks(bytes, mpeg2, &error);
        ASSERT_EQ(error, "");
        // The first pack: the first picture's (behind the navigation pack of an MPEG-2 stream) with the
        // system header, its SCR the time of the picture period that handed the picture out.
        const int64_t period27 = int64_t{27000000} * c.fpsDen / c.fpsNum;
        ASSERT_GE(packs.size(), 3u);
        EXPECT_TRUE(packs[0].systemHeader);
        EXPECT_EQ(packs[0].navigation, mpeg2);
        const PackInfo& firstData = packs[mpeg2 ? 1 : 0];
        ASSERT_FALSE(firstData.pes.empty());
        EXPECT_EQ(firstData.pes[0].id, 0xE0);
        EXPECT_NEAR(static_cast<double>(packs[0].scr), static_cast<double>(firstPictureStep * period27), 300);
        // The mux rate: a DVD's; what is sent fits in it.
        if (mpeg2) EXPECT_EQ(packs[0].muxRate, 25200);
        EXPECT_LE(static_cast<double>(bytes.size()) / 50 * c.fpsNum / (c.frames * c.fpsDen),
                  packs[0].muxRate);

        // SCRs rise by at least a pack's time at the mux rate; every pack's packets stay within the
        // decoding time of the unit they carry, which itself is less than a second ahead.
        int64_t unitDts[2] = {-1, -1}, lastDts[2] = {-1, -1};
        int units[2] = {0, 0}, navigationPacks = 0, iPictures = 0;
        const int64_t packTime = int64_t{2048} * 27000000 / (int64_t{packs[0].muxRate} * 50);
        for (size_t k = 0; k < packs.size(); ++k) {
            const PackInfo& p = packs[k];
            SCOPED_TRACE("pack at " + std::to_string(p.offset));
            EXPECT_EQ(p.muxRate, packs[0].muxRate);
            if (k > 0) EXPECT_GE(p.scr - packs[k - 1].scr, packTime);
            navigationPacks += p.navigation;
            EXPECT_EQ(p.systemHeader, mpeg2 ? p.navigation : k == 0);
            for (const PesInfo& e : p.pes) {
                int kind = e.id == 0xE0 ? 0 : 1;
                if (e.pts >= 0) {
                    EXPECT_GT(e.dts, lastDts[kind]);
                    EXPECT_GE(e.pts, e.dts);
                    unitDts[kind] = lastDts[kind] = e.dts;
                    ++units[kind];
                }
                ASSERT_GE(unitDts[kind], 0) << "a packet without a time stamp starts the stream";
                EXPECT_LE(p.scr / 300, unitDts[kind]);
                EXPECT_LT(unitDts[kind] - p.scr / 300, 90000);
            }
        }
        // The sound's buffer holds what has come and is not yet decoded, at every pack's arrival.
        {
            std::vector<std::pair<int64_t, size_t>> frames;  // decoding time, bytes
            size_t arrived = 0, decoded = 0, next = 0, most = 0;
            for (const PackInfo& p : packs) {
                for (const PesInfo& e : p.pes) {
                    if (e.id != 0xC0) continue;
                    if (e.pts >= 0) frames.push_back({e.pts, 0});
                    if (!frames.empty()) frames.back().second += e.payload.size();
                    arrived += e.payload.size();
                }
                for (; next < frames.size() && frames[next].first <= p.scr / 300; ++next)
                    decoded += frames[next].second;
                most = std::max(most, arrived - decoded);
            }
            EXPECT_GT(packs[0].soundBuffer, 0);
            EXPECT_LE(most, static_cast<size_t>(packs[0].soundBuffer));
        }
        const int64_t samples = int64_t{c.frames} * c.audioRate * c.fpsDen / c.fpsNum;
        EXPECT_EQ(units[0], c.frames);
        EXPECT_EQ(units[1], samples / 1152);
        // MPEG-2: a navigation pack opens each unit of pictures at an I picture 0.4 s or more on.
        std::string types = pictureTypes(path);
        EXPECT_EQ(types.size(), static_cast<size_t>(c.frames));
        int64_t unitStart = -1000000;
        for (size_t n = 0; n < types.size(); ++n)
            if (types[n] == 'I' && int64_t(n) * 90000 * c.fpsDen / c.fpsNum - unitStart >= 36000) {
                ++iPictures;
                unitStart = int64_t(n) * 90000 * c.fpsDen / c.fpsNum;
            }
        EXPECT_EQ(navigationPacks, mpeg2 ? iPictures : 0);

        // Decoders read every picture and sound frame, without a complaint.
        std::string complaints;
        EXPECT_EQ(kivo::test::runCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &complaints), 0);
        EXPECT_EQ(complaints, "");
        auto frames = probeLines(path, "-count_frames -show_entries stream=codec_name,nb_read_frames");
        std::map<std::string, std::string> counts;
        for (size_t i = 0; i + 1 < frames.size(); ++i)
            if (frames[i].first == "codec_name") counts[frames[i].second] = frames[i + 1].second;
        EXPECT_EQ(counts[mpeg2 ? "mpeg2video" : "mpeg1video"], std::to_string(c.frames));
        EXPECT_EQ(counts["mp2"], std::to_string(samples / 1152));
        EXPECT_EQ(probeStream(path, "v:0", "format=format_name")["format_name"], "mpeg");
    }
}

// Packets of every size around the packs' capacities: each pack is whole, padded or stuffed up to its
// end, and the packets' bytes come out as they went in, stamps on the first packet of each.
TEST(ProgramStreamPacker, PacketsOfEverySizeFillWholePacks) {
    for (bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        std::string bytes;
        ProgramStreamPacker packer(
            mpeg2, [&](const uint8_t* d, size_t n) { bytes.append(reinterpret_cast<const char*>(d), n); });
        AVCodecContext video{}, audio{};
        video.codec_type = AVMEDIA_TYPE_VIDEO;
        video.time_base = {1, 25};
        video.framerate = {25, 1};
        video.bit_rate = 4000000;
        video.rc_buffer_size = 1835008;
        audio.codec_type = AVMEDIA_TYPE_AUDIO;
        audio.time_base = {1, 48000};
        audio.sample_rate = 48000;
        audio.frame_size = 1152;
        audio.bit_rate = 192000;
        ASSERT_TRUE(packer.addStream(&video));
        ASSERT_TRUE(packer.addStream(&audio));
        ASSERT_TRUE(packer.start(mpeg2 ? 10080000 : 0));
        std::string sent[2];
        std::vector<uint8_t> data(4200);
        int n = 0;
        for (size_t size = 1; size <= data.size(); ++size, ++n) {
            for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + size);
            int index = n % 8 == 7 ? 1 : 0;
            AVPacket p{};
            p.data = data.data();
            p.size = static_cast<int>(size);
            p.pts = p.dts = index ? int64_t{n} * 1152 : n;
            p.flags = n % 12 == 0 ? AV_PKT_FLAG_KEY : 0;
            packer.setTime(int64_t{n} * 400000);
            ASSERT_TRUE(packer.write(index, &p));
            sent[index].append(reinterpret_cast<const char*>(data.data()), size);
        }
        packer.finish();
        std::string error;
        auto packs = readPacks(bytes, mpeg2, &error);
        ASSERT_EQ(error, "");
        std::string got[2];
        int stamped[2] = {0, 0};
        for (const PackInfo& pack : packs)
            for (const PesInfo& e : pack.pes) {
                got[e.id == 0xE0 ? 0 : 1] += e.payload;
                stamped[e.id == 0xE0 ? 0 : 1] += e.pts >= 0;
            }
        EXPECT_TRUE(got[0] == sent[0]) << got[0].size() << " of " << sent[0].size() << " video bytes";
        EXPECT_TRUE(got[1] == sent[1]) << got[1].size() << " of " << sent[1].size() << " sound bytes";
        EXPECT_EQ(stamped[0] + stamped[1], n);
    }
}
