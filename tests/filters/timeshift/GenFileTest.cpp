// Tests of the synthetic MPEG stream: header bytes, packet layout and time stamps, and ffprobe's reading of
// it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GenFile.h"
#include "kivotest/TestEnv.h"

using timeshift::GenFile;

namespace {

// Checks the synthetic MPEG stream GenFile produces for a given encoder status. statusOf builds
// that status, defaulting to audio code 12 and rate code 1, which the tests show as 384 kbit/s at
// 48 kHz. The tests construct a GenFile from it and the folder holding the picture streams, call
// fill for a byte position and length, and inspect the buffer. One test walks packet by packet
// using the lengths found in the stream, others check single values, and the last lets ffprobe
// judge the result.
EncoderChipStatus statusOf(int format, bool pal, int resolution, int audioCode = 12, int rateCode = 1) {
    EncoderChipStatus s{};
    s.format = format;
    s.palFlag = pal ? 1 : 0;
    s.resolution = resolution;
    s.audioBitRate = audioCode;
    s.audioSampleRate = rateCode;
    s.videoBitRate = 2400;  // 6 Mbit/s
    return s;
}

std::string videoFolder() {
    return kivo::test::binDir();
}

// Packet lengths are stored high byte first: 0x01 0x02 reads as 258.
uint32_t be16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

// One encoder setting with the exact bytes its stream must begin with.
struct Case {
    int format;
    bool pal;
    int resolution;
    std::vector<uint8_t> header;
    int width, height;
};

const std::vector<Case>& cases() {
    // The header's size also tells the layout test where the first packet starts: 36 bytes for
    // formats 0 and 4, 32 for the others.
    static const std::vector<Case> table = {
        {4,
         false,
         352480,
         {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0xF6, 0xE1, 0x80, 0x17, 0x83,
          0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0x17, 0x83, 0x06, 0xE1, 0xFF,
          0xE0, 0xE0, 0x2D, 0xC0, 0xC0, 0x20, 0xBE, 0xC0, 0x00, 0xBD, 0xC0, 0x00},
         352,
         240},
        {0,
         true,
         352576,
         {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x03, 0x39, 0x19, 0x80, 0x18, 0x23,
          0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0x18, 0x23, 0x06, 0xE1, 0xFF,
          0xE0, 0xE0, 0x2D, 0xC0, 0xC0, 0x20, 0xBE, 0xC0, 0x00, 0xBD, 0xC0, 0x00},
         352,
         288},
        {3,
         false,
         480480,
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x0C, 0x84, 0x01, 0x00, 0x30, 0x6B, 0xF8, 0x00, 0x00,
          0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18, 0x35, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54},
         480,
         480},
        {1,
         true,
         640576,
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x0C, 0x84, 0x01, 0x00, 0x30, 0x57, 0xF8, 0x00, 0x00,
          0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18, 0x2B, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54},
         640,
         576},
        {5,
         false,
         720480,
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x07, 0xCE, 0x64, 0x01, 0x00, 0x30, 0x47, 0xF8, 0x00, 0x00,
          0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18, 0x23, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54},
         720,
         480},
        {5,
         true,
         720576,
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x0C, 0xBE, 0xE4, 0x01, 0x00, 0x30, 0x47, 0xF8, 0x00, 0x00,
          0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18, 0x23, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54},
         720,
         576},
    };
    return table;
}

}  // namespace

TEST(GenFile, TimeStampsRoundTripWithTheirPrefixAndMarkers) {
    // Time stamps have 33 bits. 0x1FFFFFFFF is the largest, and 0x12345678A has bit 32 set, so a
    // value cut to 32 bits would not come back equal.
    for (uint64_t t : {uint64_t{0}, uint64_t{45000}, uint64_t{0x1FFFFFFFF}, uint64_t{0x12345678A}}) {
        uint8_t b[5];
        GenFile::writeTimeStamp(b, 0x3, t);
        EXPECT_EQ(0x3, b[0] >> 4);
        // The lowest bit of bytes 0, 2 and 4 is a marker that must be 1; the time's bits are
        // spread around these markers.
        EXPECT_EQ(1, b[0] & 1);
        EXPECT_EQ(1, b[2] & 1);
        EXPECT_EQ(1, b[4] & 1);
        EXPECT_EQ(t, GenFile::readTimeStamp(b)) << t;
    }
}

