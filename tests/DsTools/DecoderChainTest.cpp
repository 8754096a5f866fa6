// The decoder chain behind an ffmpeg-made program stream, the renderer fallbacks, deinterlacers,
// time-shift filters by kind and graph files.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "DecoderChain.h"
#include "FilterTools.h"
#include "StreamFilterList.h"
#include "TimeShiftDouble.h"
#include "dshow/systemfilters.h"
#include "dshow/videorenderer.h"
#include "kivotest/TestEnv.h"
#include "kivotest/FakeKivoProp.h"
#include "TestDecoders.h"

namespace dstools_test {
namespace {

// Builds real filter graphs inside the process and judges them from outside: by the filter names
// in the graph, by the peer a pin ends up connected to, and by the frames that reach the video
// sink. Playback tests go from a file reader's stream pin through buildDemuxDecoderChain and then
// run the graph, while the rendering tests start from a small picture source and need no file.
// Availability of a filter is steered by registering a creator for its CLSID, which is
// process-wide state, so a creator must be set before the call that looks for it. The sink, too,
// is global and has to be cleared before the locals it captures go away.
KIVO_DEFINE_GUID_TEXT(CLSID_NotInstalled, "{5D7A01FF-3C1B-4E2A-9B0D-7E11D40001FF}");

std::string sampleStream() {
    return kivo::test::binDir() + "/codecFinder.bin";
}

// The reader joins the graph first and loads its file second; callers can look for its stream pin
// once this returns. The checks are EXPECT rather than ASSERT because ASSERT returns without a
// value and this function has to return the reader.
ComPtr<IBaseFilter> fileSource(IGraphBuilder* graph, const std::string& path) {
    ComPtr<IBaseFilter> reader;
    EXPECT_EQ(S_OK, addFilterByClsid(graph, CLSID_AsyncReader, "File Source", reader.getAddressOf()));
    ComPtr<IFileSourceFilter> file;
    reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.getAddressOf()));
    // The null media type leaves it to the reader to determine what the file holds.
    EXPECT_EQ(S_OK, file->Load(kivo::win::toWide(path).c_str(), nullptr));
    return reader;
}

std::vector<std::wstring> filterNames(IGraphBuilder* g) {
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> en;
    g->EnumFilters(en.getAddressOf());
    // One pointer serves the whole loop: releaseAndGetAddressOf lets go of the previous filter
    // before Next stores the following one, so no references pile up.
    ComPtr<IBaseFilter> f;
    while (en->Next(1, f.releaseAndGetAddressOf(), nullptr) == S_OK) names.push_back(filterName(f.get()));
    return names;
}

// Compares the whole name exactly, so a filter that joined under a changed or numbered name does
// not count as present.
bool hasName(IGraphBuilder* g, const std::wstring& name) {
    for (const std::wstring& n : filterNames(g))
        if (n == name) return true;
    return false;
}

