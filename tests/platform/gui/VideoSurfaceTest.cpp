// The renderer's window in a form: erased with the colour key, GDI drawn over it, the newest frame
// shown (scaled to the destination) where the surface holds the key, as ffmpeg reads the screenshot.
#include <dshow.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GuiTestUtil.h"
#include "com/combase.h"
#include "dshow/base/source.h"
#include "dshow/videorenderer.h"
#include "gui/testing.h"
#include "vcl.h"

namespace gt = kivo::gui::testing;
using kivo::com::ComPtr;
using namespace kivo::dshow;

namespace {

constexpr LONG kW = 320, kH = 240;
constexpr int kFrames = 4;
const COLORREF kKey = RGB(16, 0, 16);
// Eight vertical bars, 40 pixels each.
const COLORREF kBars[8] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                           RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 0, 0)};

// RGB32 bottom-up colour bars; each run sends kFrames frames and ends its stream.
class BarsPin final : public SourceStream {
  public:
    explicit BarsPin(BaseFilter* f) : SourceStream(f, L"Video") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_RGB32
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos) return VFW_S_NO_MORE_ITEMS;
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetSubtype(&MEDIASUBTYPE_RGB32);
        mt.SetFormatType(&FORMAT_VideoInfo);
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        v->AvgTimePerFrame = 400000;
        v->bmiHeader = {sizeof(BITMAPINFOHEADER), kW, kH, 1, 32, BI_RGB, kW * kH * 4, 0, 0, 0, 0};
        mt.SetSampleSize(kW * kH * 4);
        *pmt = mt;
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES want{2, kW * kH * 4, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
    HRESULT onThreadCreate() override {
        sent_ = 0;
        return S_OK;
    }
    HRESULT fillBuffer(IMediaSample* s) override {
        if (sent_ >= kFrames) return S_FALSE;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) {
                COLORREF c = kBars[x / 40];
                BYTE* px = p + (static_cast<size_t>(y) * kW + x) * 4;
                px[0] = GetBValue(c);
                px[1] = GetGValue(c);
                px[2] = GetRValue(c);
                px[3] = 0;
            }
        s->SetActualDataLength(kW * kH * 4);
        ++sent_;
        return S_OK;
    }

  private:
    int sent_ = 0;
};

class Bars final : public BaseFilter {
  public:
    Bars() : BaseFilter(GUID_NULL), pin_(this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    BarsPin pin_;
};

struct BarsGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<Bars> source;
    HWND video = nullptr;
    ComPtr<IBaseFilter> renderer;
    // Built on the calling thread; the renderer's window is the one it makes. A renderer given by
    // CLSID is added first, so that rendering the source reaches it.
    void build(const CLSID& rendererClass = GUID_NULL) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         &graph));
        if (rendererClass != GUID_NULL) {
            ASSERT_EQ(S_OK, CoCreateInstance(rendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             &renderer));
            graph->AddFilter(renderer.get(), L"Renderer");
        }
        source = kivo::com::makeObject<Bars>();
        graph->AddFilter(source.get(), L"Bars");
        ASSERT_EQ(S_OK, graph->Render(&source->pin_));
        graph.As<IMediaFilter>()->SetSyncSource(nullptr);  // as fast as it goes
        video = FindWindowA("VideoRenderer", "VideoWindow");
        ASSERT_NE(video, nullptr);
    }
    void placeIn(TForm* f) {
        ComPtr<IVideoWindow> w = graph.As<IVideoWindow>();
        w->put_Owner(reinterpret_cast<OAHWND>(f->Handle()));
        w->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
        w->SetWindowPosition(0, 0, kW, kH);
        w->put_Visible(OATRUE);
    }
    void runToEnd() {
        uint64_t before = gt::videoFrames(video);
        ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
        LONG code = 0;
        ASSERT_EQ(S_OK, graph.As<IMediaEvent>()->WaitForCompletion(60000, &code));
        graph.As<IMediaControl>()->Stop();
        gt::pump();
        EXPECT_EQ(gt::videoFrames(video), before + kFrames);
    }
    ~BarsGraph() {
        if (graph) graph.As<IMediaControl>()->Stop();
    }
};

