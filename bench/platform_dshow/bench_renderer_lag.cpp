// How far behind live a preview falls: a live source of 720x576 pictures at 25 a second, each costing a
// fixed amount of decoding work, into the video renderer, whose window scales every picture it is
// given to 1024x768. Run on the machine as it is and with a second process spinning on every core,
// with the video renderer (which drops a picture more than a frame behind the clock) and with a
// renderer that does the same work for every picture (the peer: shows every late one).
//
// Usage: bench_renderer_lag [seconds per case (default 10)]
#include <dshow.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../spinners.h"
#include "dshow/base/renderer.h"
#include "dshow/base/source.h"
#include "dshow/videorenderer.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using kivo::com::ComPtr;
using namespace kivo::dshow;

constexpr LONG kW = 720, kH = 576, kOutW = 1024, kOutH = 768;
constexpr REFERENCE_TIME kFrame = 400000;  // 25 a second
constexpr LONG kBytes = kW * kH * 3 / 2;

int g_decodePasses = 1, g_paintPasses = 1;  // work per picture, set against the clock at the start

// Stands for decoding: passes over the picture, writing it.
void decode(BYTE* p, int frame) {
    for (int pass = 0; pass < g_decodePasses; ++pass)
        for (LONG i = 0; i < kBytes; ++i) p[i] = static_cast<BYTE>(p[i] * 7 + i + frame + pass);
}

// Stands for painting: scales the BGRX picture into the window's 1024x768.
std::vector<uint32_t> g_window(kOutW* kOutH);
void paint(const BYTE* pixels) {
    const auto* in = reinterpret_cast<const uint32_t*>(pixels);
    for (int pass = 0; pass < g_paintPasses; ++pass)
        for (LONG y = 0; y < kOutH; ++y) {
            const uint32_t* row = in + (y * kH / kOutH) * kW;
            uint32_t* out = g_window.data() + y * kOutW;
            for (LONG x = 0; x < kOutW; ++x) out[x] = row[x * kW / kOutW] ^ static_cast<uint32_t>(pass);
        }
}

// How late each shown picture was, in ms.
std::mutex g_lock;
std::vector<double> g_late;
void shown(REFERENCE_TIME late) {
    std::lock_guard<std::mutex> g(g_lock);
    g_late.push_back(static_cast<double>(late) / 10000.0);
}

CMediaType yv12Type() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_YV12);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(v, 0, sizeof *v);
    v->AvgTimePerFrame = kFrame;
    v->bmiHeader = {sizeof(BITMAPINFOHEADER), kW, kH, 1, 12, 0x32315659u, kBytes, 0, 0, 0, 0};
    mt.SetSampleSize(kBytes);
    return mt;
}

class LiveSource;

// Picture n exists from n frames after the start on (the live edge); it is decoded and sent as soon as
// it exists and the renderer has taken the one before.
class LivePin final : public SourceStream {
  public:
    LivePin(BaseFilter* f) : SourceStream(f, L"Video"), owner_(f) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->subtype == MEDIASUBTYPE_YV12 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos) return VFW_S_NO_MORE_ITEMS;
        *pmt = yv12Type();
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES w{2, kBytes, 1, 0}, g{};
        return a->SetProperties(&w, &g);
    }
    HRESULT fillBuffer(IMediaSample* s) override {
        const REFERENCE_TIME t = sent_ * kFrame;
        // Taken once: a stop holds the filter's lock while it waits for this thread.
        if (!clock_) clock_ = owner_->clock();
        for (;;) {
            REFERENCE_TIME now = 0;
            if (!clock_ || FAILED(clock_->GetTime(&now)) || now - owner_->startTime() >= t) break;
            if (stopRequested()) return S_FALSE;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        BYTE* p = nullptr;
        s->GetPointer(&p);
        decode(p, static_cast<int>(sent_));
        s->SetActualDataLength(kBytes);
        REFERENCE_TIME a = t, b = t + kFrame;
        s->SetTime(&a, &b);
        ++sent_;
        return S_OK;
    }

  private:
    BaseFilter* owner_;
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME sent_ = 0;
};

