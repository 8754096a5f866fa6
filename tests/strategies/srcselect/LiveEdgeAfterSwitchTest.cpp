// An input switch of the time-shift preview on the simulated box (id 800), made while the viewer watches
// a point seconds behind live: with option 1 the switch leaves the reader at the live edge. The kind-50
// graph here is the builder's with the demultiplexer and the push delay filter (run mode 116). The pull
// filter's jump (run mode 117) is checked with the box's capture filter and a reader that seeks as a
// splitter does in the live time-shift tests of playctl: the platform's MPEG-2 splitter streams through
// the reader's parse reads, so in this graph it never reads the ring.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "BoardStrategyFixture.h"
#include "Encode_Out_Setting.h"
#include "IKivoSeeking.h"
#include "TimeShiftInterfaces.h"

namespace graphtest {
namespace {

class LiveEdgeAfterSwitch : public BoardStrategyFixture {
  protected:
    void SetUp() override {
        BoardStrategyFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(nullptr, searchedNode(OUTPUT_TYPE_DVD, SPLITTER_KIND_MPEG2_DEMUX));
    }
    void TearDown() override {
        // The filter's control interface lives as long as the filter, which goes with the graph.
        delay.reset();
        BoardStrategyFixture::TearDown();
    }
    // Seconds of stream between the reader and the newest buffered time.
    double behindLive() {
        REFERENCE_TIME first = 0, last = 0, read = 0;
        delay->getTimeRange(&first, &last);
        delay->getReadTime(&read);
        return static_cast<double>(last - read) / 1e7;
    }
    static bool waitFor(const std::function<bool()>& pred, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return pred();
    }

    ComPtr<IKivo> delay;
};

TEST_F(LiveEdgeAfterSwitch, PushDelaySwitchWithOptionOneReturnsTheReaderToLive) {
    int err = -1;
    ASSERT_TRUE(deviceStrategy()->startPreview(VIDEO_SOURCE_TV, 4, &err));
    ASSERT_EQ(5, status->getCaptureOutputTypeB());
    ComPtr<IBaseFilter> filter = filterNamed(graph.get(), "KivoTimeDelayFilter");
    ASSERT_TRUE(filter);
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKivo, reinterpret_cast<void**>(delay.getAddressOf())));

    // Ten seconds of buffer, then the viewer goes six seconds back and watches from there.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    int wr = 0;
    ASSERT_EQ(1, McDll_DsSeeking_getCurrentWrTime(graph.get(), sinkGraph.get(), &wr));
    ASSERT_EQ(1, McDll_DsSeeking_syncToDsWrTime(graph.get(), sinkGraph.get(), wr - 6000));
    // The reader reads there (a stalled reader would also be behind).
    auto readTime = [&] {
        REFERENCE_TIME t = 0;
        delay->getReadTime(&t);
        return static_cast<double>(t) / 1e7;
    };
    ASSERT_TRUE(waitFor([&] { return std::abs(readTime() - (wr - 6000) / 1000.0) < 1.5; }, 10000))
        << "the reader is at " << readTime() << " s, not at " << (wr - 6000) / 1000.0 << " s";
    ASSERT_GT(behindLive(), 4.0);

    ISourceCtl* switches = sourceStrategy();
    ASSERT_NE(nullptr, switches);
    hw.clear();
    ASSERT_TRUE(switches->switchSource(VIDEO_SOURCE_TV, 4, SRCMODE_TD_DELAY5, 1));
    EXPECT_EQ(1u, hw.callsOf("selectVideoSource").size());
    // The reader takes the jump with its next read: it reads at the newest time the buffer had when
    // the switch returned. Played at the stream's own pace it could never make up five seconds in
    // this time by itself.
    REFERENCE_TIME first = 0, newest = 0;
    delay->getTimeRange(&first, &newest);
    const double live = static_cast<double>(newest) / 1e7;
    EXPECT_TRUE(waitFor([&] { return readTime() >= live - 1.0; }, 3000))
        << "the reader is at " << readTime() << " s after the switch, live was " << live << " s";
    EXPECT_TRUE(status->isGraphRunning());
}

}  // namespace
}  // namespace graphtest
