// Which side of a time-shift filter the builders open, with which record flag; the play file that a
// failed time-shift playback build closes again; the sound encoder's input line.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "DecoderChain.h"
#include "Encode_Out_Setting.h"
#include "GbFilterNames.h"
#include "GraphBuilder.h"
#include "GraphBuilder_MpegFile.h"
#include "GraphTestSupport.h"
#include "Graphkit.h"
#include "IHardwareProp.h"
#include "StreamFilterList.h"
#include "TimeShiftDouble.h"

namespace graphtest {
namespace {

using dstools_test::Face;
using dstools_test::TimeShiftDouble;

// Gives the tests a builder object whose setup steps they call directly. The constructors are
// inherited unchanged, and build is stubbed to report failure because no test here runs a whole
// build through this class.
class BaseSteps final : public GraphBuilder {
  public:
    using GraphBuilder::GraphBuilder;
    bool build(ISplitterFilterNode*) override { return false; }
};

// A new double for each call, so each filter has its own empty call log and an open on one can't
// be mistaken for an open on another.
ComPtr<TimeShiftDouble> delayFilter() {
    return kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::Kivo}, 3);
}

// Keeps the logged calls whose text contains "open", in order, so both openBuffer and openPlayback
// pass and other calls are ignored. Comparing the result with a one-element vector therefore also
// proves that the filter was opened exactly once.
std::vector<std::string> opens(const ComPtr<TimeShiftDouble>& f) {
    std::vector<std::string> calls;
    for (const std::string& c : f->log)
        if (c.find("open") != std::string::npos) calls.push_back(c);
    return calls;
}

class TimeShiftSetup : public GraphkitFixture {};

TEST_F(TimeShiftSetup, WriterSideTakesTheRecordFlagAndAPairOpensOneBuffer) {
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording);
        recording ? status->setRecordOnlyMode() : status->setPreviewMode();
        // Checked before building, because the expected call text below is chosen from the same
        // flag.
        ASSERT_EQ(recording, status->isRecording());
        const std::string open = recording ? "IKivo::openBuffer(record)" : "IKivo::openBuffer(ring)";
        BaseSteps steps(graph.get(), sinkGraph.get(), nullptr, prop, status, 0, nullptr);
        auto single = delayFilter(), sink = delayFilter(), source = delayFilter(), alone = delayFilter();
        steps.setupTimeDelayFilter(single.get());
        EXPECT_EQ(std::vector<std::string>{open}, opens(single));
        // With both filters given, the sink is opened for writing and the source gets no open call
        // at all.
        steps.setupTimeDelayPair(sink.get(), source.get());
        EXPECT_EQ(std::vector<std::string>{open}, opens(sink));
        EXPECT_TRUE(opens(source).empty());
        // Without a sink, the source takes its place and is opened just as a single filter would
        // be.
        steps.setupTimeDelayPair(nullptr, alone.get());
        EXPECT_EQ(std::vector<std::string>{open}, opens(alone));
        // Null filters must be accepted. There is nothing to compare, so returning from these two
        // calls is the whole check.
        steps.setupTimeDelayFilter(nullptr);
        steps.setupTimeDelayPair(nullptr, nullptr);

        // File playback opens the reader side whatever the flag.
        GraphBuilder_MpegFile file(graph.get(), sinkGraph.get(), prop, status, nullptr);
        // Built under both flag values, and the expected call is the same literal each time,
        // unlike the writer's call above.
        auto reader = delayFilter();
        file.setupTimeDelayFilter(reader.get());
        EXPECT_EQ(std::vector<std::string>{"IKivo::openPlayback(prop)"}, opens(reader));
    }
}

// Whether this process holds the file open.
bool heldOpen(const std::string& file) {
    char want[PATH_MAX];
    // The links under /proc/self/fd hold absolute, resolved paths, so the name must be resolved
    // the same way before the texts are compared. A file that does not exist can't be resolved and
    // counts as not held.
    if (!realpath(file.c_str(), want)) return false;
    DIR* fds = opendir("/proc/self/fd");
    bool found = false;
    // If the directory can't be opened, the condition yields null at once, the loop is skipped and
    // the answer is false.
    while (dirent* e = fds ? readdir(fds) : nullptr) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminating zero, so the text is built from the returned length. The
        // entries "." and ".." are not links; they give -1 and are dropped by the test for n > 0.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == want) found = true;
    }
    if (fds) closedir(fds);
    return found;
}

