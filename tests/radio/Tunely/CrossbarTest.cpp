// The crossbar route list: routes through one and two cascaded crossbars, and no route without one.
#include "Crossbar.h"
#include "RadioTestFilters.h"
#include "TunelyFixture.h"

namespace tunely_test {
namespace {

using dstools_test::makeFilter;
using dstools_test::makeGraph;

// Checks how CCrossbar turns the crossbar filters in front of a capture pin into a numbered list
// of routes, and how Routing applies one of them. A test connects its filters to the fixture's
// capture filter in a filter graph and only then builds the CCrossbar from the capture input pin,
// so the connections must be in place first. The outcome is read from two sides: the hops
// CCrossbar lists for a route, and the pairs of output and input pin index that an XbarFilter
// records when it is switched.
class CrossbarRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        TunelyTraceInit(nullptr);
        graph = makeGraph();
        capture = makeFilter({{L"Analog Video In",
                               PINDIR_INPUT,
                               {{MEDIATYPE_AnalogVideo, GUID_NULL}},
                               PIN_CATEGORY_ANALOGVIDEOIN}});
        ASSERT_EQ(S_OK, graph->AddFilter(capture.get(), L"Capture"));
    }
    void TearDown() override {
        // The graph is released while COM and the trace are still up, the reverse of the order in
        // SetUp.
        graph.reset();
        TraceUninit();
        CoUninitialize();
    }
    // Inputs: tuner video, composite, S-Video (each with its audio), tuner audio, line audio; outputs:
    // the decoder's video and audio.
    ComPtr<XbarFilter> makeCard(const wchar_t* name) {
        // The number after a connector type is the index of the related pin on the same side:
        // tuner video 0 goes with audio input 3, composite 1 and S-Video 2 share audio input 4.
        // The list in braces names the outputs an input can reach, 0 for video and 1 for audio.
        auto x =
            kivo::com::makeObject<XbarFilter>(std::vector<XbarPinSpec>{{PhysConn_Video_Tuner, 3, {0}},
                                                                       {PhysConn_Video_Composite, 4, {0}},
                                                                       {PhysConn_Video_SVideo, 4, {0}},
                                                                       {PhysConn_Audio_Tuner, 0, {1}},
                                                                       {PhysConn_Audio_Line, 1, {1}}},
                                              std::vector<XbarPinSpec>{{PhysConn_Video_VideoDecoder, 1, {}},
                                                                       {PhysConn_Audio_AudioDecoder, 0, {}}});
        EXPECT_EQ(S_OK, graph->AddFilter(x.get(), name));
        return x;
    }
    IPin* captureIn() { return capture->pin(0); }
    ComPtr<IGraphBuilder> graph;
    ComPtr<dstools_test::ToolFilter> capture;
};

TEST_F(CrossbarRoutes, OneCrossbarGivesARoutePerVideoInputInOrder) {
    auto card = makeCard(L"Crossbar");
    ASSERT_EQ(S_OK, graph->ConnectDirect(card->outputPin(0), captureIn(), nullptr));
    // Starts as a failure code, so S_OK below can only have been written by the constructor.
    HRESULT hr = E_UNEXPECTED;
    CCrossbar xbar(captureIn(), &hr);
    EXPECT_EQ(S_OK, hr);
    LONG count = 0;
    ASSERT_EQ(S_OK, xbar.GetRouteCount(&count));
    ASSERT_EQ(3, count);
    for (LONG r = 0; r < 3; ++r) {
        const auto* route = xbar.GetRoute(r);
        // One crossbar means one hop per route, and depth 0 is the crossbar next to the capture
        // pin.
        ASSERT_EQ(1u, route->size());
        EXPECT_EQ(r, (*route)[0].nVideoIn);
        EXPECT_EQ(0, (*route)[0].nDepth);
    }
    EXPECT_EQ(S_OK, xbar.Routing(1));
    // The composite video, and the audio input related to it on the audio output.
    EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{0, 1}, {1, 4}}), card->routes);
    // The routes are numbered 0 to 2, so 3 is one past the end. The refused call must leave route
    // 1 as the current one.
    EXPECT_EQ(E_FAIL, xbar.Routing(3));
    EXPECT_EQ(1, xbar.GetCurrentRoute());
}

