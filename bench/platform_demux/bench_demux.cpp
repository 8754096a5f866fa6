// Transport stream megabytes per second through the demultiplexer (video and audio PID mapped, samples
// counted by a sink) against reading the same file in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "dshow/base/filter.h"
#include "dshow/control.h"
#include "dshow/demux.h"

namespace {

using namespace kivo::dshow;
using kivo::com::ComPtr;

// These two ids only identify the filters to their base class. The objects are made directly with
// makeObject, so neither id needs registering.
KIVO_DEFINE_GUID_TEXT(CLSID_BenchSource, "{6B1F3D30-0C4E-4C55-9E61-3A7C2B9D0A11}");
KIVO_DEFINE_GUID_TEXT(CLSID_BenchSink, "{6B1F3D31-0C4E-4C55-9E61-3A7C2B9D0A11}");

// Output pin of a push source: it offers one type, an MPEG-2 transport stream, but accepts a
// proposal on its major type alone.
class OutPin final : public BaseOutputPin {
  public:
    explicit OutPin(BaseFilter* f) : BaseOutputPin(f, L"Out") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Stream);
        pmt->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // Four buffers of 188 * 348 = 65424 bytes, the largest whole number of 188-byte transport
        // packets that fits in 64 KiB. With buffers of exactly that size, packets are not split
        // between samples.
        ALLOCATOR_PROPERTIES want{4, 188 * 348, 1, 0};
        return alloc->SetProperties(&want, props);
    }
};

class Source final : public BaseFilter {
  public:
    Source() : BaseFilter(CLSID_BenchSource), pin_(this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    OutPin* out() { return &pin_; }
    // Cuts the data into samples and delivers them on the calling thread. With 65424-byte buffers,
    // 150000 bytes go out as 65424, 65424 and 19152. The graph must be connected and running.
    void push(const std::string& data) {
        for (size_t done = 0; done < data.size();) {
            ComPtr<IMediaSample> s;
            // No buffer means the rest of the data is dropped and push returns early, without
            // telling the caller.
            if (FAILED(pin_.getDeliveryBuffer(&s, nullptr, nullptr, 0))) return;
            BYTE* p = nullptr;
            s->GetPointer(&p);
            size_t k = std::min(data.size() - done, size_t(s->GetSize()));
            std::memcpy(p, data.data() + done, k);
            // The last piece is usually shorter than the buffer, so the valid length has to be set
            // or the receiver would read stale bytes behind it.
            s->SetActualDataLength(LONG(k));
            pin_.deliver(s.get());
            done += k;
        }
    }

  private:
    OutPin pin_;
};

// Takes whatever type it is offered and adds up payload lengths without touching the data, which
// keeps the sink's own cost out of the measurement.
class CountPin final : public BaseInputPin {
  public:
    explicit CountPin(BaseFilter* f) : BaseInputPin(f, L"In") {}
    HRESULT checkMediaType(const CMediaType*) override { return S_OK; }
    HRESULT receive(IMediaSample* s) override {
        bytes += size_t(s->GetActualDataLength());
        return S_OK;
    }
    // Runs on over all iterations, since nothing resets it; the benchmark reads it after stopping
    // the graph.
    size_t bytes = 0;
};

class Sink final : public BaseFilter {
  public:
    Sink() : BaseFilter(CLSID_BenchSink), pin_(this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    CountPin* in() { return &pin_; }

  private:
    CountPin pin_;
};

// The first call has ffmpeg make a ten-second stream, and later calls return the same path. The
// process id in the name keeps simultaneous runs from overwriting each other's file.
const std::string& streamPath() {
    static const std::string path = [] {
        std::string p = "/tmp/bench_platform_demux_" + std::to_string(getpid()) + ".ts";
        std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 10 -c:v mpeg2video -b:v 6M -c:a mp2 -b:a 192k "
            "-mpegts_start_pid 0x100 -f mpegts '" +
            p + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
        return p;
    }();
    return path;
}

std::string readFile(const std::string& path) {
    // Opening at the end makes tellg return the file size, so the string is allocated once; the
    // seek then goes back to the start for the read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string data(size_t(f.tellg()), '\0');
    f.seekg(0);
    f.read(data.data(), std::streamsize(data.size()));
    return data;
}

void BM_ReadFile(benchmark::State& state) {
    // Fetched ahead of the loop so that generating the file is not timed.
    const std::string& path = streamPath();
    size_t total = 0;
    for (auto _ : state) {
        std::string data = readFile(path);
        benchmark::DoNotOptimize(data.data());
        total += data.size();
    }
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_DemuxTwoPids(benchmark::State& state) {
    // The block that follows makes the graph, filters and pins release their references before
    // CoUninitialize runs.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        ComPtr<IBaseFilter> demux;
        CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&demux));
        auto src = kivo::com::makeObject<Source>();
        graph->AddFilter(src.get(), L"src");
        graph->AddFilter(demux.get(), L"demux");
        // Done before any output pin is created, with the demultiplexer's first pin taken as its
        // input.
        graph->ConnectDirect(src->out(), filterPins(demux.get())[0].get(), nullptr);
        ComPtr<IMpeg2Demultiplexer> dmx;
        demux->QueryInterface(&dmx);
        ComPtr<Sink> sinks[2] = {kivo::com::makeObject<Sink>(), kivo::com::makeObject<Sink>()};
        const wchar_t* names[2] = {L"video", L"audio"};
        // These follow from -mpegts_start_pid 0x100 in streamPath: the video stream gets 0x100 and
        // the audio stream 0x101. Change them together, or the sinks count nothing.
        ULONG pids[2] = {0x100, 0x101};
        for (int i = 0; i < 2; ++i) {
            CMediaType mt;
            mt.SetType(i == 0 ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
            ComPtr<IPin> pin;
            dmx->CreateOutputPin(&mt, const_cast<LPWSTR>(names[i]), &pin);
            ComPtr<IMPEG2PIDMap> map;
            pin->QueryInterface(&map);
            map->MapPID(1, &pids[i], MEDIA_ELEMENTARY_STREAM);
            // The sink has to join the graph before ConnectDirect, which connects only pins of
            // filters the graph already holds.
            graph->AddFilter(sinks[i].get(), nullptr);
            graph->ConnectDirect(pin.get(), sinks[i]->in(), nullptr);
        }
        ComPtr<IMediaControl> mc;
        graph->QueryInterface(&mc);
        // Running commits the allocators; before that, push could get no buffer and would return
        // at once.
        mc->Run();
        const std::string& path = streamPath();
        size_t total = 0;
        for (auto _ : state) {
            // The same work as BM_ReadFile, then the demultiplexing on top.
            std::string data = readFile(path);
            src->push(data);
            total += data.size();
        }
        mc->Stop();
        state.SetBytesProcessed(int64_t(total));
        // A sum over this run's iterations, not a rate, so it grows with the iteration count. A
        // zero shows that no payload reached the sinks.
        state.counters["es_bytes"] = double(sinks[0]->in()->bytes + sinks[1]->in()->bytes);
    }
    CoUninitialize();
}
BENCHMARK(BM_DemuxTwoPids)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Comes after the benchmarks because both of them read this file again in every iteration.
    std::remove(streamPath().c_str());
    benchmark::Shutdown();
    return 0;
}
