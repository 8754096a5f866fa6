// The recording graph: fmrecord records the air's station in the three formats that ffprobe reads with
// the station's tone; and the graph's failures: no compressor, no WAV writer, a board unplugged.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "TunelyFixture.h"
#include "ToneCheck.h"
#include "codecs/CodecGuids.h"
#include "dshow/registration.h"
#include "win/msgbox.h"

namespace tunely_test {
namespace {

// Recording is tested at two levels. FmRecord starts the command-line recorder as a process, finds
// the file from its output and examines it with ffprobe and by decoding the samples.
// RecordingGraph drives the movie object inside the test process, where a component can be removed
// or the board unplugged between steps. There, open() has to come before build(), since it opens
// the device and chooses the file path; the test that skips it sets the path itself.
constexpr DWORD kStationHz = 104300000;  // "Kivo Hits": 1500 Hz
constexpr double kToneHz = 1500;

// The result is plain key=value lines, which the tests search by key. The exit status is ignored,
// so a failed probe shows up as a missing key.
std::string probe(const std::string& path, const std::string& entries) {
    std::string out;
    kivo::test::runCommand(
        "ffprobe -v error -show_entries " + entries + " -of default=noprint_wrappers=1 '" + path + "'", &out);
    return out;
}

// Working in int matters for the lowest sample: -32768 becomes 32768, which int16_t cannot hold.
// No samples give 0.
int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
}

class FmRecord : public TunelyFixture {
  protected:
    // Runs fmrecord as a real process; the recorded path, or empty.
    std::string record(DWORD hz, int seconds, int format, int* rc = nullptr) {
        // Each call gets a new directory, so folder is only meaningful after record() has run.
        folder = kivo::test::freshDir("music");
        std::string out;
        int status = kivo::test::runCommand(kivo::test::binDir() + "/fmrecord " + std::to_string(hz) + " " +
                                                std::to_string(seconds) + " " + std::to_string(format) +
                                                " '" + folder + "' 2>/dev/null",
                                            &out);
        // The status is handed out before the output is examined, so the caller has it even when
        // the returned path is empty.
        if (rc) *rc = status;
        std::smatch m;
        static const std::regex line("recorded: (.*)\n");
        return status == 0 && std::regex_search(out, m, line) ? m[1].str() : std::string();
    }
    std::string folder;
};

struct FormatCase {
    int format;
    const char* codec;
    const char* extension;
};

class FmRecordFormats : public FmRecord, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FmRecordFormats, TheStationIsRecordedWithItsToneUnderThePlayersName) {
    const FormatCase& c = GetParam();
    const std::string path = record(kStationHz, 5, c.format);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(0u, path.find(folder + "/"));
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_TRUE(std::regex_match(
        name, std::regex(std::string("FM 104\\.30-\\d{4}_\\d{4}_\\d{4}_\\d{2}\\.") + c.extension)))
        << name;
    const std::string info = probe(path, "format=format_name,duration:stream=codec_name");
    // The container is WAV in all three cases, including the one whose file name ends in mp3; only
    // the codec differs.
    EXPECT_NE(std::string::npos, info.find("format_name=wav")) << info;
    EXPECT_NE(std::string::npos, info.find(std::string("codec_name=") + c.codec)) << info;
    const size_t at = info.find("duration=");
    ASSERT_NE(std::string::npos, at) << info;
    // The + 9 steps over the nine characters of "duration=", and atof stops at the end of the
    // line.
    EXPECT_NEAR(5.0, std::atof(info.c_str() + at + 9), 0.5) << info;
    const auto samples = decode(path);
    ASSERT_GT(samples.size(), 44100u);
    EXPECT_GT(peak(samples), 2000);
    // Two percent of 1500 Hz allows 1470 to 1530 Hz.
    EXPECT_NEAR(kToneHz, toneHz(samples), kToneHz * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Recorders, FmRecordFormats,
                         ::testing::Values(FormatCase{0, "pcm_s16le", "wav"},
                                           FormatCase{1, "adpcm_ms", "wav"}, FormatCase{2, "mp3", "mp3"}),
                         [](const auto& info) { return std::string(info.param.codec); });

TEST_F(FmRecord, OffTheStationTheRecordingIsSilent) {
    // 200 kHz above the station is 104.5 MHz. A file of normal length is still expected there,
    // with a peak under 64 rather than exact zeros.
    const std::string path = record(kStationHz + 200000, 2, 0);
    ASSERT_FALSE(path.empty());
    const auto samples = decode(path);
    ASSERT_GT(samples.size(), 44100u);
    EXPECT_LT(peak(samples), 64);
}

TEST_F(FmRecord, NoRecorderOfThatNumberWritesNothing) {
    int rc = 0;
    EXPECT_TRUE(record(kStationHz, 1, 7, &rc).empty());
    EXPECT_NE(0, rc);
}

class RecordingGraph : public TunelyFixture {
  protected:
    // Any open graph is closed before the device is opened again. The file is only named here, in
    // a fresh directory, and does not exist yet.
    void open() {
        selectDevice();
        movie()->CloseMovie();
        movie()->OpenCaptureDevice(app->GetDeviceInfo().pIMoniker, nullptr, false);
        file = kivo::test::freshDir("rec") + "/take.wav";
    }
    bool build(const wchar_t* compressor, size_t recorder = 0) {
        return movie()->BuildCaptureGraph(nullptr, kivo::win::toWide(file), compressor,
                                          app->m_Recorders[recorder]->OutputFormats.GetAt(0), nullptr, false,
                                          0);
    }
    // -1 means that there is no file, which keeps it apart from an empty one.
    long long fileSize() {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
    }
    CMovie* movie() { return app->m_pMovie; }
    std::string file;
};

TEST_F(RecordingGraph, AMissingCompressorSaysSoAndFails) {
    open();
    // The log is cleared after open(), so the single box counted below comes from build().
    kivo::win::testing::resetMessageBoxes();
    EXPECT_FALSE(build(L"No Such Compressor"));
    const auto boxes = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Some componts is not found. please reinstall software again.", boxes[0].request.text);
    movie()->CloseMovie();
}

TEST_F(RecordingGraph, WithoutTheWavWriterTheRecordingFails) {
    open();
    ASSERT_TRUE(kivo::dshow::unregisterFilter(CLSID_LegacyAmFilterCategory, kivo::codecs::CLSID_KbmWavDest));
    EXPECT_FALSE(build(L"PCM"));
    movie()->CloseMovie();
    // 44 bytes is a plain WAV header, so no audio may have been written; a missing file, at -1,
    // passes as well.
    EXPECT_LE(fileSize(), 44);
}

TEST_F(RecordingGraph, WithoutAGraphNothingIsBuilt) {
    selectDevice();
    movie()->CloseMovie();
    file = kivo::test::freshDir("rec") + "/none.wav";
    EXPECT_FALSE(build(L"PCM"));
    EXPECT_EQ(nullptr, movie()->m_pSmartTee);
}

TEST_F(RecordingGraph, UnpluggingTheBoardWhileRecordingEndsCleanly) {
    open();
    ASSERT_TRUE(build(L"PCM"));
    movie()->SetInputType(2);
    movie()->SetFrequency(kStationHz);
    ASSERT_TRUE(movie()->Run());
    while (fileSize() < 44 + 176400 / 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // By now the file has passed 44 + 88200 bytes, a header and half a second of 16-bit stereo at
    // 44.1 kHz, so the board goes away while data is really being written.
    ASSERT_TRUE(kivo::boards::Machine::instance().unplug("main"));
    // The graph is closed before ffprobe looks at the file, so the check is made on the finished
    // recording.
    EXPECT_TRUE(movie()->CloseMovie());
    const std::string info = probe(file, "format=format_name");
    EXPECT_NE(std::string::npos, info.find("format_name=wav")) << info;
}

}  // namespace
}  // namespace tunely_test