// Lets a running graph play until `enough` holds or the stream has ended (its completion event), however
// slowly a busy machine decodes; the bound only keeps a broken graph from hanging the test.
template <class Enough>
void playUntil(IGraphBuilder* graph, Enough enough) {
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.getAddressOf()));
    // The steady clock keeps the 90 second limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!enough() && std::chrono::steady_clock::now() < end) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // A timeout of 0 makes GetEvent return at once when the queue is empty, so the inner loop
        // drains what is waiting and the outer loop goes back to checking `enough`. Without the
        // event interface only the polling remains.
        while (events && events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            // Event parameters may own memory, so each fetched event is freed, including the one
            // that ends the wait.
            events->FreeEventParams(code, p1, p2);
            // Returns without looking at `enough` again; the callers check their frame counts
            // themselves afterwards, whichever way the wait ended.
            if (code == EC_COMPLETE || code == EC_ERRORABORT) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A node choosing the test decoders.
std::unique_ptr<SplitterFilterNode> chosenDecoders(const GUID& video = CLSID_TestVideoDecoder) {
    auto node = std::make_unique<SplitterFilterNode>(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MPEG2Demultiplexer,
                                                     "MPEG-2 Demultiplexer");
    // The descriptors are made with new and not deleted here; they are left to the node. Index 0
    // in the select calls below refers to these entries, so adding must come first.
    node->addVideoDecoder(new CFilterIDName(video, "Test Video Decoder"));
    node->addAudioDecoder(new CFilterIDName(CLSID_TestAudioDecoder, "Test Audio Decoder"));
    node->selectVideoDecoder(0);
    node->selectAudioDecoder(0);
    return node;
}

// Plays the sample from the reader through the demultiplexer and the test decoders, then compares
// the picture size at the sink with the size the test decoder is built to give.
TEST(DecoderChain, ProgramStreamPlaysThroughChosenDecodersToTheRenderers) {
    // `test -s` fails for a missing file and for an empty one, so an unbuilt sample is reported
    // here and not as a puzzling graph error later.
    ASSERT_EQ(0, kivo::test::runCommand("test -s '" + sampleStream() + "'")) << "codecFinder.bin not built";
    registerTestDecoders();
    std::atomic<int> frames{0};
    std::atomic<LONG> width{0}, height{0};
    // The sink writes to locals by reference while the graph runs, hence the atomics. The size is
    // stored before the counter goes up, so whoever sees a count of 1 or more also finds a size.
    kivo::dshow::setVideoFrameSink([&](const kivo::dshow::VideoFrame& f) {
        width = f.width;
        height = f.height;
        ++frames;
    });
    {
        // The inner scope releases the graph, the reader and the pins before the sink is cleared
        // and the counters are read.
        ComPtr<IGraphBuilder> graph = makeGraph();
        ComPtr<IBaseFilter> reader = fileSource(graph.get(), sampleStream());
        ComPtr<IPin> program;
        ASSERT_TRUE(findPinByMajorType(reader, MEDIATYPE_Stream, PINDIR_OUTPUT, program));
        auto node = chosenDecoders();
        EncoderChipStatus status{};
        status.resolution = 720480;
        ASSERT_TRUE(buildDemuxDecoderChain(graph.get(), node.get(), program, &status));
        // Only names are checked here: the demultiplexer, both decoders and the sound renderer
        // must have joined before the graph is run.
        EXPECT_TRUE(hasName(graph.get(), L"MS Mpeg2 Demux"));
        EXPECT_TRUE(hasName(graph.get(), L"Test Video Decoder"));
        EXPECT_TRUE(hasName(graph.get(), L"Test Audio Decoder"));
        EXPECT_TRUE(hasName(graph.get(), L"Default DirectSound Device"));

        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        playUntil(graph.get(), [&] { return frames >= 10; });
        control->Stop();
    }
    // An empty sink replaces the lambda, which would otherwise keep references to this test's
    // locals after they are gone.
    kivo::dshow::setVideoFrameSink({});
    EXPECT_GE(frames.load(), 10);
    EXPECT_EQ(width.load(), kTestPictureWidth);
    EXPECT_EQ(height.load(), kTestPictureHeight);
}

// The same chain with the codec library's own decoders: the video decoder carries the class that takes
// the overlay-mixer road, and the pictures come out really decoded.
TEST(DecoderChain, ProgramStreamPlaysThroughTheCodecLibrary) {
    const std::string codecs = kivo::test::binDir() + "/libkivocodecs.so";
    // Nothing else in this test registers the decoders, so loading the library has to make them
    // available. The handle is not closed, which keeps the code behind the created filters mapped.
    void* module = dlopen(codecs.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(module, nullptr) << "the codec library is not built: " << codecs;
    std::atomic<int> frames{0};
    std::atomic<int> grey{0};
    std::atomic<LONG> width{0}, height{0};
    kivo::dshow::setVideoFrameSink([&](const kivo::dshow::VideoFrame& f) {
        width = f.width;
        height = f.height;
        // The test picture is not one flat colour: some pixel differs from the first.
        bool varied = false;
        // Looks at every 97th pixel, about 3563 of the 345600 in a 720 by 480 picture, and stops
        // at the first difference. Pixels are 4 bytes wide but only 3 are compared, so the fourth
        // byte cannot make a flat picture look varied. Step 0 compares the first pixel with itself
        // and finds nothing.
        for (LONG i = 0; i < f.width * f.height && !varied; i += 97)
            varied = std::memcmp(f.pixels, f.pixels + 4 * i, 3) != 0;
        if (!varied) ++grey;
        ++frames;
    });
    {
        ComPtr<IGraphBuilder> graph = makeGraph();
        ComPtr<IBaseFilter> reader = fileSource(graph.get(), sampleStream());
        ComPtr<IPin> program;
        ASSERT_TRUE(findPinByMajorType(reader, MEDIATYPE_Stream, PINDIR_OUTPUT, program));
        SplitterFilterNode node(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer");
        node.addVideoDecoder(new CFilterIDName(CLSID_CyberLinkVideoDecoder, "Mpeg Video Decoder"));
        node.addAudioDecoder(new CFilterIDName(CLSID_CMpegAudioCodec, "MPEG Audio Decoder"));
        node.selectVideoDecoder(0);
        node.selectAudioDecoder(0);
        EncoderChipStatus status{};
        status.resolution = 720480;
        status.audioSampleRate = 0;  // the sample stream's 44.1 kHz
        { ASSERT_TRUE(buildDemuxDecoderChain(graph.get(), &node, program, &status)); }
        // The mixer's name in the graph is the proof that the video decoder's CLSID led to the
        // overlay-mixer road; the picture size alone would not show it.
        EXPECT_TRUE(hasName(graph.get(), L"Overlay Mixer 2"));
        EXPECT_TRUE(hasName(graph.get(), L"Default DirectSound Device"));
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        playUntil(graph.get(), [&] { return frames >= 10; });
        control->Stop();
    }
    kivo::dshow::setVideoFrameSink({});
    EXPECT_GE(frames.load(), 10);
    // A single flat picture fails the test, so frames that arrive without decoded content are not
    // accepted on their number alone.
    EXPECT_EQ(grey.load(), 0);
    EXPECT_EQ(width.load(), 720);
    EXPECT_EQ(height.load(), 480);
}

// Pins down the order of the work: video comes before audio, and a failure there ends the build.
// The test audio decoder is registered, so its absence from the graph means that the audio branch
// was not started, not that the decoder could not be created.
TEST(DecoderChain, MissingVideoDecoderStopsAtRenderingAndBuildsNoAudio) {
    registerTestDecoders();
    ComPtr<IGraphBuilder> graph = makeGraph();
    ComPtr<IBaseFilter> reader = fileSource(graph.get(), sampleStream());
    ComPtr<IPin> program;
    ASSERT_TRUE(findPinByMajorType(reader, MEDIATYPE_Stream, PINDIR_OUTPUT, program));
    auto node = chosenDecoders(CLSID_NotInstalled);
    EncoderChipStatus status{};
    status.resolution = 720480;
    EXPECT_FALSE(buildDemuxDecoderChain(graph.get(), node.get(), program, &status));
    EXPECT_TRUE(hasName(graph.get(), L"MS Mpeg2 Demux"));  // left for the caller to clean up
    EXPECT_FALSE(hasName(graph.get(), L"Test Audio Decoder"));
    EXPECT_FALSE(hasName(graph.get(), L"Default DirectSound Device"));
}

// A source of decoded pictures (the type the test video decoder gives), for the rendering fallbacks.
class PictureSource final : public BaseFilter {
  public:
    PictureSource() : BaseFilter(CLSID_ToolFilter), out_(std::make_unique<Out>(this)) {}
    int pinCount() override { return 1; }
    // The filter owns its one pin; callers get a plain pointer that is valid as long as the filter
    // lives.
    BasePin* pin(int i) override { return i == 0 ? out_.get() : nullptr; }

  private:
    struct Out final : BaseOutputPin {
        explicit Out(BaseFilter* f) : BaseOutputPin(f, L"Out") {}
        // Only the subtype is looked at, which is enough because the offered types come from the
        // test video decoder.
        HRESULT checkMediaType(const CMediaType* pmt) override {
            return pmt->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT getMediaType(int position, CMediaType* pmt) override {
            // A short-lived decoder is created for each question just to borrow its output type
            // list. That keeps this source in step with the decoder, including the answer for
            // positions past the end of the list.
            return kivo::com::makeObject<TestVideoDecoder>()->getOutputType(position, pmt);
        }
        HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
            // Asks for one buffer that holds a full picture at 4 bytes per pixel, with alignment 1
            // and no prefix. What the allocator really granted goes to `got` and is not compared.
            ALLOCATOR_PROPERTIES want{1, kTestPictureWidth * kTestPictureHeight * 4, 1, 0}, got{};
            return a->SetProperties(&want, &got);
        }
    };
    std::unique_ptr<Out> out_;
};

// A fresh graph with a picture source already in it and the source's output still unconnected. The
// filter must be in the graph before its pin can be connected there, so the constructor adds it
// before handing out the pin. Each rendering attempt takes a new instance, because a successful
// one leaves the pin connected.
struct VideoSource {
    ComPtr<IGraphBuilder> graph = makeGraph();
    ComPtr<PictureSource> source = kivo::com::makeObject<PictureSource>();
    ComPtr<IPin> pin;
    VideoSource() {
        graph->AddFilter(source.get(), L"Source");
        pin = ComPtr<IPin>(static_cast<IPin*>(source->pin(0)));
    }
};

// Walks down the fallback: first both mixer classes refuse creation, then only the newer one does,
// and last the pin itself is null, which must give false.
TEST(Renderers, OverlayMixerFallsBackAndRenderStillDecides) {
    // Neither mixer installed: the pin is rendered all the same.
    kivo::com::registerInProcessClass(CLSID_OverlayMixer2,
                                      [](IUnknown*, REFIID, void**) { return REGDB_E_CLASSNOTREG; });
    kivo::com::registerInProcessClass(CLSID_OverlayMixer,
                                      [](IUnknown*, REFIID, void**) { return REGDB_E_CLASSNOTREG; });
    VideoSource s;
    EXPECT_TRUE(renderVideoWithOverlayMixer(s.graph.get(), s.pin));
    EXPECT_FALSE(hasName(s.graph.get(), L"Overlay Mixer 2"));
    ComPtr<IPin> peer;
    // A connected peer proves that rendering happened, beyond the returned true.
    EXPECT_EQ(S_OK, s.pin->ConnectedTo(peer.getAddressOf()));

    // Only the older one: it joins under the newer one's name.
    kivo::com::unregisterInProcessClass(CLSID_OverlayMixer);
    // A second graph is needed since the first source's pin is already connected.
    VideoSource t;
    EXPECT_TRUE(renderVideoWithOverlayMixer(t.graph.get(), t.pin));
    EXPECT_TRUE(hasName(t.graph.get(), L"Overlay Mixer 2"));
    EXPECT_FALSE(renderVideoWithOverlayMixer(t.graph.get(), ComPtr<IPin>()));
}

// Three cases in a fixed order: no grabber class registered, a grabber that cannot connect, and
// one that can. The first must run before a creator is registered. All three return true, so what
// tells them apart is whether the grabber is left in the graph.
TEST(Renderers, GrabberMissingOrRefusingIsBypassed) {
    VideoSource missing;
    EXPECT_TRUE(renderThroughGrabber(missing.graph.get(), missing.pin));
    EXPECT_FALSE(hasName(missing.graph.get(), L"KivoGrabberFilterName"));

    // A grabber that takes only audio is removed again.
    kivo::com::registerInProcessClass(CLSID_KivoGrabber, [](IUnknown*, REFIID riid, void** ppv) {
        // The input takes audio only, so the picture source cannot connect to it, although the
        // output would suit a renderer. The grabber can thus be created and added, and fails only
        // at the connection.
        return makeFilter({{L"In", PINDIR_INPUT, {{MEDIATYPE_Audio, GUID_NULL}}},
                           {L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}}},
                          CLSID_KivoGrabber)
            ->QueryInterface(riid, ppv);
    });
    VideoSource refusing;
    { EXPECT_TRUE(renderThroughGrabber(refusing.graph.get(), refusing.pin)); }
    EXPECT_FALSE(hasName(refusing.graph.get(), L"KivoGrabberFilterName"));

    // One that takes the pictures stays, between the pin and the renderer.
    kivo::com::registerInProcessClass(CLSID_KivoGrabber, [](IUnknown*, REFIID riid, void** ppv) {
        // Registering under the same CLSID replaces the audio-only creator from the step above.
        return kivo::com::makeObject<kivo::dshow::PassThroughFilter>(CLSID_KivoGrabber)
            ->QueryInterface(riid, ppv);
    });
    VideoSource taking;
    EXPECT_TRUE(renderThroughGrabber(taking.graph.get(), taking.pin));
    EXPECT_TRUE(hasName(taking.graph.get(), L"KivoGrabberFilterName"));
    ComPtr<IPin> peer;
    ASSERT_EQ(S_OK, taking.pin->ConnectedTo(peer.getAddressOf()));
    // Goes from the connected pin to its owning filter, which shows that the grabber sits directly
    // behind the source and is not merely present in the graph.
    EXPECT_EQ(filterName(pinFilter(peer.get()).get()), L"KivoGrabberFilterName");
}

// Both calls fail for the same reason, and two boxes must be logged: the message is not held back
// after the first time. The log is reset first so that boxes from earlier tests do not count.
TEST(Renderers, MissingSoundRendererShowsOneBoxPerCall) {
    kivo::win::testing::resetMessageBoxes();
    kivo::com::registerInProcessClass(CLSID_DSoundRender,
                                      [](IUnknown*, REFIID, void**) { return REGDB_E_CLASSNOTREG; });
    ComPtr<IGraphBuilder> graph = makeGraph();
    auto source = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}});
    graph->AddFilter(source.get(), L"Source");
    ComPtr<IPin> pin(source->out(0));
    EXPECT_FALSE(renderAudioToDefaultDevice(graph.get(), pin));
    EXPECT_FALSE(renderAudioToDefaultDevice(graph.get(), pin));
    auto boxes = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "Error");
    EXPECT_EQ(boxes[0].request.caption, "Can't find default audio Render.");
    EXPECT_EQ(boxes[0].request.type, UINT(MB_OK));
    EXPECT_EQ(boxes[0].request.owner, nullptr);
}

