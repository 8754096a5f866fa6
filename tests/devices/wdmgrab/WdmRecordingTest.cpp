// Recordings from a USB 28xx box and a graphics-card capture tuned to an air channel: the raw capture
// pin through the software video encoder and multiplexer to a file that ffprobe reads at the country's
// frame size and rate.
#include "WdmGrabFixture.h"
#include "kivotest/RecordingGraph.h"

namespace {

using kivo::test::probeStream;

struct RecordCase {
    const char* boards;
    int kind;
    const char* board;
};

class WdmRecording : public WdmGrabFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(WdmRecording, AnAirChannelRecordsAtTheCountrysFrameSizeAndRate) {
    const RecordCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(c.boards, c.kind, false));
    selectInput(VIDEO_SOURCE_TV);
    channels()->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    int p625 = 0, locked = 0, standard = 0;
    hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard);
    ASSERT_EQ(1, locked);

    const std::string file = kivo::test::freshDir("wdmgrab-record") + "/record.mpg";
    ASSERT_TRUE(kivo::test::recordFor(hw->getCaptureFilter(), L"Capture", true, file));

    auto v = probeStream(file, "v:0", "codec_name,width,height,r_frame_rate");
    EXPECT_EQ("mpeg2video", v["codec_name"]);
    EXPECT_EQ("720", v["width"]);
    EXPECT_EQ(p625 ? "576" : "480", v["height"]);
    EXPECT_EQ(p625 ? "25/1" : "30000/1001", v["r_frame_rate"]);
}

INSTANTIATE_TEST_SUITE_P(Boards, WdmRecording,
                         ::testing::Values(RecordCase{kOneBox, 101, "box"}, RecordCase{kOneVga, 855, "vga"}),
                         [](const ::testing::TestParamInfo<RecordCase>& i) {
                             return std::string(i.param.board);
                         });

}  // namespace