TForm* videoForm(const char* name) {
    gt::install();
    auto* f = new TForm(Application);
    f->setName(name);
    f->setBorderStyle(bsNone);
    f->SetBounds(0, 0, kW, kH);
    f->Show();
    return f;
}

COLORREF probe(HWND h, int x, int y) {
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return c;
}

guitest::Rgb shot(const char* form, const char* name) {
    std::string file = kivo::test::freshDir("video") + "/" + name + ".png";
    EXPECT_TRUE(gt::screenshot(form, file));
    return guitest::decodeWithFfmpeg(file);
}

std::atomic<int> paints{0}, clicks{0};
std::atomic<DWORD> clickThread{0};
HANDLE clickedEvent = nullptr;  // set on each click when a test makes it
WNDPROC oldProc = nullptr;
LRESULT CALLBACK countingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) ++paints;
    if (m == WM_LBUTTONDOWN) {
        clickThread = GetCurrentThreadId();
        ++clicks;
        if (clickedEvent) SetEvent(clickedEvent);
    }
    return CallWindowProcA(oldProc, h, m, w, l);
}

TEST(VideoSurface, KeyPixelsShowTheFrameAndGdiDrawingStaysOverIt) {
    TForm* f = videoForm("VideoForm");
    BarsGraph g;
    g.build();
    g.placeIn(f);
    gt::pump();
    EXPECT_EQ(probe(g.video, 150, 150), kKey);  // erased with the key before any frame
    guitest::Rgb before = shot("VideoForm", "before");
    ASSERT_EQ(before.width, kW);
    EXPECT_EQ(before.at(150, 150), kKey);

    // The on-screen display: a white block and text, drawn through the window's DC.
    HDC dc = GetDC(g.video);
    RECT block{200, 180, 240, 220};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &block, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 128, 0));
    TextOutA(dc, 10, 10, "CH 12", 5);
    ReleaseDC(g.video, dc);

    g.runToEnd();
    guitest::Rgb pic = shot("VideoForm", "bars");
    ASSERT_EQ(pic.width, kW);
    for (int x : {20, 60, 150, 300}) EXPECT_EQ(pic.at(x, 150), kBars[x / 40]) << x;
    EXPECT_EQ(pic.at(220, 200), RGB(255, 255, 255));  // the block stays over bar 5 (red)
    int text = 0;
    for (int y = 8; y < 30; ++y)
        for (int x = 8; x < 60; ++x) text += pic.at(x, y) == RGB(255, 128, 0);
    EXPECT_GT(text, 10);
    EXPECT_EQ(probe(g.video, 150, 150), kKey);  // the surface keeps the key; the frame is shown only

    // A smaller destination: the frame scaled into it, the key around it.
    ASSERT_EQ(S_OK, g.graph.As<IBasicVideo>()->SetDestinationPosition(0, 0, kW / 2, kH / 2));
    g.runToEnd();
    pic = shot("VideoForm", "quarter");
    EXPECT_EQ(pic.at(30, 60), kBars[1]);   // bar 1 now spans 20..39
    EXPECT_EQ(pic.at(150, 60), kBars[7]);  // bar 7 spans 140..159
    EXPECT_EQ(pic.at(150, 150), kKey);     // outside the destination
    delete f;
}

TEST(VideoSurface, ASubclassOfTheRendererWindowSeesItsPaintAndMouseMessages) {
    TForm* f = videoForm("SubclassForm");
    BarsGraph g;
    g.build();
    g.placeIn(f);
    gt::pump();
    paints = clicks = 0;
    oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(g.video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProc)));
    InvalidateRect(g.video, nullptr, TRUE);
    gt::pump();
    EXPECT_GE(paints, 1);
    gt::mouse("SubclassForm/#0", gt::MouseAction::Down, 30, 30);
    gt::mouse("SubclassForm/#0", gt::MouseAction::Up, 30, 30);
    EXPECT_EQ(clicks, 1);
    SetWindowLongPtrA(g.video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    delete f;
}