// The decision rests on the CLSID alone; no name is passed.
TEST(Renderers, CyberLinkDecoderIsKnownByClsid) {
    EXPECT_TRUE(isCyberLinkVideoDecoder(CLSID_CyberLinkVideoDecoder));
    EXPECT_FALSE(isCyberLinkVideoDecoder(CLSID_TestVideoDecoder));
}

TEST(Deinterlace, StoredChoiceAndRequestedKind) {
    kivo::test::FakeKivoProp prop;
    // A stored value of 1 to 3 wins over the request, as in {1, 3, 1}. Stored 0 leaves the choice
    // to the request, where 1 to 3 pass and others become 3, as in {0, 4, 3}. Other stored values
    // give 3 whatever is requested, as in {7, 1, 3} and {-1, 1, 3}.
    struct Case {
        int stored, requested, expected;
    } cases[] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 4, 3}, {0, 0, 3}, {1, 3, 1},
                 {2, 1, 2}, {3, 1, 3}, {7, 1, 3}, {7, 2, 3}, {-1, 1, 3}};
    for (const Case& c : cases) {
        prop.params[KIVOPARAM_DEINTERLACE] = c.stored;
        EXPECT_EQ(getDeinterlaceType(&prop, c.requested), c.expected) << c.stored << "/" << c.requested;
    }
}

