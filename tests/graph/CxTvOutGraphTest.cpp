// GRAPH_KIND_CX_HW_TV_OUT and GRAPH_KIND_CX_FILE_TV_OUT: the stream or the play file through the time-shift
// filter into the board's decoder input "Mpeg In". The machine has no TV-out board yet, so the capture filter
// is a test filter with the encoded output and the "Mpeg In" input; the multiplexer rule is checked on the
// simulated box.
#include "DecoderChain.h"
#include "Encode_Out_Setting.h"
#include "FilterTools.h"
#include "GbFilterNames.h"
#include "Graphkit.h"
#include "HwEncoderFixture.h"

namespace graphtest {
namespace {

using dstools_test::makeFilter;
using dstools_test::PinSpec;

// withMpegOut false: the decoder side alone, so that Render stops at it (an encoded output that the
// test filter cannot stream would make Render look elsewhere).
ComPtr<IBaseFilter> tvOutCapture(bool withMpegIn, bool withMpegOut = true) {
    std::vector<PinSpec> pins;
    if (withMpegOut)
        pins.push_back({L"Mpeg Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}});
    if (withMpegIn)
        pins.push_back({L"Mpeg In", PINDIR_INPUT, {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}});
    return ComPtr<IBaseFilter>(makeFilter(pins).get());
}

ComPtr<IPin> pinNamed(IBaseFilter* f, const char* name, PIN_DIRECTION dir) {
    ComPtr<IPin> pin;
    findPinByName(ComPtr<IBaseFilter>(f), name, dir, pin);
    return pin;
}

bool feedsMpegIn(IBaseFilter* capture, IBaseFilter* from) {
    ComPtr<IPin> in = pinNamed(capture, "Mpeg In", PINDIR_INPUT), peer;
    if (!in || FAILED(in->ConnectedTo(peer.getAddressOf()))) return false;
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    ComPtr<IBaseFilter> owner;
    owner.attach(info.pFilter);
    return owner.get() == from;
}

class CxTvOutGraph : public HwEncoderFixture {
  protected:
    std::string boardsText() const override { return "none"; }
    int hardwareId() const override { return 150; }
};

TEST_F(CxTvOutGraph, LiveStreamGoesThroughTheDelayFilterIntoTheBoardsDecoderInput) {
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording);
        recording ? status->setPreviewRecordMode() : status->setPreviewMode();
        device.capture = tvOutCapture(true);
        ASSERT_TRUE(build(GRAPH_KIND_CX_HW_TV_OUT, nullptr));
        ComPtr<IBaseFilter> delay = filterNamed(graph.get(), GB_TIME_DELAY_FILTER_NAME);
        EXPECT_EQ(device.capture.get(), upstreamOf(delay.get()).get());
        EXPECT_TRUE(feedsMpegIn(device.capture.get(), delay.get()));
        EXPECT_EQ(2u, filterNames(graph.get()).size());
        EXPECT_EQ(5, status->getCaptureOutputTypeA());
        EXPECT_EQ(5, status->getCaptureOutputTypeB());
        Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), &hw, prop, status);
        Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), nullptr, prop, status);
    }
}

TEST_F(CxTvOutGraph, CaptureWithoutMpegInFailsAfterTheDelayFilterWasConnected) {
    device.capture = tvOutCapture(false);
    EXPECT_FALSE(build(GRAPH_KIND_CX_HW_TV_OUT, nullptr));
    EXPECT_EQ(device.capture.get(),
              upstreamOf(filterNamed(graph.get(), GB_TIME_DELAY_FILTER_NAME).get()).get());
}

TEST_F(CxTvOutGraph, PlayFileIsRenderedBesideTheBoardsCaptureFilter) {
    const std::string file = makeMedia(Media::Mpeg2Program, folder);
    ASSERT_FALSE(file.empty());
    setPlayFile(file);
    status->setPlayFileMode();
    device.capture = tvOutCapture(true, false);
    ASSERT_TRUE(build(GRAPH_KIND_CX_FILE_TV_OUT, nullptr));
    EXPECT_EQ(3, status->getCaptureOutputTypeA());
    EXPECT_EQ(3, status->getCaptureOutputTypeB());
    // The reader filter joined under the (empty) name it reports, beside the capture filter; the test
    // filter's push input cannot take the reader's pull output, so Render reaches a splitter instead.
    EXPECT_TRUE(dstools_test::inGraph(graph.get(), device.capture.get()));
    EXPECT_TRUE(hasFilter(graph.get(), "Video Renderer"));
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), &hw, prop, status);
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), nullptr, prop, status);
    device.capture.reset();
    EXPECT_FALSE(build(GRAPH_KIND_CX_FILE_TV_OUT, nullptr));
}

// The box's TV-out graph takes its multiplexer device even with a new driver.
class BoxTvOutGraph : public HwEncoderFixture {};

TEST_F(BoxTvOutGraph, SearchesTheMultiplexerDeviceWhateverTheDriverVersion) {
    setDriverVersion("2.0.44");
    device.capture = firstDeviceOf(CLSID_VideoInputDeviceCategory);
    ASSERT_TRUE(device.capture);
    // Besides the capture and the delay filter: the multiplexer device.
    build(GRAPH_KIND_CX_HW_TV_OUT, nullptr);
    EXPECT_EQ(3u, filterNames(graph.get()).size());
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), &hw, prop, status);
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), nullptr, prop, status);
    // Kind GRAPH_KIND_CX_ENCODE with the same driver takes the capture filter.
    status->setRecordOnlyMode();
    EXPECT_TRUE(build(GRAPH_KIND_CX_ENCODE, searchedNode(OUTPUT_TYPE_MPEG2, SPLITTER_KIND_MPEG2_DEMUX)));
    EXPECT_EQ(2u, filterNames(graph.get()).size());
}

}  // namespace
}  // namespace graphtest