TEST_F(TimeShiftSetup, FailedTimeShiftPlaybackClosesThePlayFileAndStoresItsPair) {
    const std::string file = makeMedia(Media::Mpeg2Program, folder);
    setPlayFile(file);
    ISplitterFilterNode* node = searchedNode(OUTPUT_TYPE_MPEG2, SPLITTER_KIND_MPEG2_SPLITTER);
    ASSERT_NE(nullptr, node);
    // A successful build comes first on purpose: it shows that heldOpen can answer true for this
    // file, which gives meaning to the false answers after the failed builds.
    ASSERT_TRUE(Graphkit__buildGraph(graph.get(), sinkGraph.get(), nullptr, prop, status,
                                     GRAPH_KIND_MPEG_FILE, node, nullptr));
    EXPECT_TRUE(heldOpen(file));  // the graph's filter plays it
    EXPECT_TRUE(hasFilter(graph.get(), GB_PLAY_TIME_DELAY_NAME));
    // The filters are removed and the graph released before the file is checked, so no filter of
    // the good build can still be holding it when the failing cases start.
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), nullptr, prop, status);
    graph.reset();
    EXPECT_FALSE(heldOpen(file));

    // Two ways to make the build fail: a node format out of range with decoders chosen, and a
    // valid format with none chosen.
    struct Case {
        const char* what;
        int format;  // of the node
        bool decoders;
    } cases[] = {{"format outside 0 to 5", 7, true}, {"no chosen decoders", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed in each round, so the values of 3 checked below must come from this build and not
        // from an earlier one.
        status->setCaptureOutputTypes(0, 0);
        // The pointer was reset above or at the end of the previous round, so each case fills an
        // empty pointer with a new graph.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        SplitterFilterNode odd(CLSID_MMSPLITTER, c.format, "test");
        // Both cases list the same decoders; they differ in whether one is selected. The second
        // case thus fails with candidates present but none chosen.
        odd.addVideoDecoder(new CFilterIDName(CLSID_CyberLinkVideoDecoder, "v"));
        odd.addAudioDecoder(new CFilterIDName(CLSID_CMpegAudioCodec, "a"));
        if (c.decoders) {
            odd.selectVideoDecoder(0);
            odd.selectAudioDecoder(0);
        }
        EXPECT_FALSE(Graphkit__buildGraph(graph.get(), sinkGraph.get(), nullptr, prop, status,
                                          GRAPH_KIND_MPEG_FILE, &odd, nullptr));
        EXPECT_TRUE(hasFilter(graph.get(), GB_PLAY_TIME_DELAY_NAME));  // left for the caller to remove
        EXPECT_FALSE(heldOpen(file));
        // The output type pair is stored even though the build returned false.
        EXPECT_EQ(3, status->getCaptureOutputTypeA());
        EXPECT_EQ(3, status->getCaptureOutputTypeB());
        graph.reset();
    }
}

TEST_F(TimeShiftSetup, SoundEncoderInputIsTheLineTheHardwareSettingNames) {
    auto capture = dstools_test::makeFilter({{L"Line In", PINDIR_INPUT, {}}, {L"Mic In", PINDIR_INPUT, {}}});
    // Each pin gets a mixer state of its own, which records the enable and level calls made on
    // that pin.
    for (int i = 0; i < 2; ++i)
        static_cast<dstools_test::ToolInputPin*>(capture->in(i))->mixer =
            std::make_unique<dstools_test::MixerState>();
    // Written in lower case while the pin is called "Mic In", so the pin must be found without
    // regard to case.
    tunerCom_getHardwareProp()->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue("mic in");
    BaseSteps steps(graph.get(), sinkGraph.get(), nullptr, prop, status, 0, nullptr);
    steps.enableSoundEncoderInput(dstools_test::asFilter(capture).get());
    // The other line is left alone: it gets no enable call, not even one that switches it off.
    EXPECT_TRUE(capture->in(0)->mixer->enables.empty());
    ASSERT_EQ(1u, capture->in(1)->mixer->enables.size());
    EXPECT_EQ(TRUE, capture->in(1)->mixer->enables[0]);
    // The level is set once, to 0.5, on the chosen line.
    EXPECT_EQ(std::vector<double>{0.5}, capture->in(1)->mixer->levels);
    steps.enableSoundEncoderInput(nullptr);
}

}  // namespace
}  // namespace graphtest