// The second deinterlacer with its control interface, recording the call.
struct SecondDeinterlacer final : BaseFilter, IDeinterlaceSecondControl {
    SecondDeinterlacer() : BaseFilter(CLSID_DeinterlaceSecond) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return 0; }
    BasePin* pin(int) override { return nullptr; }
    STDMETHODIMP control1(int*) override { return E_NOTIMPL; }
    STDMETHODIMP control2(int*) override { return E_NOTIMPL; }
    STDMETHODIMP control3(int) override { return E_NOTIMPL; }
    // The only control method that succeeds, and it keeps its argument so that the test can check
    // both the value and the number of calls.
    STDMETHODIMP control4(int v) override {
        calls.push_back(v);
        return S_OK;
    }
    // Static because the filter is made inside a registered creator and the test holds no pointer
    // to it. It outlives the filters, so a test clears it before the call it wants to observe.
    static inline std::vector<int> calls;

  protected:
    // Adds the control interface to what the base filter answers. The returned pointer carries its
    // own reference, hence the AddRef; other interface ids go on to the base class.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == kivo::com::uuidOf<IDeinterlaceSecondControl>()) {
            *ppv = static_cast<IDeinterlaceSecondControl*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }
};

// Kinds 1 and 2 each add a filter under its own name. Kind 3 succeeds without adding anything,
// while 0 and 4 fail, also without touching the graph.
TEST(Deinterlace, AddsTheFilterOfTheKind) {
    kivo::com::registerInProcessClass(CLSID_DeinterlaceFirst, [](IUnknown*, REFIID riid, void** ppv) {
        return makeFilter({}, CLSID_DeinterlaceFirst)->QueryInterface(riid, ppv);
    });
    kivo::com::registerInProcessClass(CLSID_DeinterlaceSecond, [](IUnknown*, REFIID riid, void** ppv) {
        return kivo::com::makeObject<SecondDeinterlacer>()->QueryInterface(riid, ppv);
    });
    ComPtr<IGraphBuilder> graph = makeGraph();
    ComPtr<IBaseFilter> f;
    EXPECT_TRUE(addDeinterlaceFilter(graph.get(), 1, f));
    EXPECT_TRUE(f && hasName(graph.get(), L"KivoDeInterlace"));
    SecondDeinterlacer::calls.clear();
    EXPECT_TRUE(addDeinterlaceFilter(graph.get(), 2, f));
    EXPECT_TRUE(hasName(graph.get(), L"DeInterlace"));
    // Exactly one control call with the value 0 is expected; a second call or another value fails
    // the comparison.
    EXPECT_EQ(SecondDeinterlacer::calls, std::vector<int>{0});
    size_t before = filterNames(graph.get()).size();
    EXPECT_TRUE(addDeinterlaceFilter(graph.get(), 3, f));
    EXPECT_FALSE(addDeinterlaceFilter(graph.get(), 4, f));
    EXPECT_FALSE(addDeinterlaceFilter(graph.get(), 0, f));
    // The unchanged count covers the three calls above together, so success for kind 3 cannot hide
    // an added filter.
    EXPECT_EQ(filterNames(graph.get()).size(), before);
    kivo::com::unregisterInProcessClass(CLSID_DeinterlaceFirst);
    // With its class gone, kind 1 fails although an earlier filter of that kind is still in the
    // graph: a new one is created for each call.
    EXPECT_FALSE(addDeinterlaceFilter(graph.get(), 1, f));
}

