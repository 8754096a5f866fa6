// AC-3 sound through the codec filters: a program stream made by ffmpeg with an AC-3 private stream is
// split, decoded to PCM and written as WAV (level read back by ffmpeg), and remultiplexed by our
// multiplexer into a program stream that ffprobe reads as mpeg2video + ac3 in private stream 1.
#include <cmath>
#include <sstream>

#include "CodecTestSupport.h"

using namespace codectest;
using namespace kivo::codecs;

namespace {

constexpr double kSeconds = 3.0;

class Ac3Audio : public GraphFixture {
  protected:
    // A DVD-style program stream: a moving test picture and a 1 kHz tone at -12 dBFS peak in AC-3.
    static std::string makeSource(const std::string& name, int channels) {
        std::string file = testFile(name);
        std::ostringstream cmd;
        cmd << "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=" << kSeconds
            << " -f lavfi -i \"sine=frequency=1000:sample_rate=48000:duration=" << kSeconds
            << ",volume=2,aformat=channel_layouts=" << (channels == 6 ? "5.1" : "stereo")
            << "\" -c:v mpeg2video -b:v 2M -c:a ac3 -b:a 192k -f dvd '" << file << "'";
        EXPECT_EQ(0, kivo::test::runCommand(cmd.str()));
        return file;
    }
    // Reader and splitter of a file; the splitter's audio pin's type.
    ComPtr<IBaseFilter> openSplitter(const std::string& file) {
        auto reader = add(CLSID_AsyncReader, L"KivoReader");
        ComPtr<IFileSourceFilter> load;
        EXPECT_EQ(S_OK, reader->QueryInterface(&load));
        if (load) EXPECT_EQ(S_OK, load->Load(wide(file).c_str(), nullptr));
        auto splitter = add(CLSID_KivoMpegSplitter2, L"KivoMpegSplliter2");
        EXPECT_EQ(S_OK, connect(reader.get(), nullptr, splitter.get(), L"Input"));
        return splitter;
    }
    static GUID audioSubtype(IBaseFilter* splitter) {
        AM_MEDIA_TYPE mt{};
        ComPtr<IPin> pin = pinByName(splitter, L"Audio");
        if (!pin || FAILED(pin->ConnectionMediaType(&mt))) return GUID_NULL;
        GUID s = mt.subtype;
        FreeMediaType(mt);
        return s;
    }
    // The first channel's "RMS level dB" and the samples per channel of a WAV file, read by ffmpeg's astats.
    static void wavLevel(const std::string& file, double* rmsDb, long* samples) {
        std::string out;
        kivo::test::runCommand(
            "ffmpeg -v info -nostats -i '" + file +
                "' -af astats=measure_perchannel=RMS_level:measure_overall=Number_of_samples"
                " -f null - 2>&1",
            &out);
        *rmsDb = -1000;
        *samples = -1;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            auto at = line.find("RMS level dB: ");
            if (at != std::string::npos && *rmsDb == -1000) *rmsDb = std::atof(line.c_str() + at + 14);
            at = line.find("Number of samples: ");
            if (at != std::string::npos && *samples < 0) *samples = std::atol(line.c_str() + at + 19);
        }
    }
};

