// The MPEG probes on files made by ffmpeg, checked against ffprobe, and on hand-made edge files.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "FileTools.h"
#include "kivotest/TestEnv.h"

namespace {

using Bytes = std::string;

// The content is a counted string, so it may hold zero bytes.
std::string makeFile(const std::string& name, const Bytes& content) {
    std::string path = kivo::test::freshDir("probe") + "/" + name;
    kivo::test::writeFile(path, content);
    return path;
}

// ffprobe's view of the first video and audio streams: key=value per line.
std::map<std::string, std::string> ffprobe(const std::string& path) {
    std::string out;
    EXPECT_EQ(0, kivo::test::runCommand("ffprobe -v error -show_entries "
                                        "stream=codec_type,width,height,r_frame_rate,bit_rate,sample_rate "
                                        "-of default=noprint_wrappers=1 '" +
                                            path + "'",
                                        &out));
    std::map<std::string, std::string> v;
    std::istringstream in(out);
    std::string line, type;
    // Each value is stored under the type of the stream being read: after codec_type=video,
    // width=352 becomes "video.width". This relies on ffprobe printing codec_type before the
    // stream's other keys.
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_type") {
            type = value;
            continue;
        }
        // The first value of a key stays, so a second stream of the same type cannot replace it.
        if (!v.count(type + "." + key)) v[type + "." + key] = value;
    }
    return v;
}

// -9 is no answer of the probe, so a field that still holds it was not written. That keeps
// "untouched" apart from 0 and -1, which are real answers.
struct VideoProbe {
    bool ok;
    int format = -9, fps25 = -9, width = -9, height = -9, bitRate = -9;
};
VideoProbe probeVideo(const std::string& path) {
    VideoProbe p;
    p.ok = probeMpegVideo(path.c_str(), &p.format, &p.fps25, &p.width, &p.height, &p.bitRate);
    return p;
}

// An MPEG-2 PES header of an audio packet followed by a frame header of the sampling index.
Bytes mpeg2AudioPes(int samplingIndex) {
    Bytes b("\x00\x00\x01\xC0\x00\x20\x80\x80\x05", 9);
    b += Bytes("\x21\x00\x01\x00\x01", 5);  // PTS
    b += Bytes("\xFF\xFD", 2);
    // The sampling index sits in bits 2 and 3 of this byte: index 1 gives 0x94 and index 2 gives
    // 0x98.
    b += static_cast<char>(0x90 | (samplingIndex << 2));
    b += Bytes(16, '\x55');
    return b;
}

}  // namespace

// ffmpeg makes two seconds of each stream, ffprobe supplies the reference values and the probes
// must agree. Format 4 stands with the files of the plain MPEG-1 multiplexer, 3 with the MPEG-2
// ones. Bare elementary streams also give 3, even the MPEG-1 one.
TEST(MpegProbe, AgreesWithFfprobeOnFilesMadeByFfmpeg) {
    struct Case {
        const char* name;
        const char* args;
        int format;
    } cases[] = {
        {"m1_25_44k.mpg",
         "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=44100 -c:v mpeg1video -b:v "
         "1150k "
         "-c:a mp2 -ar 44100 -f mpeg",
         4},
        {"m1_2997_32k.mpg",
         "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i sine=sample_rate=32000 -c:v "
         "mpeg1video "
         "-b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 320k -c:a mp2 -ar 32000 -f mpeg",
         4},
        {"m2_2997_48k.vob",
         "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -c:v "
         "mpeg2video "
         "-b:v 4M -minrate 4M -maxrate 4M -bufsize 1835k -c:a mp2 -ar 48000 -f vob",
         3},
        {"m2_25_32k.vob",
         "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=32000 -c:v mpeg2video -b:v "
         "6M "
         "-minrate 6M -maxrate 6M -bufsize 1835k -c:a mp2 -ar 32000 -f vob",
         3},
        {"m2_25_44k.mpg",
         "-f lavfi -i testsrc=size=480x576:rate=25 -f lavfi -i sine=sample_rate=44100 -c:v mpeg2video -b:v "
         "3M "
         "-minrate 3M -maxrate 3M -bufsize 1835k -c:a mp2 -ar 44100 -f dvd",
         3},
        {"es_25.m2v",
         "-f lavfi -i testsrc=size=720x576:rate=25 -c:v mpeg2video -b:v 5M -minrate 5M -maxrate 5M -bufsize "
         "1835k "
         "-f mpeg2video",
         3},
        {"es_2997.m1v", "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -c:v mpeg1video -f mpeg1video", 3},
        {"audio_48k.mpg", "-f lavfi -i sine=sample_rate=48000 -c:a mp2 -f mpeg", 4},
    };
    std::string dir = kivo::test::freshDir("ffmpeg");
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        // Without the file every later check would fail for the wrong reason, so the test stops
        // here and names the case.
        ASSERT_EQ(
            0, kivo::test::runCommand(std::string("ffmpeg -v error -y ") + c.args + " -t 2 '" + path + "'"))
            << c.name;
        auto real = ffprobe(path);
        VideoProbe p = probeVideo(path);
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(c.format, p.format) << c.name;
        // ffprobe reports a width only for a video stream, so this key decides whether picture
        // values are expected.
        if (real.count("video.width")) {
            EXPECT_EQ(real["video.width"], std::to_string(p.width)) << c.name;
            EXPECT_EQ(real["video.height"], std::to_string(p.height)) << c.name;
            // fps25 is a flag and not a rate: "25/1" gives 1, while "30000/1001" gives 0.
            EXPECT_EQ(real["video.r_frame_rate"] == "25/1" ? 1 : 0, p.fps25) << c.name;
            // ffprobe prints N/A when it knows no bit rate, and then there is nothing to compare
            // with.
            if (real["video.bit_rate"] != "N/A") {
                EXPECT_EQ(real["video.bit_rate"], std::to_string(p.bitRate)) << c.name;
            }
        } else {
            // Without video the size stays untouched, but fps25 is still written, as 0.
            EXPECT_EQ(-9, p.width) << c.name;
            EXPECT_EQ(0, p.fps25) << c.name;
        }
        int code = -9;
        // The audio probe needs the format that the video probe found, so the order of the two
        // calls is fixed.
        int result = probeMpegAudio(path.c_str(), p.format, &code);
        if (real.count("audio.sample_rate")) {
            std::map<std::string, int> codes = {{"44100", 0}, {"48000", 1}, {"32000", 2}};
            // Looking up a missing key with [] would insert 0, which is the code for 44100. An
            // unexpected rate therefore has to stop the test before the lookup.
            ASSERT_TRUE(codes.count(real["audio.sample_rate"])) << c.name;
            EXPECT_EQ(codes[real["audio.sample_rate"]], code) << c.name;
            EXPECT_EQ(code, result) << c.name;
        } else {
            // A result of 0 can mean 44100 or no audio at all. Only the untouched code tells the
            // two apart.
            EXPECT_EQ(0, result) << c.name;
            EXPECT_EQ(-9, code) << c.name;
        }
    }
}

