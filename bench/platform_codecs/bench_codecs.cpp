// Encoding speed of DVD and MPEG-1: our graph (source feeding stored frames, encoders, multiplexer, dump)
// against the ffmpeg command line encoding the same frames from raw files with the same settings.
#include <benchmark/benchmark.h>
#include <dshow.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EncodeBenchCases.h"
#include "codecs/CodecFilters.h"
#include "dshow/base/filter.h"

using namespace codectest;
using namespace kivo::codecs;

namespace {

using encodebench::EncodeCase;
using encodebench::kCases;

// Returns the first pin with the wanted direction; a null name accepts whichever comes first.
// Without a match the pointer is empty, and a caller's get() then yields null.
ComPtr<IPin> pinNamed(IBaseFilter* f, const wchar_t* name, PIN_DIRECTION dir) {
    for (auto& p : kivo::dshow::filterPins(f))
        if (kivo::dshow::pinDirection(p.get()) == dir && (!name || kivo::dshow::pinName(p.get()) == name))
            return p;
    return {};
}

// The creation result is not passed on: a class that cannot be created shows up as an empty
// pointer. The benchmark therefore calls registerCodecFilters before the first graph is built.
ComPtr<IBaseFilter> make(const CLSID& c) {
    ComPtr<IBaseFilter> f;
    CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &f);
    return f;
}

// From the graph's creation to its stop, as the command line's time runs from its start to its exit.
double encodeThroughGraph(const EncodeCase& c, const PatternSettings& pattern, const std::string& out) {
    const auto t0 = std::chrono::steady_clock::now();
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&control);
    graph.As(&events);
    ComPtr<IBaseFilter> src = makePatternSource(pattern);
    auto venc = make(CLSID_KivoVideoEncoder), aenc = make(CLSID_KivoAudioEncoder);
    auto mux = make(CLSID_KivoMux), dump = make(CLSID_DumpFile);
    graph->AddFilter(src.get(), L"Source");
    graph->AddFilter(venc.get(), L"Kivo_VideoEncoder");
    graph->AddFilter(aenc.get(), L"Kivo_AudioEncoder");
    graph->AddFilter(mux.get(), L"Kivo_Mux");
    graph->AddFilter(dump.get(), L"DumpFile");
    // The links run from the source down to the dump, with one branch each for video and audio
    // that meet at the multiplexer. The null media type leaves each pair of pins to agree on a
    // format themselves.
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
    // The settings the encoder-settings module gives these formats (PAL, constant rate, 224 kbit/s stereo).
    ComPtr<IMPGVEnc> v;
    venc->QueryInterface(&v);
    v->setMpegType(c.mpegType), v->setPulldown(0), v->setStreamConstraint(0);
    // The string spells out 13 pictures with two Bs between references, which matches -g 13 and
    // -bf 2 on the ffmpeg command line. Changing one side alone would make the two encodes unequal
    // work.
    v->setVbvModel(c.mpegType == 1 ? 1 : 2), v->setGopStructure("IBBPBBPBBPBBP");
    // Only the DVD case gets interlaced coding, the counterpart of +ildct+ilme in ffmpegCommand,
    // which goes by the case's interlaced flag instead of its MPEG type. A new case must keep the
    // two in step.
    if (c.mpegType == 2) v->setInterlaceMode(1), v->setIntraDcPrecision(0), v->setQualityLevel(3);
    v->setOutputSize(0, 0), v->setFrameRate(25.0f), v->setBitRate(c.bitRate), v->setVariableBitRate(0, 0);
    ComPtr<IM1AEnc2> a;
    aenc->QueryInterface(&a);
    M1AEncParams block{2, 0, c.audioKbps, 48000, 0, 0, 1, 0};
    a->setParams(&block);
    ComPtr<IMpgMuxer> m;
    mux->QueryInterface(&m);
    // The units differ: video is passed in bit/s and audio in kbit/s, so the DVD case passes
    // 6000000 and 224.
    m->setStreamType(c.mpegType == 1 ? MUX_MPEG1 : MUX_MPEG2), m->setVideoBitRate(c.bitRate),
        m->setAudioBitRate(c.audioKbps);
    ComPtr<IFileSinkFilter> sink;
    dump->QueryInterface(&sink);
    // Widens byte by byte, which is right only for ASCII; the path built from the /tmp template
    // is.
    std::wstring w(out.begin(), out.end());
    sink->SetFileName(w.c_str(), nullptr);
    control->Run();
    LONG code = 0;
    // Waits up to 600000 ms, ten minutes. On a timeout code does not become EC_COMPLETE, so the
    // function returns -1 and compare ends the benchmark with an error instead of recording a
    // time.
    events->WaitForCompletion(600000, &code);
    control->Stop();
    return code == EC_COMPLETE ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                               : -1.0;
}

void BM_EncodeGraphVersusFfmpeg(benchmark::State& state) {
    // The benchmark argument indexes kCases: 0 is DVD, 1 is MPEG-1. A case added there also needs
    // the DenseRange below widened.
    const EncodeCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    registerCodecFilters();
    char dirTemplate[] = "/tmp/kivo-bench-codecs-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    {
        // The pattern is drawn and written once, ahead of the timed runs, so neither side pays for
        // generating it. The enclosing block frees these stored pictures before the cleanup below.
        const encodebench::StoredInput in = encodebench::storeInput(c, dir + "/input", true);
        const std::string cmd = encodebench::ffmpegCommand(c, in, dir + "/ffmpeg.mpg");
        encodebench::compare(
            state, [&] { return encodeThroughGraph(c, in.settings, dir + "/graph.mpg"); },
            [&] { return encodebench::timeCommand(cmd); }, dir + "/graph.mpg", dir + "/ffmpeg.mpg");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    CoUninitialize();
}
// Manual time because compare reports only our encode as the iteration time; ffmpeg's run appears
// in the counters. With three iterations the median is the middle ratio, index 3 / 2 = 1.
BENCHMARK(BM_EncodeGraphVersusFfmpeg)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