// The reference is ffmpeg's own decoding of the source, mixed to stereo the same way.
TEST_F(Ac3Audio, ProgramStreamAc3IsSplitAndDecodedToPcmAtItsLevel) {
    for (int channels : {2, 6}) {
        SCOPED_TRACE(channels);
        const std::string tag = std::to_string(channels);
        std::string source = makeSource("ac3-" + tag + ".vob", channels);
        auto in = probe(source, "a:0", "stream=codec_name,channels");
        ASSERT_EQ("ac3", in["codec_name"]);
        ASSERT_EQ(channels, number(in, "channels"));
        auto splitter = openSplitter(source);
        auto decoder = add(CLSID_CMpegAudioCodec, L"Audio Decoder");
        auto wav = add(CLSID_KbmWavDest, L"WAV Dest");
        auto writer = add(CLSID_FileWriter, L"File Writer");
        ASSERT_EQ(S_OK, connect(splitter.get(), L"Audio", decoder.get(), nullptr));
        EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, audioSubtype(splitter.get()));
        ASSERT_EQ(S_OK, connect(decoder.get(), nullptr, wav.get(), nullptr));
        ASSERT_EQ(S_OK, connect(wav.get(), nullptr, writer.get(), nullptr));
        std::string out = testFile("decoded-" + tag + ".wav");
        ComPtr<IFileSinkFilter2> sink;
        ASSERT_EQ(S_OK, writer->QueryInterface(&sink));
        sink->SetMode(AM_FILE_OVERWRITE);
        sink->SetFileName(wide(out).c_str(), nullptr);
        ASSERT_EQ(EC_COMPLETE, runToCompletion());
        for (auto* f : {splitter.get(), decoder.get(), wav.get(), writer.get()}) graph->RemoveFilter(f);

        auto a = probe(out, "a:0", "stream=codec_name,sample_rate,channels");
        EXPECT_EQ("pcm_s16le", a["codec_name"]);
        EXPECT_EQ(48000, number(a, "sample_rate"));
        EXPECT_EQ(2, number(a, "channels"));
        std::string ref = testFile("reference-" + tag + ".wav");
        ASSERT_EQ(0,
                  kivo::test::runCommand("ffmpeg -v error -y -i '" + source + "' -vn -ac 2 '" + ref + "'"));
        double rms = 0, refRms = 0;
        long samples = 0, refSamples = 0;
        wavLevel(out, &rms, &samples);
        wavLevel(ref, &refRms, &refSamples);
        ASSERT_GT(refSamples, 0);
        EXPECT_GT(refRms, -40.0);  // the reference holds the tone, not silence
        EXPECT_NEAR(rms, refRms, 1.0);
        // Every frame decoded.
        EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(refSamples), 1536);
    }
}

TEST_F(Ac3Audio, MultiplexerWritesAc3AsPrivateStreamOne) {
    std::string source = makeSource("ac3-source.vob", 2);
    auto splitter = openSplitter(source);
    auto mux = add(CLSID_KivoMux, L"Kivo_Mux");
    auto dump = add(CLSID_DumpFile, L"DumpFile");
    ASSERT_EQ(S_OK, connect(splitter.get(), L"Video", mux.get(), L"Video In"));
    ASSERT_EQ(S_OK, connect(splitter.get(), L"Audio", mux.get(), L"Audio In"));
    ASSERT_EQ(S_OK, connect(mux.get(), nullptr, dump.get(), nullptr));
    std::string file = testFile("ac3-rec.mpg");
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, dump->QueryInterface(&sink));
    sink->SetFileName(wide(file).c_str(), nullptr);
    ASSERT_EQ(EC_COMPLETE, runToCompletion());
    for (auto* f : {splitter.get(), mux.get(), dump.get()}) graph->RemoveFilter(f);

    EXPECT_EQ("mpeg2video", probe(file, "v:0", "stream=codec_name")["codec_name"]);
    auto a = probe(file, "a:0", "stream=codec_name,id,sample_rate,channels,nb_read_frames");
    EXPECT_EQ("ac3", a["codec_name"]);
    EXPECT_EQ("0x80", a["id"]);  // the first AC-3 substream of private stream 1
    EXPECT_EQ(48000, number(a, "sample_rate"));
    EXPECT_EQ(2, number(a, "channels"));
    // Every frame of the source arrives, each 1536 samples long.
    auto src = probe(source, "a:0", "stream=nb_read_frames");
    EXPECT_EQ(number(src, "nb_read_frames"), number(a, "nb_read_frames"));
    EXPECT_EQ("", probe(file, "a:1", "stream=codec_name")["codec_name"]);
    EXPECT_NEAR(number(probe(file, "", "format=duration"), "duration"), kSeconds, 0.3);
}

}  // namespace