// Walks the packets of every setting: header at 0, lengths, time stamps per unit, audio frames, exact fill.
TEST(GenFile, StreamLayoutForEachSetting) {
    for (const Case& c : cases()) {
        // Packs the setting into one number for failure messages: format 5, PAL, 720576 shows as
        // 720576 + 10 + 500 = 721086.
        SCOPED_TRACE(c.resolution + (c.pal ? 1 : 0) * 10 + c.format * 100);
        GenFile gen(statusOf(c.format, c.pal, c.resolution), videoFolder());
        // Formats 0 and 4 are the MPEG-1 settings. Their packet headers are shorter, which is why
        // the offsets below come in pairs.
        const bool mpeg2 = c.format != 0 && c.format != 4;
        ASSERT_EQ(mpeg2, gen.isMpeg2());
        ASSERT_FALSE(gen.video().empty()) << "picture stream missing from " << videoFolder();

        const int32_t length = 300000;
        // The 16 spare bytes keep their 0xAA pattern, so a write past the requested length shows
        // up.
        std::vector<uint8_t> buf(length + 16, 0xAA);
        gen.fill(0, buf.data(), length);
        EXPECT_EQ(0xAA, buf[length]);  // not one byte beyond
        ASSERT_EQ(0, memcmp(c.header.data(), buf.data(), c.header.size()));

        size_t p = c.header.size();
        uint64_t step = gen.timeStep();
        const size_t frame = static_cast<size_t>(gen.audioFrameSize());
        const size_t audioBytes = static_cast<size_t>(gen.audioFramesPerUnit()) * frame;
        // A unit is one video packet followed by one audio packet. The margin of 64 bytes keeps
        // the reads of the video header inside the filled part.
        for (int unit = 0; p + 64 < static_cast<size_t>(length); ++unit) {
            ASSERT_EQ(0xE0, buf[p + 3]);
            size_t vlen = be16(&buf[p + 4]);
            // The length field counts what follows it: the picture data plus 14 header bytes for
            // MPEG-2 or 10 for MPEG-1.
            EXPECT_EQ(gen.video().size() + (mpeg2 ? 14 : 10), vlen);
            // Two five-byte stamps lie back to back here, presentation time and then decoding
            // time, told apart by the prefixes 3 and 1.
            const uint8_t* ts = &buf[p + (mpeg2 ? 9 : 6)];
            EXPECT_EQ(0x3, ts[0] >> 4);
            EXPECT_EQ(0x1, ts[5] >> 4);
            // Times count in 90 kHz ticks, so the first picture is shown at 45000, half a second.
            // Its decoding time is 9018 ticks earlier, and both advance by the same step per unit.
            EXPECT_EQ(45000 + unit * step, GenFile::readTimeStamp(ts));
            EXPECT_EQ(35982 + unit * step, GenFile::readTimeStamp(ts + 5));
            p += 6 + vlen;
            // The video packet may run past the end of the buffer, so its successor's header is
            // read only if it fits.
            if (p + 16 > static_cast<size_t>(length)) break;
            ASSERT_EQ(0xC0, buf[p + 3]);
            size_t alen = be16(&buf[p + 4]);
            EXPECT_EQ(audioBytes + (mpeg2 ? 10 : 6), alen);
            const uint8_t* ats = &buf[p + (mpeg2 ? 9 : 7)];
            EXPECT_EQ(0x2, ats[0] >> 4);
            EXPECT_EQ(38424 + unit * step, GenFile::readTimeStamp(ats));
            // The audio data starts 16 bytes into an MPEG-2 packet and 12 into an MPEG-1 one,
            // matching the 10 and 6 extra bytes in the length plus the six bytes up to its end.
            size_t payload = p + (mpeg2 ? 16 : 12);
            // Three slots are enough to see the pattern of a frame, an empty slot and a frame
            // again. A slot cut off by the end of the buffer is not examined.
            for (size_t f = 0; f < 3 && payload + (f + 1) * frame < static_cast<size_t>(length); ++f) {
                const uint8_t* fr = &buf[payload + f * frame];
                if (f % 2 == 0) {
                    EXPECT_EQ(0xFF, fr[0]);
                    EXPECT_EQ(0xFD, fr[1]);
                    EXPECT_EQ(0xE4, fr[2]);  // 384 kbit/s, 48 kHz
                } else {
                    EXPECT_EQ(0, fr[0]);
                }
            }
            p += 6 + alen;
        }
    }
}

