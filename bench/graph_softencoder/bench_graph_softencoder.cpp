// DVD (720x576, 6 Mbit/s) and MPEG-1 (352x288, 1.15 Mbit/s) pictures through the software encoder chain,
// the settings reaching the filters through the encoder-parameter module, against ffmpeg encoding the same
// stored frames with the same settings in the same run. The figure is ffmpeg's time over the chain's.
#include <benchmark/benchmark.h>
#include <dshow.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "EncodeBenchCases.h"
#include "Encode_Out_Setting.h"
#include "FilterTools.h"
#include "GraphBuilderSoftEncoder.h"
#include "codecs/CodecFilters.h"
#include "kivotest/FakeKivoProp.h"

namespace {

using kivo::com::ComPtr;

using encodebench::EncodeCase;
using encodebench::kCases;

ComPtr<IPin> pinNamed(IBaseFilter* f, const char* name, PIN_DIRECTION dir) {
    ComPtr<IPin> p;
    if (name)
        findPinByName(ComPtr<IBaseFilter>(f), name, dir, p);
    else
        findPinByMajorType(ComPtr<IBaseFilter>(f), GUID_NULL, dir, p);
    return p;
}

// The chain as the analog builders wire it: capture pin, video encoder, multiplexer, dump.
class BenchBuilder final : public GraphBuilderSoftEncoder {
  public:
    BenchBuilder(IGraphBuilder* g, IKivoProp* p, const codectest::PatternSettings& pattern)
        : GraphBuilderSoftEncoder(g, nullptr, nullptr, p, nullptr, nullptr), pattern_(pattern) {}
    bool build(ISplitterFilterNode*) override {
        ComPtr<IBaseFilter> src = codectest::makePatternSource(pattern_);
        if (graph->AddFilter(src.get(), L"Source") != S_OK || !codec->addEncoderFilters(graph, true))
            return false;
        if (!connectPinToFilter(graph, pinNamed(src.get(), "Video", PINDIR_OUTPUT), videoEncoder))
            return false;
        if (graph->ConnectDirect(pinNamed(videoEncoder, nullptr, PINDIR_OUTPUT).get(),
                                 pinNamed(mux, "Video In", PINDIR_INPUT).get(), nullptr) != S_OK)
            return false;
        if (!connectPinToFilter(graph, pinNamed(mux, "Output", PINDIR_OUTPUT), dump)) return false;
        codec->setEncoderParams(false, 0);
        return true;
    }

  private:
    const codectest::PatternSettings& pattern_;
};

// From the graph's creation to its stop, as the command line's time runs from its start to its exit.
double encodeThroughChain(kivo::test::FakeKivoProp& prop, const codectest::PatternSettings& pattern) {
    const auto t0 = std::chrono::steady_clock::now();
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.getAddressOf()));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.getAddressOf()));
    LONG code = 0;
    {
        BenchBuilder builder(graph.get(), &prop, pattern);
        if (!builder.build(nullptr)) return -1;
        control->Run();
        events->WaitForCompletion(600000, &code);
        control->Stop();
    }
    return code == EC_COMPLETE ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                               : -1;
}

void BM_ChainVersusFfmpeg(benchmark::State& state) {
    const EncodeCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    kivo::codecs::registerCodecFilters();
    const std::string dir = "/tmp/bench_graph_softencoder";
    std::system(("mkdir -p " + dir).c_str());
    EncoderChipStatus rec{};
    rec.format = c.mpegType == 1 ? OUTPUT_TYPE_MPEG1 : OUTPUT_TYPE_DVD;
    rec.resolution = c.width * 1000 + c.height;
    rec.videoBitRate = static_cast<int>(static_cast<int64_t>(c.bitRate) * 400 / 1000000);  // 2.5 kbit/s units
    rec.palFlag = 1;
    rec.audioBitRate = 11;
    rec.audioSampleRate = 1;
    kivo::test::FakeKivoProp prop;
    prop.statusRecord = &rec;
    prop.recordFile.setValue((dir + "/chain.mpg").c_str());
    {
        // The sound encoder's share is small; both sides encode pictures only.
        const encodebench::StoredInput in = encodebench::storeInput(c, dir + "/input", false);
        const std::string cmd = encodebench::ffmpegCommand(c, in, dir + "/ffmpeg.mpg");
        encodebench::compare(
            state, [&] { return encodeThroughChain(prop, in.settings); },
            [&] { return encodebench::timeCommand(cmd); }, dir + "/chain.mpg", dir + "/ffmpeg.mpg");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    CoUninitialize();
}
BENCHMARK(BM_ChainVersusFfmpeg)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