TEST_F(CrossbarRoutes, CascadedCrossbarsRouteUpstreamFirst) {
    auto near = makeCard(L"Near");
    auto far = makeCard(L"Far");
    ASSERT_EQ(S_OK, graph->ConnectDirect(near->outputPin(0), captureIn(), nullptr));
    // The far crossbar feeds the near one's tuner input.
    ASSERT_EQ(S_OK, graph->ConnectDirect(far->outputPin(0), near->inputPin(0), nullptr));
    HRESULT hr = E_UNEXPECTED;
    CCrossbar xbar(captureIn(), &hr);
    EXPECT_EQ(S_OK, hr);
    LONG count = 0;
    ASSERT_EQ(S_OK, xbar.GetRouteCount(&count));
    // Three through the far crossbar, then the near one's composite and S-Video.
    ASSERT_EQ(5, count);
    // The hops of a route run from the source towards the capture pin: far crossbar at depth 1,
    // then near crossbar at depth 0.
    const auto* first = xbar.GetRoute(0);
    ASSERT_EQ(2u, first->size());
    EXPECT_EQ(1, (*first)[0].nDepth);
    EXPECT_EQ(0, (*first)[1].nDepth);
    // The links are compared by address, so they must point at the elements stored in this very
    // route, not at copies of them.
    EXPECT_EQ((*first)[0].pDownstream, &(*first)[1]);
    EXPECT_EQ((*first)[1].pUpstream, &(*first)[0]);
    // Route 3 is the first that bypasses the far crossbar, hence a single hop through the near
    // composite input 1.
    EXPECT_EQ(1u, xbar.GetRoute(3)->size());
    EXPECT_EQ(1, (*xbar.GetRoute(3))[0].nVideoIn);

    // Route 2 enters at the far S-Video input. The far crossbar switches video 2 and its related
    // audio 4, the near one video 0 and its related audio 3.
    ASSERT_EQ(S_OK, xbar.Routing(2));
    EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{0, 2}, {1, 4}}), far->routes);
    EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{0, 0}, {1, 3}}), near->routes);
}

TEST_F(CrossbarRoutes, NoCrossbarInFrontGivesNoRoutes) {
    auto other = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_AnalogVideo, GUID_NULL}}}});
    ASSERT_EQ(S_OK, graph->AddFilter(other.get(), L"Tuner"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(other->pin(0), captureIn(), nullptr));
    // Starts as success here, so that E_FAIL must come from the constructor.
    HRESULT hr = S_OK;
    CCrossbar xbar(captureIn(), &hr);
    EXPECT_EQ(E_FAIL, hr);
    LONG count = -1;
    // An object whose construction reported failure still answers: the count is overwritten with
    // 0, and both route 0 and a negative number are refused.
    EXPECT_EQ(S_OK, xbar.GetRouteCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(E_FAIL, xbar.Routing(0));
    EXPECT_EQ(E_FAIL, xbar.Routing(-1));
    EXPECT_EQ(E_POINTER, xbar.GetRouteCount(nullptr));
}

TEST_F(CrossbarRoutes, AVideoInputOfAnAudioTypeNeverRoutes) {
    // Input 0 can reach the video output but has an audio connector type, so only input 1 makes a
    // route. The related index -1 stands for no related pin.
    auto x = kivo::com::makeObject<XbarFilter>(
        std::vector<XbarPinSpec>{{PhysConn_Audio_Line, -1, {0}}, {PhysConn_Video_Composite, -1, {0}}},
        std::vector<XbarPinSpec>{{PhysConn_Video_VideoDecoder, -1, {}}});
    ASSERT_EQ(S_OK, graph->AddFilter(x.get(), L"Crossbar"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(x->outputPin(0), captureIn(), nullptr));
    // The result pointer is optional; the route list is built without it too.
    CCrossbar xbar(captureIn(), nullptr);
    LONG count = 0;
    xbar.GetRouteCount(&count);
    ASSERT_EQ(1, count);
    // Route number and pin index differ here: route 0 is input pin 1.
    EXPECT_EQ(1, (*xbar.GetRoute(0))[0].nVideoIn);
    ASSERT_EQ(S_OK, xbar.Routing(0));
    // Without related pins only the video is routed.
    EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{0, 1}}), x->routes);
}

}  // namespace
}  // namespace tunely_test