TEST(VideoSurface, ANewColourKeyIsErasedAgainAndShowsTheVideo) {
    TForm* f = videoForm("KeyForm");
    BarsGraph g;
    g.build(CLSID_VideoMixingRenderer9);
    g.placeIn(f);
    g.runToEnd();
    ComPtr<IVMRWindowlessControl> windowless = g.renderer.As<IVMRWindowlessControl>();
    ASSERT_TRUE(windowless);
    const COLORREF key = RGB(0, 0, 64);
    ASSERT_EQ(S_OK, windowless->SetColorKey(key));
    g.runToEnd();
    EXPECT_EQ(probe(g.video, 150, 150), key);
    EXPECT_EQ(shot("KeyForm", "newkey").at(150, 150), kBars[3]);
    delete f;
}

TEST(VideoSurface, ARendererMadeOnAGraphThreadIsShownByTheUiThread) {
    TForm* f = videoForm("ThreadForm");
    BarsGraph g;
    // The graph's thread lives on (its windows with it) and reads its queue, as a graph thread
    // does, except while it is held (busy elsewhere).
    HANDLE built = CreateEventA(nullptr, TRUE, FALSE, nullptr),
           hold = CreateEventA(nullptr, FALSE, FALSE, nullptr),
           held = CreateEventA(nullptr, FALSE, FALSE, nullptr),
           release = CreateEventA(nullptr, FALSE, FALSE, nullptr),
           done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread graphThread([&] {
        g.build();
        SetEvent(built);
        HANDLE wake[2] = {done, hold};
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(2, wake, FALSE, INFINITE, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0) break;
            if (r == WAIT_OBJECT_0 + 1) {
                SetEvent(held);
                WaitForSingleObject(release, INFINITE);
            }
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        }
        g.graph.As<IMediaControl>()->Stop();
        g.graph = nullptr;
        g.source = nullptr;
        g.renderer = nullptr;
    });
    ASSERT_EQ(WaitForSingleObject(built, 60000), WAIT_OBJECT_0);
    ASSERT_NE(g.video, nullptr);
    g.placeIn(f);
    gt::pump();
    EXPECT_EQ(probe(g.video, 100, 100), kKey);
    g.runToEnd();
    EXPECT_EQ(shot("ThreadForm", "thread").at(150, 150), kBars[3]);

    // A click while the graph's thread is busy does not wait for it: it is queued there and reaches
    // a subclass of the window on that thread once it reads its queue again.
    clicks = 0;
    clickedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(g.video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProc)));
    SetEvent(hold);
    EXPECT_EQ(WaitForSingleObject(held, 60000), WAIT_OBJECT_0);
    gt::mouse("ThreadForm/#0", gt::MouseAction::Down, 30, 30);
    gt::mouse("ThreadForm/#0", gt::MouseAction::Up, 30, 30);
    EXPECT_EQ(clicks, 0);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(clickedEvent, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(clickThread.load(), GetCurrentThreadId());
    SetWindowLongPtrA(g.video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    SetEvent(done);
    graphThread.join();
    for (HANDLE h : {built, hold, held, release, done, clickedEvent}) CloseHandle(h);
    clickedEvent = nullptr;
    delete f;
}

}  // namespace

// A renderer window whose thread has stopped reading its queue renames itself: the picture layer
// takes up the new caption without sending it a message (which would wait for ever).
TEST(VideoSurface, ACaptionChangeOfAWindowWhoseThreadIsBusyIsTakenWithoutAMessage) {
    gt::install();
    HANDLE named = CreateEventA(nullptr, TRUE, FALSE, nullptr), release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND video = nullptr;
    std::thread busy([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = kivo::dshow::kVideoWindowClass;
        RegisterClassA(&wc);
        video = CreateWindowExA(0, kivo::dshow::kVideoWindowClass, "VideoWindow", WS_POPUP | WS_VISIBLE, 0, 0, 64,
                                48, nullptr, nullptr, nullptr, nullptr);
        SetWindowTextA(video, "Renamed");
        SetEvent(named);
        WaitForSingleObject(release, INFINITE);  // busy: reads no messages
        DestroyWindow(video);
    });
    ASSERT_EQ(WaitForSingleObject(named, 60000), WAIT_OBJECT_0);
    gt::pump();
    wchar_t caption[32] = {};
    EXPECT_EQ(InternalGetWindowText(video, caption, 32), 7);
    EXPECT_EQ(std::wstring(caption), L"Renamed");
    SetEvent(release);
    busy.join();
    CloseHandle(named);
    CloseHandle(release);
}