TEST(TimeShiftKinds, EachKindCreatesItsFilterAndTheUnregisteredOnesFail) {
    registerTimeShiftDoubles();
    // Each kind is created through both forms, the smart pointer and the raw one, and identified
    // by the CLSID that the filter itself reports.
    struct Case {
        int kind;
        const CLSID* clsid;
    } known[] = {{3, &CLSID_KivoDelayFilter3}, {5, &CLSID_KivoDelayFilter5}, {10, &CLSID_KivoPushSource},
                 {15, &CLSID_KivoPushSink},    {20, &CLSID_KivoPullSource},  {25, &CLSID_KivoPullSink}};
    for (const Case& c : known) {
        ComPtr<IBaseFilter> f;
        ASSERT_TRUE(createTimeShiftFilter(f, c.kind)) << c.kind;
        CLSID clsid{};
        f->GetClassID(&clsid);
        EXPECT_EQ(clsid, *c.clsid);
        IBaseFilter* raw = nullptr;
        ASSERT_TRUE(createTimeShiftFilterRaw(reinterpret_cast<void**>(&raw), c.kind));
        raw->GetClassID(&clsid);
        EXPECT_EQ(clsid, *c.clsid);
        // The raw form hands its reference to the caller, who has to release it.
        raw->Release();
    }
    // Kinds 1 and 30 have no filter; kinds outside the table create nothing.
    for (int kind : {1, 30, 0, 2, 4, 31, -3}) {
        ComPtr<IBaseFilter> f;
        EXPECT_FALSE(createTimeShiftFilter(f, kind)) << kind;
        // Starts from a non-null value so that the check below proves that the function clears the
        // pointer on failure; a null start would pass either way.
        void* raw = reinterpret_cast<void*>(1);
        EXPECT_FALSE(createTimeShiftFilterRaw(&raw, kind)) << kind;
        EXPECT_EQ(raw, nullptr);
    }
    // Kind 30 is tried by the smart-pointer form only.
    std::atomic<int> tried{0};
    // The creator counts attempts through a reference to a local, so it must be unregistered
    // before this test returns. The counter separates "not tried" from "tried and failed".
    kivo::com::registerInProcessClass(CLSID_KivoUnnamedKind30, [&tried](IUnknown*, REFIID riid, void** ppv) {
        ++tried;
        return makeFilter({})->QueryInterface(riid, ppv);
    });
    void* raw = nullptr;
    EXPECT_FALSE(createTimeShiftFilterRaw(&raw, 30));
    EXPECT_EQ(tried.load(), 0);
    ComPtr<IBaseFilter> f;
    EXPECT_TRUE(createTimeShiftFilter(f, 30));
    EXPECT_EQ(tried.load(), 1);
    kivo::com::unregisterInProcessClass(CLSID_KivoUnnamedKind30);
}