class LiveSource final : public BaseFilter {
  public:
    LiveSource() : BaseFilter(GUID_NULL), pin_(this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    LivePin pin_;
};

// The peer: the same conversion and window for every picture, however late.
class ShowEveryRenderer final : public BaseRenderer {
  public:
    ShowEveryRenderer() : BaseRenderer(GUID_NULL, L"Input"), bgrx_(size_t(kW) * kH * 4) {}
    ~ShowEveryRenderer() override { sws_freeContext(scaler_); }
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->subtype == MEDIASUBTYPE_YV12 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT doRenderSample(IMediaSample* s) override {
        REFERENCE_TIME start = 0, stop = 0, now = 0;
        ComPtr<IReferenceClock> c = clock();
        s->GetTime(&start, &stop);
        if (c) c->GetTime(&now);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        scaler_ = sws_getCachedContext(scaler_, kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGR0,
                                       SWS_POINT, nullptr, nullptr, nullptr);
        const uint8_t* planes[4] = {p, p + kW * kH * 5 / 4, p + kW * kH, nullptr};
        int strides[4] = {kW, kW / 2, kW / 2, 0};
        uint8_t* out[4] = {bgrx_.data(), nullptr, nullptr, nullptr};
        int outStrides[4] = {kW * 4, 0, 0, 0};
        sws_scale(scaler_, planes, strides, 0, kH, out, outStrides);
        paint(bgrx_.data());
        shown(now - startTime() - start);
        return S_OK;
    }

  private:
    SwsContext* scaler_ = nullptr;
    std::vector<BYTE> bgrx_;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Passes of work that take about `ms` on the machine as it is.
template <typename F>
int passesFor(double ms, F once) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) once();
    const double each =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 5;
    return std::max(1, static_cast<int>(ms / std::max(each, 0.01)));
}

struct Result {
    size_t shown = 0;
    double median = 0, p95 = 0, lastSecondMax = 0;
    int dropped = 0;
};

Result run(bool dropping, bool spinning, int seconds) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph);
    auto src = kivo::com::makeObject<LiveSource>();
    ComPtr<IBaseFilter> renderer;
    if (dropping)
        CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &renderer);
    else
        renderer = kivo::com::makeObject<ShowEveryRenderer>();
    graph->AddFilter(src.get(), L"Live");
    graph->AddFilter(renderer.get(), L"Renderer");
    ComPtr<IPin> in;
    renderer->FindPin(L"Input", &in);
    CMediaType mt = yv12Type();
    if (FAILED(graph->ConnectDirect(&src->pin_, in.get(), &mt))) {
        std::printf("the graph did not connect\n");
        return {};
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_late.clear();
    }
    Result r;
    {
        kivobench::Spinners load(spinning);
        graph.As<IMediaControl>()->Run();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        graph.As<IMediaControl>()->Stop();
    }
    if (ComPtr<IQualProp> q = renderer.As<IQualProp>()) q->get_FramesDroppedInRenderer(&r.dropped);
    std::lock_guard<std::mutex> g(g_lock);
    r.shown = g_late.size();
    r.median = quantile(g_late, 0.5);
    r.p95 = quantile(g_late, 0.95);
    std::vector<double> tail(g_late.end() - std::min<size_t>(g_late.size(), 25), g_late.end());
    r.lastSecondMax = quantile(tail, 1);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<BYTE> picture(kBytes, 0x40), bgrx(size_t(kW) * kH * 4, 0x40);
    g_decodePasses = passesFor(4.0, [&] { decode(picture.data(), 0); });
    g_paintPasses = passesFor(20.0, [&] { paint(bgrx.data()); });
    setVideoFrameSink([](const VideoFrame& f) {
        paint(f.pixels);
        shown(f.late);
    });
    std::printf("decoding ~4 ms and painting ~20 ms a picture, unloaded; %d s a case\n", seconds);
    for (bool spinning : {false, true})
        for (bool dropping : {true, false}) {
            const Result r = run(dropping, spinning, seconds);
            std::printf(
                "  %-20s %-15s shown %4zu dropped %4d  late median %7.1f ms  p95 %7.1f ms  last second's "
                "max %7.1f ms\n",
                spinning ? "every core spinning" : "machine as it is",
                dropping ? "dropping" : "showing every", r.shown, r.dropped, r.median, r.p95,
                r.lastSecondMax);
        }
    setVideoFrameSink(nullptr);
    CoUninitialize();
    return 0;
}
