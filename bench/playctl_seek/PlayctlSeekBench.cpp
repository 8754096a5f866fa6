// Seek latency through playctl on the live kind-50 graph of board 800 at 6 Mbit/s (the builder's graph
// with the push delay filter and the demultiplexer): from the seekingPos call to the first picture at the
// video renderer after the seek, for seeks of 5 s, 30 s and to the oldest data (median and 95th
// percentile of 50 each), against ffmpeg's seek to the first decoded frame of a file copy of the same
// stream. Runs in the isolated machine of the test support (one process, about three minutes).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "DsSeeking.h"
#include "Encode_Out_Setting.h"
#include "HwEncoderFixture.h"
#include "ICAsyncIoPush.h"
#include "IKivoProp.h"
#include "IKivoSeeking.h"
#include "IMyMediaControl.h"
#include "MediaControls.h"
#include "TimeShiftInterfaces.h"
#include "boards/Encoding.h"
#include "boards/Machine.h"
#include "dshow/videorenderer.h"
#include "kivotest/TestEnv.h"

using Clock = std::chrono::steady_clock;

namespace graphtest {
namespace {

// Counts the pictures the video renderer shows and keeps the moment of the last one.
struct Pictures {
    std::mutex lock;
    std::condition_variable shown;
    long count = 0;
    Clock::time_point last;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// The push filters' process-wide buffer, as the builder's graph uses it.
ringio::ICAsyncIo* pushBuffer() {
    void* lib = dlopen((kivo::test::binDir() + "/libringio.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto get = lib ? reinterpret_cast<ringio::TdGetISyncIoFn>(dlsym(lib, "Td_get_ISyncIo")) : nullptr;
    return get ? get() : nullptr;
}

class PlayctlSeekBench : public HwEncoderFixture {};

TEST_F(PlayctlSeekBench, SeekToFirstPictureAgainstFfmpeg) {
    auto board = kivo::boards::Machine::instance().board("main");
    ASSERT_TRUE(board);
    status->setPreviewMode();
    ISplitterFilterNode* node = searchedNode(OUTPUT_TYPE_MPEG2, SPLITTER_KIND_MPEG2_DEMUX);
    ASSERT_NE(nullptr, node);
    ASSERT_TRUE(build(GRAPH_KIND_CX_ENCODE, node));
    ASSERT_EQ(5, status->getCaptureOutputTypeB());
    // The builder programmed the box from the store; the benchmark's rate goes on top.
    kivo::boards::EncoderSettings settings = kivo::boards::boardEncoderSettings(*board);
    settings.bitRate = 6000000;
    kivo::boards::setBoardEncoderSettings(*board, settings);

    Pictures pictures;
    kivo::dshow::setVideoFrameSink([&](const kivo::dshow::VideoFrame&) {
        std::lock_guard<std::mutex> g(pictures.lock);
        ++pictures.count;
        pictures.last = Clock::now();
        pictures.shown.notify_all();
    });
    ComPtr<IKivo> delay;
    ComPtr<IBaseFilter> filter = filterNamed(graph.get(), "KivoTimeDelayFilter");
    ASSERT_TRUE(filter);
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKivo, reinterpret_cast<void**>(delay.getAddressOf())));
    ringio::ICAsyncIo* ring = pushBuffer();
    ASSERT_NE(nullptr, ring);

    // Started by the media control, as the program starts it (run, pause, wait, resume).
    IMyMediaControl* ctl = nullptr;
    ASSERT_TRUE(
        McDll_createMediaCtl(graph.get(), sinkGraph.get(), &hw, prop, status, GRAPH_KIND_CX_ENCODE, &ctl));
    ASSERT_TRUE(ctl->run());
    const std::string ringFile = prop->getPauseFileNameSetting()->getValue();
    std::printf("filling 36 s of buffer...\n");
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const long long bytesAt4 = fileBytes(ringFile);
    std::this_thread::sleep_for(std::chrono::seconds(32));
    std::printf("stream rate %.2f Mbit/s\n", (fileBytes(ringFile) - bytesAt4) * 8.0 / 32 / 1e6);
    struct Case {
        const char* name;
        double back;  // seconds behind the newest data; < 0: the oldest data
    } cases[] = {{"5 s back", 5}, {"30 s back", 30}, {"oldest", -1}};
    std::vector<double> medians;
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            REFERENCE_TIME first = 0, last = 0;
            delay->getTimeRange(&first, &last);
            const REFERENCE_TIME start = first + SEEK_ONE_SECOND, span = last - start;
            int pos = 0;
            if (c.back >= 0 && span > 0)
                pos =
                    static_cast<int>((last - static_cast<REFERENCE_TIME>(c.back * 1e7) - start) * 100 / span);
            const auto t0 = Clock::now();
            McDll_DsSeeking_seekingPos(graph.get(), sinkGraph.get(), std::max(pos, 0), false, false);
            // The filter's pin takes the seek with its next read and flushes what is downstream; the
            // first picture after that is one of the new position.
            const auto giveUp = t0 + std::chrono::seconds(5);
            while (ring->isSeekPending() && Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::unique_lock<std::mutex> g(pictures.lock);
            const long before = pictures.count;
            if (!pictures.shown.wait_until(g, giveUp, [&] { return pictures.count > before; })) continue;
            ms.push_back(std::chrono::duration<double, std::milli>(pictures.last - t0).count());
            g.unlock();
            // Seeks a viewer makes are apart: the next one starts from a playing picture.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::printf("%-10s seeks %zu  median %.2f ms  p95 %.2f ms\n", c.name, ms.size(), percentile(ms, 0.5),
                    percentile(ms, 0.95));
        EXPECT_GE(ms.size(), 45u) << c.name;
        medians.push_back(percentile(ms, 0.5));
    }
    ctl->stop();
    McDll_deleteMediaCtl(&ctl);
    kivo::dshow::setVideoFrameSink({});

    // The same stream as a file: the ring has not wrapped in this time, so its file is the stream.
    const std::string file = kivo::test::freshDir("copy") + "/live.mpg";
    ASSERT_EQ(0, kivo::test::runCommand("cp '" + ringFile + "' '" + file + "'"));
    const double seconds = std::stod(probeEntry(file, "format=duration"));
    const double at[] = {seconds - 5, seconds - 30, 0};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Clock::now();
            char cmd[512];
            std::snprintf(cmd, sizeof cmd,
                          "ffmpeg -v error -ss %.1f -i '%s' -frames:v 1 -f null - 2>/dev/null",
                          std::max(at[k], 0.0), file.c_str());
            ASSERT_EQ(0, kivo::test::runCommand(cmd));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double m = percentile(ms, 0.5);
        std::printf("ffmpeg %-10s median %.2f ms  ratio playctl/ffmpeg %.3f\n", cases[k].name, m,
                    m > 0 ? medians[k] / m : 0);
    }
}

}  // namespace
}  // namespace graphtest
