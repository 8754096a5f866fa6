// DVD 720x576 at 6 Mbit/s through the software encoder chain, the settings reaching the filters through the
// encoder-parameter module, against ffmpeg encoding the same stored frames with the same settings in the
// same run. The figure is ffmpeg's time over the chain's (goal: at least 0.9).
#include <benchmark/benchmark.h>
#include <dshow.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Encode_Out_Setting.h"
#include "FilterTools.h"
#include "GraphBuilderSoftEncoder.h"
#include "PatternSource.h"
#include "codecs/CodecFilters.h"
#include "kivotest/FakeKivoProp.h"

namespace {

using kivo::com::ComPtr;

constexpr int kFrames = 150;     // six seconds of PAL
constexpr int kDvd6Mbit = 2400;  // 2.5 kbit/s units

codectest::PatternSettings frames() {
    codectest::PatternSettings s;
    s.width = 720;
    s.height = 576;
    s.frames = kFrames;
    s.audio = false;  // the sound encoder's share is small; both sides encode pictures only
    return s;
}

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
    BenchBuilder(IGraphBuilder* g, IKivoProp* p)
        : GraphBuilderSoftEncoder(g, nullptr, nullptr, p, nullptr, nullptr) {}
    bool build(ISplitterFilterNode*) override {
        ComPtr<IBaseFilter> src = codectest::makePatternSource(frames());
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
};

double encodeThroughChain(kivo::test::FakeKivoProp& prop) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.getAddressOf()));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.getAddressOf()));
    double seconds = -1;
    {
        BenchBuilder builder(graph.get(), &prop);
        if (!builder.build(nullptr)) return -1;
        auto t0 = std::chrono::steady_clock::now();
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(600000, &code);
        seconds = code == EC_COMPLETE
                      ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                      : -1;
        control->Stop();
    }
    return seconds;
}

void storeFrames(const std::string& path) {
    const codectest::PatternSettings s = frames();
    std::vector<BYTE> picture(codectest::patternImageSize(s));
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < s.frames; ++i) {
        codectest::fillPatternPicture(s, i, picture.data());
        out.write(reinterpret_cast<const char*>(picture.data()),
                  static_cast<std::streamsize>(picture.size()));
    }
}

double encodeWithFfmpeg(const std::string& stored, const std::string& out) {
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s 720x576 -r 25 -i '" + stored +
                            "' -c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835008 -g 13 -bf 2"
                            " -flags +ildct+ilme -threads 1 -an -f vob '" +
                            out + "'";
    auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    return rc == 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : -1;
}

void BM_DvdChainVersusFfmpeg(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    kivo::codecs::registerCodecFilters();
    const std::string dir = "/tmp/bench_graph_softencoder";
    std::system(("mkdir -p " + dir).c_str());
    storeFrames(dir + "/frames.yuv");
    EncoderChipStatus rec{};
    rec.format = OUTPUT_TYPE_DVD;
    rec.resolution = 720576;
    rec.videoBitRate = kDvd6Mbit;
    rec.palFlag = 1;
    rec.audioBitRate = 11;
    rec.audioSampleRate = 1;
    kivo::test::FakeKivoProp prop;
    prop.statusRecord = &rec;
    prop.recordFile.setValue((dir + "/chain.mpg").c_str());
    double chainTotal = 0, ffmpegTotal = 0;
    for (auto _ : state) {
        const double chain = encodeThroughChain(prop);
        const double ffmpeg = encodeWithFfmpeg(dir + "/frames.yuv", dir + "/ffmpeg.vob");
        if (chain < 0 || ffmpeg < 0) {
            state.SkipWithError("an encode failed");
            break;
        }
        chainTotal += chain;
        ffmpegTotal += ffmpeg;
        state.SetIterationTime(chain);
    }
    if (chainTotal > 0) {
        state.counters["chain_fps"] = kFrames * state.iterations() / chainTotal;
        state.counters["ffmpeg_fps"] = kFrames * state.iterations() / ffmpegTotal;
        state.counters["ffmpeg_over_chain"] = ffmpegTotal / chainTotal;
    }
    CoUninitialize();
}
BENCHMARK(BM_DvdChainVersusFfmpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
