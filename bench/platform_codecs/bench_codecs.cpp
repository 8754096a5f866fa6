// DVD encoding speed: our graph (pattern source, encoders, multiplexer, dump) against the ffmpeg command line
// encoding the same frames with the same settings; the ratio of the two times is the figure.
#include <benchmark/benchmark.h>
#include <dshow.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PatternSource.h"
#include "codecs/CodecFilters.h"
#include "dshow/base/filter.h"

using namespace codectest;
using namespace kivo::codecs;

namespace {

constexpr int kFrames = 150;  // six seconds of PAL

ComPtr<IPin> pinNamed(IBaseFilter* f, const wchar_t* name, PIN_DIRECTION dir) {
    for (auto& p : kivo::dshow::filterPins(f))
        if (kivo::dshow::pinDirection(p.get()) == dir && (!name || kivo::dshow::pinName(p.get()) == name))
            return p;
    return {};
}

ComPtr<IBaseFilter> make(const CLSID& c) {
    ComPtr<IBaseFilter> f;
    CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &f);
    return f;
}

PatternSettings dvdPattern() {
    PatternSettings s;
    s.width = 720;
    s.height = 576;
    s.frames = kFrames;
    s.sampleRate = 48000;
    return s;
}

double encodeThroughGraph(const std::string& out) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&control);
    graph.As(&events);
    ComPtr<IBaseFilter> src = makePatternSource(dvdPattern());
    auto venc = make(CLSID_KivoVideoEncoder), aenc = make(CLSID_KivoAudioEncoder);
    auto mux = make(CLSID_KivoMux), dump = make(CLSID_DumpFile);
    graph->AddFilter(src.get(), L"Source");
    graph->AddFilter(venc.get(), L"Kivo_VideoEncoder");
    graph->AddFilter(aenc.get(), L"Kivo_AudioEncoder");
    graph->AddFilter(mux.get(), L"Kivo_Mux");
    graph->AddFilter(dump.get(), L"DumpFile");
    graph->ConnectDirect(pinNamed(src.get(), L"Video", PINDIR_OUTPUT).get(),
                         pinNamed(venc.get(), nullptr, PINDIR_INPUT).get(), nullptr);
    graph->ConnectDirect(pinNamed(src.get(), L"Audio", PINDIR_OUTPUT).get(),
                         pinNamed(aenc.get(), nullptr, PINDIR_INPUT).get(), nullptr);
    graph->ConnectDirect(pinNamed(venc.get(), nullptr, PINDIR_OUTPUT).get(),
                         pinNamed(mux.get(), L"Video In", PINDIR_INPUT).get(), nullptr);
    graph->ConnectDirect(pinNamed(aenc.get(), nullptr, PINDIR_OUTPUT).get(),
                         pinNamed(mux.get(), L"Audio In", PINDIR_INPUT).get(), nullptr);
    graph->ConnectDirect(pinNamed(mux.get(), nullptr, PINDIR_OUTPUT).get(),
                         pinNamed(dump.get(), nullptr, PINDIR_INPUT).get(), nullptr);
    // The DVD settings of the encoder-settings module (PAL, 6 Mbit/s constant, 224 kbit/s stereo).
    ComPtr<IMPGVEnc> v;
    venc->QueryInterface(&v);
    v->setMpegType(2), v->setPulldown(0), v->setStreamConstraint(0), v->setVbvModel(2);
    v->setGopStructure("IBBPBBPBBPBBP"), v->setInterlaceMode(1), v->setIntraDcPrecision(0),
        v->setQualityLevel(3);
    v->setOutputSize(0, 0), v->setFrameRate(25.0f), v->setBitRate(6000000), v->setVariableBitRate(0, 0);
    ComPtr<IM1AEnc2> a;
    aenc->QueryInterface(&a);
    M1AEncParams block{2, 0, 224, 48000, 0, 0, 1, 0};
    a->setParams(&block);
    ComPtr<IMpgMuxer> m;
    mux->QueryInterface(&m);
    m->setStreamType(MUX_MPEG2), m->setVideoBitRate(6000000), m->setAudioBitRate(224);
    ComPtr<IFileSinkFilter> sink;
    dump->QueryInterface(&sink);
    std::wstring w(out.begin(), out.end());
    sink->SetFileName(w.c_str(), nullptr);
    auto t0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(600000, &code);
    auto t1 = std::chrono::steady_clock::now();
    control->Stop();
    return std::chrono::duration<double>(t1 - t0).count();
}

// The same pictures and tone as raw files for the command line.
void writeRawInputs(const std::string& yuv, const std::string& pcm) {
    PatternSettings s = dvdPattern();
    std::vector<BYTE> frame(patternImageSize(s));
    std::ofstream v(yuv, std::ios::binary);
    for (int i = 0; i < s.frames; ++i) {
        fillPatternPicture(s, i, frame.data());
        v.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    std::ofstream a(pcm, std::ios::binary);
    int64_t total = static_cast<int64_t>(s.frames) * s.frameTime * s.sampleRate / 10000000;
    for (int64_t i = 0; i < total; ++i) {
        auto x =
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / s.sampleRate));
        a.write(reinterpret_cast<const char*>(&x), 2).write(reinterpret_cast<const char*>(&x), 2);
    }
}

double encodeWithFfmpeg(const std::string& yuv, const std::string& pcm, const std::string& out) {
    std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s 720x576 -r 25 -i '" + yuv +
                      "' -f s16le -ar 48000 -ac 2 -i '" + pcm +
                      "' -c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835008 -g 13 -bf 2"
                      " -flags +ildct+ilme -threads 1 -c:a mp2 -b:a 224k -f dvd '" +
                      out + "'";
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

void BM_DvdEncodeGraphVersusFfmpeg(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    registerCodecFilters();
    char dirTemplate[] = "/tmp/kivo-bench-codecs-XXXXXX";
    std::string dir = mkdtemp(dirTemplate);
    std::string yuv = dir + "/frames.yuv", pcm = dir + "/tone.pcm";
    writeRawInputs(yuv, pcm);
    double graphTotal = 0, ffmpegTotal = 0;
    for (auto _ : state) {
        double g = encodeThroughGraph(dir + "/graph.mpg");
        double f = encodeWithFfmpeg(yuv, pcm, dir + "/ffmpeg.mpg");
        if (f < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        graphTotal += g;
        ffmpegTotal += f;
        state.SetIterationTime(g);
    }
    state.counters["graph_fps"] = kFrames * state.iterations() / graphTotal;
    state.counters["ffmpeg_fps"] = kFrames * state.iterations() / ffmpegTotal;
    state.counters["graph_over_ffmpeg"] = graphTotal / ffmpegTotal;
    std::system(("rm -rf '" + dir + "'").c_str());
    CoUninitialize();
}
BENCHMARK(BM_DvdEncodeGraphVersusFfmpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
