// The ASF branch: the profile table, the writer's configuration and its refusals, and recordings with
// and without preview read back with ffprobe.
#include <sstream>

#include "../platform/codecs/PatternSource.h"
#include "FilterTools.h"
#include "GraphBuilderSoftEncoder.h"
#include "GraphTestSupport.h"
#include "codecs/AsfWriter.h"
#include "codecs/CodecGuids.h"
#include "com/combase.h"
#include "dshow/base/filter.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"

namespace graphtest {
namespace {

using namespace kivo::codecs;

// Concrete builder for tests that call connectAsfWriter and connectAsfWriterWithPreview directly,
// so build has nothing to wire and just answers false.
class AsfBuilder final : public GraphBuilderSoftEncoder {
  public:
    using GraphBuilderSoftEncoder::GraphBuilderSoftEncoder;
    bool build(ISplitterFilterNode*) override { return false; }
};

// Rates are taken on both sides of a bound to show that the bound itself belongs to the lower row:
// with palFlag 0, code 200 still gets the first profile and 201 the second. The same code can mean
// different profiles in the two systems, as 400 does. A palFlag of 2 gets the profile that palFlag
// 1 gets above 600.
TEST(AsfProfileChoice, FirstRowWhoseBoundHolds) {
    struct Case {
        int pal, code;
        const char* guid;
    } cases[] = {
        {0, 0, "{F3D45FBB-8782-44DF-97C6-8678E2F9B13D}"},
        {0, 200, "{F3D45FBB-8782-44DF-97C6-8678E2F9B13D}"},
        {0, 201, "{0326EBB6-F76E-4964-B0DB-E729978D35EE}"},
        {0, 400, "{0326EBB6-F76E-4964-B0DB-E729978D35EE}"},
        {0, 500, "{931D1BEE-617A-4BCD-9905-CCD0786683EE}"},
        {0, 600, "{931D1BEE-617A-4BCD-9905-CCD0786683EE}"},
        {0, 800, "{AA980124-BF10-4E4F-9AFD-4329A7395CFF}"},
        {0, 801, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"},
        {1, 200, "{9227C692-AE62-4F72-A7EA-736062D0E21E}"},
        {1, 400, "{EC298949-639B-45E2-96FD-4AB32D5919C2}"},
        {1, 401, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"},
        {1, 500, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"},
        {1, 600, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"},
        {1, 601, "{048439BA-309C-440E-9CB4-3DCCA3756423}"},
        {2, 5000, "{048439BA-309C-440E-9CB4-3DCCA3756423}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pal) + "/" + std::to_string(c.code));
        // Zeroing the whole struct leaves palFlag and videoBitRate as the only inputs that differ
        // between rows.
        EncoderChipStatus s{};
        s.palFlag = c.pal;
        s.videoBitRate = c.code;
        // The comparison is on text, so the table's GUIDs must keep the braces and capitals that
        // guidToString writes.
        EXPECT_EQ(kivo::com::guidToString(GraphBuilderSoftEncoder::chooseAsfProfile(&s)), c.guid);
    }
}

// A writer that has a file name but no profile interface.
class NameOnlyWriter final : public kivo::dshow::BaseFilter {
  public:
    // It has no pins and adds no interface to those of BaseFilter, which is why configureAsfWriter
    // has to turn it down.
    NameOnlyWriter() : BaseFilter(GUID_NULL) {}
    int pinCount() override { return 0; }
    kivo::dshow::BasePin* pin(int) override { return nullptr; }
};

class AsfBranch : public GraphkitFixture {
  protected:
    void SetUp() override {
        GraphkitFixture::SetUp();
        // This points into the settings object that prop also hands to the builders. The tests
        // change it in place and do not free it.
        rec = prop->getEncoderChipStatus();
        ASSERT_NE(rec, nullptr);
        rec->format = OUTPUT_TYPE_MPEG4_ASF;
        // Width and height share one number, width * 1000 + height: 320240 is 320 x 240. addSource
        // takes it apart with / 1000 and % 1000.
        rec->resolution = 320240;
        rec->palFlag = 0;
        rec->audioSampleRate = 0;
        file = folder + "/Rec.asf";
    }
    // Each call makes a new builder on the graph held at that moment, so a test must replace graph
    // before calling this. The tests use the result as a temporary: it is gone at the end of the
    // statement, and the graph's own references keep the filters alive for the run.
    std::unique_ptr<AsfBuilder> builder() {
        return std::make_unique<AsfBuilder>(graph.get(), sinkGraph.get(), nullptr, prop, status, nullptr);
    }
    // A raw capture source in the graph; its two pins.
    void addSource(int frames) {
        codectest::PatternSettings s;
        s.width = rec->resolution / 1000;
        s.height = rec->resolution % 1000;
        // Frame times are in units of 100 ns: 400000 is 40 ms, or 25 pictures a second, and 333667
        // is about 29.97 a second.
        s.frameTime = rec->palFlag ? 400000 : 333667;
        s.frames = frames;
        source = codectest::makePatternSource(s);
        // The source has to join the graph before its pins can be connected there.
        ASSERT_EQ(S_OK, graph->AddFilter(source.get(), L"Source"));
        findPinByName(source, "Video", PINDIR_OUTPUT, video);
        findPinByName(source, "Audio", PINDIR_OUTPUT, audio);
        ASSERT_TRUE(video && audio);
    }
    // Runs one ffprobe query on the recording and returns its key=value lines as a map. Error
    // output is discarded, so a query that fails gives an empty map; indexing that yields an empty
    // string, which atoi turns into 0 and the comparisons then reject.
    std::map<std::string, std::string> probe(const std::string& args) {
        std::string out;
        kivo::test::runCommand("ffprobe -v error " + args + " -of default=nw=1 '" + file + "' 2>/dev/null",
                               &out);
        std::map<std::string, std::string> m;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            // The line is split at its first equals sign, and the first value seen for a key is
            // kept, so a later stream or section cannot replace it.
            if (eq != std::string::npos && !m.count(line.substr(0, eq)))
                m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }

    EncoderChipStatus* rec = nullptr;
    std::string file;
    ComPtr<IBaseFilter> source;
    ComPtr<IPin> video, audio;
};

// The expected rates come from the profile that chooseAsfProfile picks for the same settings. A
// change to the profile table therefore moves the expectation along with the recording.
TEST_F(AsfBranch, RecordingCarriesTheProfilesRates) {
    struct Case {
        int pal, code;
    } cases[] = {{0, 200}, {0, 600}, {0, 801}, {1, 400}, {1, 601}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pal) + "/" + std::to_string(c.code));
        // Emptying the pointer first releases the previous case's graph, so CoCreateInstance
        // writes into an empty slot and each case starts without old filters.
        graph = ComPtr<IGraphBuilder>();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        rec->palFlag = c.pal;
        // The size must be set before addSource, which reads it to shape the pattern.
        rec->resolution = c.pal ? 352288 : 352240;
        rec->videoBitRate = c.code;
        const AsfProfile* profile = findAsfProfile(GraphBuilderSoftEncoder::chooseAsfProfile(rec));
        ASSERT_NE(profile, nullptr);
        addSource(30);
        ASSERT_TRUE(builder()->connectAsfWriter(graph.get(), rec, file.c_str(), video.get(), audio.get()));
        // The run has to reach EC_COMPLETE before ffprobe is asked, since the checks below read a
        // finished file.
        ASSERT_EQ(EC_COMPLETE, runToEnd());
        EXPECT_EQ(probe("-show_entries format=format_name")["format_name"], "asf");
        // Stream and container entries land in one flat map, so v holds the picture size and the
        // duration together.
        auto v = probe("-select_streams v:0 -show_entries stream=codec_type,width,height:format=duration");
        EXPECT_EQ(v["codec_type"], "video");
        EXPECT_EQ(std::atoi(v["width"].c_str()), rec->resolution / 1000);
        // The file states no video rate of its own; what the pictures take stays within the profile's.
        std::string sizes;
        kivo::test::runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + file + "'",
            &sizes);
        std::istringstream in(sizes);
        double bits = 0;
        // Each line is the size of one packet in bytes, so the sum is the video payload in bits,
        // without container overhead.
        for (std::string line; std::getline(in, line);) bits += 8 * std::atof(line.c_str());
        EXPECT_GT(bits, 0);
        // This is the average over the whole recording, with a tenth of slack: a profile of 500000
        // bit/s would pass up to 550000.
        EXPECT_LE(bits / std::atof(v["duration"].c_str()), profile->videoBitRate * 1.1);
        auto a = probe("-select_streams a:0 -show_entries stream=bit_rate,sample_rate,channels");
        // Unlike the video rate, the audio values are stated in the file and must match the
        // profile exactly.
        EXPECT_EQ(std::atoi(a["bit_rate"].c_str()), profile->audioBitRate);
        EXPECT_EQ(std::atoi(a["sample_rate"].c_str()), profile->audioSampleRate);
        EXPECT_EQ(std::atoi(a["channels"].c_str()), profile->audioChannels);
    }
}

TEST_F(AsfBranch, RefusedNameOrMissingProfileFailsTheBranch) {
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(S_OK, addFilterByClsid(graph.get(), CLSID_WMAsfWriter, "W", writer.getAddressOf()));
    // The accepted call comes first: it shows that this writer and these settings are good, so the
    // refusals that follow are due to the name or to the filter passed.
    EXPECT_TRUE(GraphBuilderSoftEncoder::configureAsfWriter(file.c_str(), writer.get(), rec));
    const std::string tooLong = folder + "/" + std::string(1100, 'a') + ".asf";
    EXPECT_FALSE(GraphBuilderSoftEncoder::configureAsfWriter(tooLong.c_str(), writer.get(), rec));
    EXPECT_FALSE(GraphBuilderSoftEncoder::configureAsfWriter("", writer.get(), rec));
    ComPtr<NameOnlyWriter> nameOnly = kivo::com::makeObject<NameOnlyWriter>();
    EXPECT_FALSE(GraphBuilderSoftEncoder::configureAsfWriter(file.c_str(), nameOnly.get(), rec));
    EXPECT_FALSE(GraphBuilderSoftEncoder::configureAsfWriter(file.c_str(), nullptr, rec));

    // Real pins are supplied so that the name is the only thing wrong in both calls below.
    addSource(5);
    EXPECT_FALSE(builder()->connectAsfWriter(graph.get(), rec, tooLong.c_str(), video.get(), audio.get()));
    EXPECT_FALSE(builder()->connectAsfWriterWithPreview(graph.get(), rec, tooLong.c_str(), video.get(),
                                                        audio.get(), false));
}

TEST_F(AsfBranch, PreviewRendersWhileTheFileIsWritten) {
    // The resampler is expected only in the first row: type 2 alone does not bring it in, as the
    // 640480 row shows, and type 0 goes without it at 352240.
    struct Case {
        int resampleType, resolution;
        bool audioPreview, resampler;
    } cases[] = {{2, 720480, true, true}, {2, 640480, false, false}, {0, 352240, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resampleType) + "/" + std::to_string(c.resolution));
        graph = ComPtr<IGraphBuilder>();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        {
            std::lock_guard<std::mutex> g(videoArrival().lock);
            // The arrival counters outlive a case. Without this reset, pictures from the previous
            // case would satisfy the check after the run.
            videoArrival().frames = 0;
        }
        audioArrival().bytes = 0;
        // The builder below works from this setting, so it must be in place before the connection
        // is made.
        prop->setParam(KIVOPARAM_RESAMPLE_FILTER_TYPE, c.resampleType);
        rec->resolution = c.resolution;
        rec->videoBitRate = 600;
        addSource(20);
        ASSERT_TRUE(builder()->connectAsfWriterWithPreview(graph.get(), rec, file.c_str(), video.get(),
                                                           audio.get(), c.audioPreview));
        EXPECT_EQ(hasFilter(graph.get(), GB_CL_RESAMPLER_NAME), c.resampler);
        // The audio tee exists only when audio preview is asked for, while the video tee is there
        // in every case.
        EXPECT_EQ(hasFilter(graph.get(), GB_SMART_AUDIO_TEE_NAME), c.audioPreview);
        EXPECT_TRUE(hasFilter(graph.get(), GB_SMART_TEE_NAME));
        ASSERT_EQ(EC_COMPLETE, runToEnd());
        {
            std::lock_guard<std::mutex> g(videoArrival().lock);
            EXPECT_GT(videoArrival().frames, 0);
            // Only the preview leg is resampled: the renderer sees 756 while the file check below
            // still expects 720.
            if (c.resampler) EXPECT_EQ(videoArrival().width, 756);
        }
        // Compared both ways, so audio reaching the renderer when preview is off fails as well.
        EXPECT_EQ(audioArrival().bytes > 0, c.audioPreview);
        auto v = probe("-count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames");
        EXPECT_EQ(std::atoi(v["width"].c_str()), c.resolution / 1000);
        // With -count_frames ffprobe decodes the stream and counts the pictures, so all 20 from
        // the source must be in the file despite the preview leg.
        EXPECT_EQ(std::atoi(v["nb_read_frames"].c_str()), 20);
        // The file carries sound even in the cases where audio is not previewed.
        EXPECT_EQ(probe("-select_streams a:0 -show_entries stream=codec_type")["codec_type"], "audio");
    }
    // The setting lives in prop beyond the loop, so it is left at 0 rather than at the last case's
    // value.
    prop->setParam(KIVOPARAM_RESAMPLE_FILTER_TYPE, 0);
}

}  // namespace
}  // namespace graphtest