// Saves two connected filters, then has an independent reader open the file and look for their
// names.
TEST(GraphFile, WritesACompoundFileWithTheGraphStream) {
    ComPtr<IGraphBuilder> graph = makeGraph();
    auto a = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Video, SUBTYPE_ToolA}}}});
    auto b = makeFilter({{L"In", PINDIR_INPUT, {{MEDIATYPE_Video, SUBTYPE_ToolA}}}});
    graph->AddFilter(a.get(), L"Alpha");
    graph->AddFilter(b.get(), L"Beta");
    ASSERT_EQ(S_OK, graph->ConnectDirect(a->out(0), b->in(0), nullptr));
    std::string dir = kivo::test::freshDir("grf");
    std::string file = dir + "/graph.grf";
    // The 5000 filler bytes make the replacement visible: if old content were kept, the file would
    // not open as a compound file with just the expected stream.
    kivo::test::writeFile(file, std::string(5000, 'x'));  // an existing file is replaced
    ASSERT_EQ(S_OK, saveGraphFile(graph.get(), file.c_str()));
    std::string out;
    // Python's olefile package does the reading, so the test needs it for /usr/bin/python3. The
    // script prints the directory listing and then whether both filter names occur in the stream
    // read as UTF-16.
    ASSERT_EQ(0, kivo::test::runCommand(
                     "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                     "print(o.listdir()); d=o.openstream('ActiveMovieGraph').read().decode('utf-16-le'); "
                     "print('Alpha' in d and 'Beta' in d)\" '" +
                         file + "'",
                     &out));
    // The closing brackets are part of the match, so the stream must be the only entry in the
    // file.
    EXPECT_NE(out.find("[['ActiveMovieGraph']]"), std::string::npos) << out;
    EXPECT_NE(out.find("True"), std::string::npos) << out;
    // The folders on the way are not created by saving; a missing one makes the call fail.
    EXPECT_NE(saveGraphFile(graph.get(), (dir + "/no/such/folder/x.grf").c_str()), S_OK);
}

}  // namespace
}  // namespace dstools_test