// The setting the filter meets on a DVD recording: D1 PAL, 48 kHz, 384 kbit/s.
TEST(GenFile, DvdSettingAudioUnitAndLaterStartTimes) {
    GenFile gen(statusOf(5, true, 720576), videoFolder());
    EXPECT_EQ(1152, gen.audioFrameSize());
    EXPECT_EQ(14, gen.audioFramesPerUnit());
    EXPECT_EQ(768 * 1024, gen.bytesPerSecond());  // code 2400: 2400 * 128 / 400 KiB
    // Away from 0 no stream header, and times start from the position's second.
    std::vector<uint8_t> buf(100);
    // The five odd bytes must not affect the time: the position is rounded down to second 7,
    // giving 7 * 90000 + 45000 = 675000.
    const int64_t pos = gen.bytesPerSecond() * 7 + 5;
    gen.fill(pos, buf.data(), static_cast<int32_t>(buf.size()));
    // With no stream header the video packet begins at byte 0, so its stream id is byte 3 and its
    // time stamp starts at byte 9.
    EXPECT_EQ(0xE0, buf[3]);
    EXPECT_EQ(7u * 90000 + 45000, GenFile::readTimeStamp(&buf[9]));
    // Audio codes and rates.
    GenFile a(statusOf(4, false, 352480, 10, 0), videoFolder());
    EXPECT_EQ(192, a.audioKbps());
    EXPECT_EQ(44100, a.sampleRate());
    // 44100 Hz doesn't divide evenly: 27648000 / 44100 is 626 in whole bytes, and one more makes
    // 627.
    EXPECT_EQ(192 * 144000 / 44100 + 1, a.audioFrameSize());
    GenFile b(statusOf(4, false, 352480, 11, 2), videoFolder());
    EXPECT_EQ(224, b.audioKbps());
    EXPECT_EQ(32000, b.sampleRate());
    // The division drops the fraction, so 7.2 becomes 7 frames.
    EXPECT_EQ(200 * 1152 / 32000, b.audioFramesPerUnit());
}

TEST(GenFile, MissingPictureStreamGivesAudioOnly) {
    // A missing picture file is not an error: the object is still built, and its units then
    // consist of the audio packet alone.
    GenFile gen(statusOf(5, true, 720576), "/nonexistent-folder");
    EXPECT_TRUE(gen.video().empty());
    std::vector<uint8_t> buf(40000, 0xAA);
    gen.fill(0, buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(0xC0, buf[32 + 3]);
    // The second audio packet follows the first directly: 32 bytes of stream header, 16 of packet
    // header and 14 frames of 1152 put it at 16176.
    EXPECT_EQ(0xC0, buf[32 + 16 + 14 * 1152 + 3]);
}

// ffprobe reads 2 MB of the stream as an MPEG program stream with the setting's picture size and rate.
TEST(GenFile, FfprobeReadsTheStream) {
    struct Probe {
        int format;
        bool pal;
        int resolution;
        int rateCode;
        const char* expect;
    };
    // The rows cover rate codes 1, 0 and 2, that is 48000, 44100 and 32000 Hz. The MPEG-1 setting
    // 352480 must be read as 352x240, half the lines its number suggests.
    for (const Probe& c : {Probe{5, true, 720576, 1, "mpeg2video,720,576|mp2,48000"},
                           Probe{4, false, 352480, 0, "mpeg1video,352,240|mp2,44100"},
                           Probe{3, false, 480480, 2, "mpeg2video,480,480|mp2,32000"}}) {
        GenFile gen(statusOf(c.format, c.pal, c.resolution, 12, c.rateCode), videoFolder());
        std::vector<uint8_t> buf(2 * 1024 * 1024);
        gen.fill(0, buf.data(), static_cast<int32_t>(buf.size()));
        // In the test's own folder: parallel runs of the suite share the working folder.
        const std::string path =
            kivo::test::freshDir("genfile") + "/" + std::to_string(c.resolution) + ".mpg";
        // The unnamed stream is destroyed at the end of this statement, so the file is closed and
        // complete before ffprobe opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        std::string out;
        // The script prints the container name on one line and the first video and audio stream on
        // the next. It fails with a nonzero status if either stream is missing.
        ASSERT_EQ(
            0,
            kivo::test::runCommand(
                "/usr/bin/python3 -c \"import json,subprocess,sys;"
                "j=json.loads(subprocess.check_output(['ffprobe','-v','error','-show_format','-show_streams',"
                "'-of','json','" +
                    path +
                    "']));"
                    "v=[s for s in j['streams'] if s['codec_type']=='video'][0];"
                    "a=[s for s in j['streams'] if s['codec_type']=='audio'][0];"
                    "print(j['format']['format_name']);"
                    "print('%s,%d,%d|%s,%s'%(v['codec_name'],v['width'],v['height'],a['codec_name'],"
                    "a['sample_rate']))\"",
                &out));
        // The line break is part of the match, so a longer name such as mpegts doesn't pass.
        EXPECT_NE(std::string::npos, out.find("mpeg\n")) << out;
        EXPECT_NE(std::string::npos, out.find(c.expect)) << out;
    }
}
