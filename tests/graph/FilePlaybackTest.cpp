// The two file-playback kinds built through the export and run to the end: every picture ffprobe counts
// reaches the video renderer (shown, or dropped for coming late), the last one shown matches ffmpeg's
// decode, and sound reaches the sound renderer.
#include "Encode_Out_Setting.h"
#include "GbFilterNames.h"
#include "GraphTestSupport.h"
#include "Graphkit.h"
#include "IStreamFilterList.h"

namespace graphtest {
namespace {

struct PlayCase {
    const char* what;
    Media media;
    int format;  // record format of the splitter node
    int kind;
    int splitterKind;  // of the chosen node; -1 any
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.what;
}

class FilePlayback : public GraphkitFixture, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(FilePlayback, EveryPictureAndTheSoundReachTheRenderers) {
    const PlayCase& c = GetParam();
    const std::string file = makeMedia(c.media, folder);
    ASSERT_FALSE(file.empty());
    setPlayFile(file);
    ISplitterFilterNode* node = searchedNode(c.format, c.splitterKind);
    ASSERT_NE(nullptr, node) << "no splitter found for format " << c.format;
    ASSERT_TRUE(
        Graphkit__buildGraph(graph.get(), sinkGraph.get(), nullptr, prop, status, c.kind, node, nullptr));
    EXPECT_TRUE(filterNames(sinkGraph.get()).empty());
    ASSERT_EQ(EC_COMPLETE, runToEnd());

    const int expected = probeFrameCount(file);
    ASSERT_GT(expected, 0);
    VideoArrival& v = videoArrival();
    std::lock_guard<std::mutex> g(v.lock);
    EXPECT_EQ(expected, v.frames + picturesDropped(graph.get()));
    const std::vector<uint8_t> reference = referenceLastFrame(file, v.width, v.height);
    ASSERT_FALSE(reference.empty()) << v.width << "x" << v.height;
    EXPECT_GT(psnrBgrx(v.last, reference), 30.0);
    EXPECT_GT(audioArrival().bytes.load(), 48000 * 4);  // more than a second of 48 kHz stereo
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilePlayback,
    ::testing::Values(
        PlayCase{"Mpeg1Reader", Media::Mpeg1System, OUTPUT_TYPE_MPEG1, GRAPH_KIND_CL_FILE, -1},
        PlayCase{"ProgramReader", Media::Mpeg2Program, OUTPUT_TYPE_MPEG2, GRAPH_KIND_CL_FILE, -1},
        PlayCase{"DvdReader", Media::DvdFile, OUTPUT_TYPE_DVD, GRAPH_KIND_CL_FILE, -1},
        PlayCase{"Mpeg1TimeShift", Media::Mpeg1System, OUTPUT_TYPE_MPEG1, GRAPH_KIND_MPEG_FILE, -1},
        PlayCase{"ProgramTimeShift", Media::Mpeg2Program, OUTPUT_TYPE_MPEG2, GRAPH_KIND_MPEG_FILE,
                 SPLITTER_KIND_MPEG2_SPLITTER},
        PlayCase{"DvdTimeShift", Media::DvdFile, OUTPUT_TYPE_DVD, GRAPH_KIND_MPEG_FILE,
                 SPLITTER_KIND_MPEG2_SPLITTER}),
    [](const ::testing::TestParamInfo<PlayCase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace graphtest
