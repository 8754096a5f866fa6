// Seek latency through playctl on a live board 800 stream at 6 Mbit/s: from the seekingPos call to the
// first sample behind the time-shift filter, for seeks of 5 s, 30 s and to the oldest data (median and
// 95th percentile of 50 each), against ffmpeg's seek to the first decoded frame of a file copy of the
// stream. Runs in the isolated machine of the test support (one process, about two minutes).
#include <gtest/gtest.h>

#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "DsSeeking.h"
#include "IKivoSeeking.h"
#include "LiveSupport.h"
#include "boards/Encoding.h"
#include "boards/Machine.h"
#include "dshow/base/filter.h"
#include "kivotest/TestEnv.h"
#include "win/module.h"

using kivo::com::ComPtr;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps every byte and the moment the first sample after each flush arrives.
class FirstSamplePin final : public kivo::dshow::BaseInputPin {
  public:
    FirstSamplePin(kivo::dshow::BaseFilter* f) : BaseInputPin(f, L"In") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT receive(IMediaSample* s) override {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::lock_guard<std::mutex> g(lock);
        if (flushed) {
            flushed = false;
            firstAfterFlush = Clock::now();
            ++arrivals;
            cv.notify_all();
        }
        if (keep) bytes.insert(bytes.end(), p, p + s->GetActualDataLength());
        return S_OK;
    }
    HRESULT onBeginFlush() override {
        std::lock_guard<std::mutex> g(lock);
        flushed = true;
        return S_OK;
    }
    std::mutex lock;
    std::condition_variable cv;
    bool flushed = false, keep = true;
    int arrivals = 0;
    Clock::time_point firstAfterFlush;
    std::vector<uint8_t> bytes;
};

class FirstSampleSink final : public kivo::dshow::BaseFilter {
  public:
    FirstSampleSink() : BaseFilter(GUID_NULL), pin_(this) {}
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    FirstSamplePin& in() { return pin_; }

  private:
    FirstSamplePin pin_;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void registerServer(const char* module) {
    HMODULE lib = LoadLibraryA((kivo::test::binDir() + "/lib" + module + ".so").c_str());
    auto reg = lib ? reinterpret_cast<HRESULT (*)()>(
                         reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")))
                   : nullptr;
    ASSERT_TRUE(reg && reg() == S_OK) << module;
}

}  // namespace

TEST(PlayctlSeekBench, SeekToFirstSampleAgainstFfmpeg) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
    kivo::boards::testing::useBoards("[main]\nkind=800\n");
    auto board = kivo::boards::Machine::instance().board("main");
    ASSERT_TRUE(board);
    kivo::boards::EncoderSettings settings = kivo::boards::boardEncoderSettings(*board);
    settings.bitRate = 6000000;
    kivo::boards::setBoardEncoderSettings(*board, settings);
    registerServer("lagfilter5");
    void* ring = playtest::openPushRing(kivo::test::freshDir("ring") + "/pause.dat", 200);
    ASSERT_NE(nullptr, ring);

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    ComPtr<IBaseFilter> capture = playtest::boardCapture(), delay;
    ASSERT_TRUE(capture);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KivoDelayFilter5, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                     reinterpret_cast<void**>(delay.getAddressOf())));
    auto sink = kivo::com::makeObject<FirstSampleSink>();
    graph->AddFilter(capture.get(), L"KivoCapFilter");
    graph->AddFilter(delay.get(), L"KivoTimeDelayFilter");
    graph->AddFilter(sink.get(), L"probe");
    ComPtr<IPin> out, in, delayOut;
    ASSERT_EQ(S_OK, capture->FindPin(L"Mpeg Out", out.getAddressOf()));
    for (auto& p : kivo::dshow::filterPins(delay.get())) {
        if (!in && kivo::dshow::pinDirection(p.get()) == PINDIR_INPUT) in = p;
        if (!delayOut && kivo::dshow::pinDirection(p.get()) == PINDIR_OUTPUT) delayOut = p;
    }
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.get(), in.get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(delayOut.get(), &sink->in(), nullptr));
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    ComPtr<IKivo> kivo;
    delay->QueryInterface(IID_IKivo, reinterpret_cast<void**>(kivo.getAddressOf()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::printf("filling 36 s of buffer...\n");
    std::this_thread::sleep_for(std::chrono::seconds(36));
    {
        std::lock_guard<std::mutex> g(sink->in().lock);
        sink->in().keep = false;
    }

    struct Case {
        const char* name;
        double back;  // seconds behind the newest data; < 0: the oldest data
    } cases[] = {{"5 s back", 5}, {"30 s back", 30}, {"oldest", -1}};
    std::vector<double> medians;
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            REFERENCE_TIME first = 0, last = 0;
            kivo->getTimeRange(&first, &last);
            const REFERENCE_TIME start = first + SEEK_ONE_SECOND, span = last - start;
            int pos = 0;
            if (c.back >= 0 && span > 0)
                pos =
                    static_cast<int>((last - static_cast<REFERENCE_TIME>(c.back * 1e7) - start) * 100 / span);
            int before = 0;
            {
                std::lock_guard<std::mutex> g(sink->in().lock);
                before = sink->in().arrivals;
            }
            const auto t0 = Clock::now();
            McDll_DsSeeking_seekingPos(graph.get(), nullptr, std::max(pos, 0), false, false);
            std::unique_lock<std::mutex> g(sink->in().lock);
            if (!sink->in().cv.wait_for(g, std::chrono::seconds(5),
                                        [&] { return sink->in().arrivals > before; }))
                continue;
            ms.push_back(std::chrono::duration<double, std::milli>(sink->in().firstAfterFlush - t0).count());
        }
        std::printf("%-10s seeks %zu  median %.2f ms  p95 %.2f ms\n", c.name, ms.size(), percentile(ms, 0.5),
                    percentile(ms, 0.95));
        EXPECT_GE(ms.size(), 45u) << c.name;
        medians.push_back(percentile(ms, 0.5));
    }
    control->Stop();
    playtest::closePushRing(ring);

    // The same stream as a file: ffmpeg's seek to its first decoded frame.
    const std::string file = kivo::test::freshDir("copy") + "/live.mpg";
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(sink->in().bytes.data()), sink->in().bytes.size());
    }
    const double seconds = 34.0;
    const double at[] = {seconds - 5, seconds - 30, 0};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Clock::now();
            char cmd[512];
            std::snprintf(cmd, sizeof cmd,
                          "ffmpeg -v error -ss %.1f -i '%s' -frames:v 1 -f null - 2>/dev/null", at[k],
                          file.c_str());
            ASSERT_EQ(0, kivo::test::runCommand(cmd));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double m = percentile(ms, 0.5);
        std::printf("ffmpeg %-10s median %.2f ms  ratio playctl/ffmpeg %.3f\n", cases[k].name, m,
                    m > 0 ? medians[k] / m : 0);
    }
}