// All byte strings here are given with their length, because they contain zeros that would
// otherwise end them early.
TEST(MpegProbe, SystemStreamKindFromHandMadeHeaders) {
    Bytes mpeg1Pack("\x00\x00\x01\xBA\x21\x00\x01\x00\x01\x80\x00\x01", 12);
    Bytes mpeg2Pack("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
    // This pack is two bytes longer than mpeg2Pack, so whatever follows starts at byte 16 instead
    // of 14.
    Bytes stuffed("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xFA\xFF\xFF", 16);
    Bytes system("\x00\x00\x01\xBB\x00\x0C", 6);
    Bytes sequence("\x00\x00\x01\xB3\x2D\x01\xE0\x24\x09\xC4\x23", 11);  // 720 x 480, 29.97, 4 Mbit/s
    // Format -1 means that the kind could not be settled from the headers. The RIFF text is split
    // into two literals because a C directly after \x00 would be read as another hex digit.
    struct Case {
        const char* what;
        Bytes content;
        int format;
    } cases[] = {
        {"MPEG-1 pack", mpeg1Pack + system + sequence, 4},
        {"MPEG-2 pack", mpeg2Pack + system + sequence, 3},
        {"MPEG-2 pack with stuffing", stuffed + system + sequence, -1},
        {"start code before the first pack", system + mpeg2Pack + system, -1},
        {"RIFF wrapped",
         Bytes("RIFF\x10\x00\x00\x00"
               "CDXAfmt ",
               16) +
             mpeg2Pack + system,
         4},
        {"elementary", sequence + Bytes(100, '\x11'), 3},
        {"pack header only", mpeg2Pack, -1},
    };
    for (const Case& c : cases) {
        VideoProbe p = probeVideo(makeFile("kind.mpg", c.content));
        // Even an undecided kind counts as a successful probe: ok only turns false when the file
        // cannot be opened, as a later test shows.
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(c.format, p.format) << c.what;
    }
    // The kind of such a stream was checked above. This looks at the picture values, which must
    // come from the sequence header behind the pack and system headers.
    VideoProbe p = probeVideo(makeFile("seq.mpg", mpeg2Pack + system + sequence));
    EXPECT_EQ(720, p.width);
    EXPECT_EQ(480, p.height);
    EXPECT_EQ(0, p.fps25);  // frame-rate code 4
    EXPECT_EQ(4000000, p.bitRate);
}

TEST(MpegProbe, ShortEmptyAndForeignFilesNeverReadPastTheirEnd) {
    // Without a start code: an elementary-stream answer, the picture fields untouched.
    for (const Bytes& content : {Bytes(), Bytes("hello"), Bytes(70000, 'x'), Bytes("\x00\x00\x01", 3)}) {
        // The contents are an empty file, five letters, 70000 bytes without a start code, and a
        // start code prefix without the byte that gives its kind.
        VideoProbe p = probeVideo(makeFile("plain.bin", content));
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(3, p.format);
        EXPECT_EQ(0, p.fps25);
        EXPECT_EQ(-9, p.width);
        EXPECT_EQ(-9, p.height);
        EXPECT_EQ(-9, p.bitRate);
    }
    // A sequence header cut short reads zeros behind the end.
    VideoProbe cut = probeVideo(makeFile("cut.m2v", Bytes("\x00\x00\x01\xB3\x2D", 5)));
    // The width takes 0x2D and the upper half of the next byte. With zeros behind the end that is
    // 0x2D0, or 720. The height lies wholly behind the end and becomes 0.
    EXPECT_EQ(720, cut.width);
    EXPECT_EQ(0, cut.height);

    VideoProbe missing = probeVideo(kivo::test::testDir() + "/no/such/file.mpg");
    // Only a file that cannot be opened makes the probe fail, and then no field is written.
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(-9, missing.format);
    int code = -9;
    // The audio probe has no separate failure value: a missing file gives 0 and an untouched code,
    // just like a file without audio.
    EXPECT_EQ(0, probeMpegAudio((kivo::test::testDir() + "/no/such/file.mpg").c_str(), 3, &code));
    EXPECT_EQ(-9, code);
}

// The audio probe reads in blocks of 10240 bytes. These cases place start codes at the edges of
// blocks, file and search range, where bytes that are not next to each other in the file could be
// taken for a start code.
TEST(MpegProbe, AudioStartCodeMustBeMadeOfTheFilesOwnBytes) {
    // An untouched code means that no audio start code was found. Once one was found but no frame
    // header follows, both result and code are 0.
    struct Case {
        const char* what;
        Bytes content;
        int format;
        int result;
        int code;  // -9: untouched
    };
    // A frame header is appended behind these 20 bytes, so the probe must step over every optional
    // field to reach it. Its third byte, 0x88, holds sampling index 2 in bits 2 and 3.
    Bytes mpeg1Pes("\x00\x00\x01\xC0\x00\x30\xFF\xFF\x60\x10\x31\x00\x01\x00\x01\x11\x00\x01\x00\x01", 20);
    // With 10238 bytes in front, the two zeros end the first block and 01 C0 opens the second. The
    // search covers 201 blocks: a packet 10 bytes behind them is missed, one starting 100 bytes
    // before their end is found.
    std::vector<Case> cases = {
        // The four zero bytes in front of the first block would complete these to a start code.
        {"starts with 01 C0", Bytes("\x01\xC0\xFF\xFD\x88", 5), 3, 0, -9},
        {"starts with 00 01 C0", Bytes("\x00\x01\xC0\xFF\xFD\x88", 6), 3, 0, -9},
        {"start code at the very start", mpeg2AudioPes(1), 3, 1, 1},
        {"split across two blocks", Bytes(10238, '\x22') + mpeg2AudioPes(2), 3, 2, 2},
        {"start code right at the end", Bytes(100, '\x22') + Bytes("\x00\x00\x01\xC0", 4), 3, 0, 0},
        {"MPEG-1 PES: stuffing, buffer size, PTS and DTS", mpeg1Pes + Bytes("\xFF\xFD\x88", 3), 4, 2, 2},
        {"MPEG-1 PES: stuffing to the end", Bytes("\x00\x00\x01\xC0", 4) + Bytes(50, '\xFF'), 4, 0, 0},
        {"no frame sync behind the header", Bytes("\x00\x00\x01\xC0\x00\x10\x0F\x12\x34", 9), 4, 0, 0},
        {"ASF: nothing parsed", mpeg2AudioPes(1), 57, -9, -9},
        {"beyond the first 201 blocks", Bytes(201 * 10240 + 10, '\x22') + mpeg2AudioPes(1), 3, 0, -9},
        {"within the last block", Bytes(201 * 10240 - 100, '\x22') + mpeg2AudioPes(1), 3, 1, 1},
    };
    // A short last block: its own "00 00" followed by bytes left over from the block before is no start code.
    Bytes first(10240, '\x22');
    // The last block has seven bytes, so a buffer that is not cleared still holds the first
    // block's bytes from 7 on. There 01 C0 would complete the closing 00 00. The second pair lies
    // four bytes further, the length of the bytes kept in front of a block.
    for (size_t at : {7, 11}) {
        first[at] = '\x01';
        first[at + 1] = '\xC0';
    }
    cases.push_back({"stale bytes behind a short last block",
                     first + Bytes("\x22\x22\x22\x22\x22\x00\x00", 7), 3, 0, -9});
    for (const Case& c : cases) {
        // Set anew for every case, so a code written by an earlier one cannot pass for this one's.
        int code = -9;
        int result = probeMpegAudio(makeFile("audio.mpg", c.content).c_str(), c.format, &code);
        EXPECT_EQ(c.result, result) << c.what;
        EXPECT_EQ(c.code, code) << c.what;
    }
}
