// Live graphs through the push sink and the push source: pause, rewind, jump to live, clock rate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ClockRefInterfaces.h"
#include "ICAsyncIoPush.h"
#include "RingTestSupport.h"
#include "TimeShiftInterfaces.h"
#include "TimeShiftTestSupport.h"
#include "kivotest/TestEnv.h"

using tstest::ComPtr;

namespace {

// Divides the file size to give the feed its rate, so that the writer's progress can be compared
// with presentation times in seconds.
constexpr double kStreamSeconds = 8.0;

// Fetches the push filters' ring, which lives in a different library from the pull filters' one.
// Loading it again yields the instance already in the process, so a ring opened here is the one
// the filters use.
ringio::ICAsyncIo* pushBuffer() {
    void* lib = dlopen((kivo::test::binDir() + "/libringio.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fn = reinterpret_cast<ringio::TdGetISyncIoFn>(dlsym(lib, "Td_get_ISyncIo"));
    return fn ? fn() : nullptr;
}

// Bytes captured after the last flush, located in the file: the PTS there.
double ptsAfterLastFlush(tstest::Capture& c, const std::vector<uint8_t>& file, const std::string& path) {
    // Held for the whole function so that the flush index and the bytes belong together while
    // samples keep arriving.
    std::lock_guard<std::mutex> g(c.lock);
    // A result of -1 means there is nothing to judge yet: no flush, too few bytes after it, or no
    // match in the file. Callers poll until the result is 0 or more, and only then compare the
    // time.
    if (c.flushAt.empty()) return -1;
    size_t at = c.flushAt.back();
    // With a flush at index 500000, at least 504096 bytes must have been captured.
    if (c.bytes.size() < at + 4096) return -1;
    int64_t offset = tstest::findIn(file, c.bytes.data() + at, 4096);
    return offset < 0 ? -1 : tstest::ptsAt(path, offset);
}

// The writer and reader graphs exist as soon as the struct does; the filters stay empty until a
// test creates them. Members are destroyed in reverse order, so the test's filter references are
// released before the graphs.
struct PushPair {
    ComPtr<IGraphBuilder> writer = tstest::newGraph();
    ComPtr<IGraphBuilder> reader = tstest::newGraph();
    ComPtr<IBaseFilter> sink, source;
    ComPtr<tstest::StreamSource> feed;
    ComPtr<tstest::CaptureSink> capture;
};

TEST(PushTimeShift, LiveStreamPausesRewindsAndJumpsToLive) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagdrainpush");
    tstest::loadAndRegister("lagfeedpush");
    tstest::loadAndRegister("clockref");
    const std::string path = ringtest::testStream("cbr");
    const std::vector<uint8_t> file = ringtest::readBytes(path);

    ringio::ICAsyncIo* buffer = pushBuffer();
    ASSERT_NE(nullptr, buffer);
    // Opened before either graph runs; the sink writes to this ring and the source reads from it,
    // with no pin connection between the two graphs.
    buffer->open((kivo::test::freshDir("ring") + "/pause.dat").c_str(), 40);
    ASSERT_TRUE(buffer->isOpened());

    PushPair p;
    p.sink = tstest::createFilter(CLSID_KivoPushSink);
    p.source = tstest::createFilter(CLSID_KivoPushSource);
    ASSERT_TRUE(p.sink && p.source);
    p.feed = kivo::com::makeObject<tstest::StreamSource>(file, file.size() / kStreamSeconds);
    p.capture = kivo::com::makeObject<tstest::CaptureSink>();
    ASSERT_EQ(S_OK, p.writer->AddFilter(p.feed.get(), L"feed"));
    ASSERT_EQ(S_OK, p.writer->AddFilter(p.sink.get(), L"sink"));
    ASSERT_EQ(S_OK, tstest::connect(p.writer.get(), p.feed.get(), p.sink.get()));
    ASSERT_EQ(S_OK, p.reader->AddFilter(p.source.get(), L"source"));
    ASSERT_EQ(S_OK, p.reader->AddFilter(p.capture.get(), L"capture"));
    ASSERT_EQ(S_OK, tstest::connect(p.reader.get(), p.source.get(), p.capture.get()));

    // The reader graph runs on the rate-controllable clock.
    ComPtr<IReferenceClock> clock;
    // Created directly because it is a clock and not a filter that goes into the graph.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KivoRefClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     &clock));
    ComPtr<IMediaFilter> mf;
    p.reader->QueryInterface(IID_IMediaFilter, &mf);
    // Only the reader graph gets this clock. Changing its rate slows the playback and leaves the
    // writer's pace alone.
    ASSERT_EQ(S_OK, mf->SetSyncSource(clock.get()));

    ComPtr<IKivoPushSrc> control;
    ASSERT_EQ(S_OK, p.source->QueryInterface(IID_IKivoPushSrc, &control));

    tstest::run(p.writer.get());
    tstest::run(p.reader.get());
    // About two seconds of stream, enough for the rewind to 1 s further down to find its data in
    // the ring.
    ASSERT_TRUE(tstest::waitFor([&] { return p.capture->capture.size() > file.size() / 4; }, 15000));
    {
        // Unbroken from the stream's start, the first sample at time 0.
        std::lock_guard<std::mutex> g(p.capture->capture.lock);
        ASSERT_EQ(0, memcmp(file.data(), p.capture->capture.bytes.data(), p.capture->capture.bytes.size()));
        EXPECT_EQ(0, p.capture->capture.times.front());
    }

    // Pause, wait, resume: nothing is lost while the writer goes on.
    ASSERT_EQ(S_OK, control->pauseGraph(1));
    ComPtr<IMediaControl> mc;
    p.reader->QueryInterface(IID_IMediaControl, &mc);
    OAFILTERSTATE fs = 0;
    // Waits up to a second for the pause to complete, as state changes in a graph may finish after
    // the call that started them.
    mc->GetState(1000, &fs);
    EXPECT_EQ(State_Paused, fs);
    // Read once the graph reports the pause, so the four blocks waited for below, 262144 bytes,
    // have to arrive after the restart.
    size_t beforePause = p.capture->capture.size();
    Sleep(700);
    tstest::run(p.reader.get());
    ASSERT_TRUE(tstest::waitFor([&] { return p.capture->capture.size() > beforePause + 4 * 65536; }, 10000));
    {
        std::lock_guard<std::mutex> g(p.capture->capture.lock);
        // Pausing and resuming must not flush. The rewind below also depends on it, as it expects
        // the count to be exactly 1.
        EXPECT_TRUE(p.capture->capture.flushAt.empty());
        EXPECT_EQ(0, memcmp(file.data(), p.capture->capture.bytes.data(), p.capture->capture.bytes.size()));
    }

    // At the live edge the clock slows to 90 %.
    int rate = 0;
    // A second interface on the same clock object, used to read the rate that the source sets.
    ComPtr<IKivoRefClock> rated;
    ASSERT_EQ(S_OK, clock->QueryInterface(IID_IKivoRefClock, &rated));
    // Caught up after the pause (the reader is far faster than the stream).
    ASSERT_TRUE(tstest::waitFor([&] { return buffer->isAtLiveEdge(); }, 30000));
    // At 90 % the clock advances 9 s in 10 real seconds, so playback drops back from the writer by
    // about a second in that time.
    EXPECT_EQ(S_OK, control->keepBehindLiveEdge(2000));
    rated->getRate(&rate);
    EXPECT_EQ(90, rate);

    // Rewind to 1 s: after the flush the stream goes on from there; from now on the consumer is
    // slower than the writer, so the reader stays behind the edge.
    p.capture->capture.delayMs = 200;
    // Reference times count 100 ns units, so this is one second.
    const REFERENCE_TIME oneSecond = 10000000;
    ASSERT_EQ(S_OK, control->seekToTime(&oneSecond));
    // The flush may come before any new data, so this wait and the next are separate: first the
    // flush, then enough bytes after it to find the place in the file.
    ASSERT_TRUE(tstest::waitFor([&] { return p.capture->capture.flushes() == 1; }, 5000));
    ASSERT_TRUE(
        tstest::waitFor([&] { return ptsAfterLastFlush(p.capture->capture, file, path) >= 0; }, 5000));
    // The tolerance leaves room for a seek that lands on a block of the ring and not on the exact
    // time.
    EXPECT_NEAR(1.0, ptsAfterLastFlush(p.capture->capture, file, path), 0.6);

    // Behind the edge again: back to 100 %.
    ASSERT_FALSE(buffer->isAtLiveEdge());
    EXPECT_EQ(S_OK, control->keepBehindLiveEdge(2000));
    rated->getRate(&rate);
    EXPECT_EQ(100, rate);

    // Jump to live: the next sample after the flush is close to what the writer has pushed.
    ASSERT_EQ(S_OK, control->jumpToLive(1));
    // Taken right after the jump as the yardstick for the live position. The writer keeps going
    // while the flush and the data are awaited, which is why the tolerance below is a full second.
    double pushed = p.feed->out().pushedSeconds();
    // The rewind made the first flush, so the second one belongs to the jump.
    ASSERT_TRUE(tstest::waitFor([&] { return p.capture->capture.flushes() >= 2; }, 5000));
    ASSERT_TRUE(
        tstest::waitFor([&] { return ptsAfterLastFlush(p.capture->capture, file, path) >= 0; }, 5000));
    EXPECT_NEAR(pushed, ptsAfterLastFlush(p.capture->capture, file, path), 1.0);

    // The reader's place went to the graph as event 2468 while it played.
    bool percentSeen = false;
    for (auto& [code, p1] : tstest::takeEvents(p.reader.get()))
        if (code == NOTIFY_TIME_SHIFT_STATUS && p1 >= 0 && p1 <= 100) percentSeen = true;
    EXPECT_TRUE(percentSeen);
    // The reader stops first, then the writer, and the buffer is closed only when neither graph
    // runs any more.
    tstest::stop(p.reader.get());
    tstest::stop(p.writer.get());
    // Stop reports the reader's place as 0 (with a settings object); the sink always does.
    bool zero = false;
    // These are the writer graph's events, so the zero found here was reported on the sink's side
    // and not by the source.
    for (auto& [code, p1] : tstest::takeEvents(p.writer.get()))
        if (code == NOTIFY_TIME_SHIFT_STATUS && p1 == 0) zero = true;
    EXPECT_TRUE(zero);
    buffer->close();
}

// On the virtual clock, with no writer running: the reader waits at the live edge, and a seek there
// brings the flush and the sought block at once, without a new block or any time passing.
TEST(PushTimeShift, SeekAtTheLiveEdgeIsTakenOverWithoutWaitingForTheNextBlock) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpush");
    ringio::ICAsyncIo* buffer = pushBuffer();
    ASSERT_NE(nullptr, buffer);
    // Installed before the ring is opened and written, so that the blocks' times come from the
    // virtual clock too.
    kivo::win::testing::installVirtualClock();
    buffer->open((kivo::test::freshDir("ring") + "/edge.dat").c_str(), 40);
    ASSERT_TRUE(buffer->isOpened());
    constexpr int kBlocks = 20, BS = 65536;
    std::vector<uint8_t> block(BS);
    for (int i = 0; i < kBlocks; ++i) {
        // Each block is filled with its own index, so a single captured byte tells which block it
        // came from.
        std::fill(block.begin(), block.end(), static_cast<uint8_t>(i));
        int32_t n = 0;
        ASSERT_EQ(0, buffer->write(BS, block.data(), &n));
        // One block per 100 ms: block i is written at i * 100 ms after the start, and the twenty
        // blocks span two seconds.
        kivo::win::testing::advanceVirtualClock(100);
    }
    {
        // The scope releases the graph and its filters before the ring is closed and the virtual
        // clock removed.
        ComPtr<IGraphBuilder> reader = tstest::newGraph();
        ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPushSource);
        auto capture = kivo::com::makeObject<tstest::CaptureSink>();
        ASSERT_TRUE(source);
        ASSERT_EQ(S_OK, reader->AddFilter(source.get(), L"source"));
        ASSERT_EQ(S_OK, reader->AddFilter(capture.get(), L"capture"));
        ASSERT_EQ(S_OK, tstest::connect(reader.get(), source.get(), capture.get()));
        ComPtr<IKivoPushSrc> control;
        ASSERT_EQ(S_OK, source->QueryInterface(IID_IKivoPushSrc, &control));
        tstest::Capture& c = capture->capture;
        tstest::run(reader.get());
        // Everything but the blocks next to the writer, then the read at the edge waits.
        ASSERT_TRUE(tstest::waitFor([&] { return c.size() >= (kBlocks - 2) * size_t(BS); }, 60000));
        // Returns once a thread is waiting on the virtual clock. Without this the seek could reach
        // a reader that is still busy, and the wait at the edge would go untested.
        ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
        // Stable from here on: the reader is waiting and nothing writes to the ring.
        const size_t before = c.size();
        const DWORD tick = GetTickCount();
        // 450 ms in 100 ns units. Block 4 was written at 400 ms and block 5 at 500 ms, so the time
        // falls within block 4.
        const REFERENCE_TIME t = 450 * 10000;  // block 4
        ASSERT_EQ(S_OK, control->seekToTime(&t));
        // Nothing advances the clock or writes a block in the meantime, so only the seek can end
        // the reader's wait.
        ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() == 1 && c.size() >= before + BS; }, 60000));
        {
            std::lock_guard<std::mutex> g(c.lock);
            // The flush falls exactly where the capture stood, so no further block slipped through
            // between the snapshot and the flush.
            EXPECT_EQ(before, c.flushAt.front());
            EXPECT_EQ(4, c.bytes[before]);
            // First and last byte both carry the index 4: the block arrives whole and from its
            // start.
            EXPECT_EQ(4, c.bytes[before + BS - 1]);
        }
        // The tick count follows the virtual clock, so equal values show that the seek was served
        // without time moving on.
        EXPECT_EQ(tick, GetTickCount());
        tstest::stop(reader.get());
    }
    buffer->close();
    // Comes last, when no filter or ring is left that could still wait on the virtual clock.
    kivo::win::testing::removeVirtualClock();
}

TEST(PushTimeShift, SeekWithNothingOpenIsRefusedAndRangeStaysUntouched) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpush");
    ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPushSource);
    ComPtr<IKivoPushSrc> control;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IKivoPushSrc, &control));
    const REFERENCE_TIME t = 10000000;
    // S_FALSE is a success code, so a caller that tests only for failure would miss the refusal.
    EXPECT_EQ(S_FALSE, control->seekToTime(&t));
    REFERENCE_TIME first = 0x123456, last = 0x123456;
    // S_OK does not mean that a range was delivered. A caller can tell only by setting both values
    // beforehand and looking for a change.
    EXPECT_EQ(S_OK, control->getTimeRange(&first, &last));
    EXPECT_EQ(0x123456, first);
    EXPECT_EQ(0x123456, last);
}

// The source in the other graph announces what the sink took when that is a whole transport stream; a
// program stream otherwise, and again once the sink is gone.
TEST(PushTimeShift, SourceAnnouncesTheTransportStreamTheSinkTook) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagdrainpush");
    tstest::loadAndRegister("lagfeedpush");
    // Reads the first media type that the source's output pin offers. When any step fails it
    // returns GUID_NULL, which matches neither of the expected subtypes, so the comparison fails
    // as well.
    auto announced = [](IBaseFilter* source) {
        ComPtr<IPin> out;
        EXPECT_EQ(S_OK, source->FindPin(L"Output", &out));
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* mt = nullptr;
        GUID subtype = GUID_NULL;
        if (out && SUCCEEDED(out->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
            // Copied out first, because DeleteMediaType frees the structure it sits in.
            subtype = mt->subtype;
            DeleteMediaType(mt);
        }
        return subtype;
    };
    for (const GUID& taken : {MEDIASUBTYPE_MPEG2_TRANSPORT, MEDIASUBTYPE_MPEG2_PROGRAM}) {
        // Each pass gets new graphs and filters, so the type taken in the first pass cannot come
        // from an old connection in the second.
        PushPair p;
        p.sink = tstest::createFilter(CLSID_KivoPushSink);
        p.source = tstest::createFilter(CLSID_KivoPushSource);
        ASSERT_TRUE(p.sink && p.source);
        // Sixteen transport packets' worth of sync bytes, 3008 in all. The graphs are never run,
        // so what counts is the subtype the feed offers.
        p.feed =
            kivo::com::makeObject<tstest::StreamSource>(std::vector<uint8_t>(188 * 16, 0x47), 1e6, taken);
        ASSERT_EQ(S_OK, p.writer->AddFilter(p.feed.get(), L"feed"));
        ASSERT_EQ(S_OK, p.writer->AddFilter(p.sink.get(), L"sink"));
        ASSERT_EQ(S_OK, tstest::connect(p.writer.get(), p.feed.get(), p.sink.get()));
        ASSERT_EQ(S_OK, p.reader->AddFilter(p.source.get(), L"source"));
        // The source is not connected yet; it knows the type only through what the sink's
        // connection left in shared state.
        EXPECT_EQ(taken, announced(p.source.get()));

        p.capture = kivo::com::makeObject<tstest::CaptureSink>();
        ASSERT_EQ(S_OK, p.reader->AddFilter(p.capture.get(), L"capture"));
        ASSERT_EQ(S_OK, tstest::connect(p.reader.get(), p.source.get(), p.capture.get()));
        AM_MEDIA_TYPE mt{};
        // Checks that the announced type is also the one the connection settled on. The call fills
        // in a copy whose format block the caller has to free.
        ASSERT_EQ(S_OK, p.capture->pin(0)->ConnectionMediaType(&mt));
        EXPECT_EQ(taken, mt.subtype);
        FreeMediaType(mt);

        // Removing the filter from the graph breaks its connection. The sink object itself lives
        // on in p.sink, so the source's answer changes with the disconnection and not with the
        // object's end.
        ASSERT_EQ(S_OK, p.writer->RemoveFilter(p.sink.get()));
        EXPECT_EQ(MEDIASUBTYPE_MPEG2_PROGRAM, announced(p.source.get()));
    }
}

TEST(PushTimeShift, OneFilterWithBothEndsRewindsAndJumpsToLive) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfilter5");
    const std::string path = ringtest::testStream("cbr");
    const std::vector<uint8_t> file = ringtest::readBytes(path);
    ringio::ICAsyncIo* buffer = pushBuffer();
    buffer->open((kivo::test::freshDir("ring") + "/pause.dat").c_str(), 40);
    ASSERT_TRUE(buffer->isOpened());

    // One graph holds both ends, so there is one control interface and a single run and stop for
    // writer and reader.
    ComPtr<IGraphBuilder> graph = tstest::newGraph();
    ComPtr<IBaseFilter> delay = tstest::createFilter(CLSID_KivoDelayFilter5);
    ASSERT_TRUE(delay);
    auto feed = kivo::com::makeObject<tstest::StreamSource>(file, file.size() / kStreamSeconds);
    auto capture = kivo::com::makeObject<tstest::CaptureSink>();
    graph->AddFilter(feed.get(), L"feed");
    graph->AddFilter(delay.get(), L"delay");
    graph->AddFilter(capture.get(), L"capture");
    ASSERT_EQ(S_OK, tstest::connect(graph.get(), feed.get(), delay.get()));
    ASSERT_EQ(S_OK, tstest::connect(graph.get(), delay.get(), capture.get()));
    ComPtr<IKivo> control;
    ASSERT_EQ(S_OK, delay->QueryInterface(IID_IKivo, &control));

    tstest::run(graph.get());
    tstest::Capture& c = capture->capture;
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > file.size() / 4; }, 15000));
    {
        std::lock_guard<std::mutex> g(c.lock);
        ASSERT_EQ(0, memcmp(file.data(), c.bytes.data(), c.bytes.size()));
    }
    // Slows the consumer below the writer's pace, so the reader is still behind the edge when that
    // is checked after the rewind.
    c.delayMs = 200;
    const REFERENCE_TIME oneSecond = 10000000;
    ASSERT_EQ(S_OK, control->seekToTime(&oneSecond));
    // Exactly one flush, as nothing before the rewind has caused any.
    ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() == 1; }, 5000));
    ASSERT_TRUE(tstest::waitFor([&] { return ptsAfterLastFlush(c, file, path) >= 0; }, 5000));
    EXPECT_NEAR(1.0, ptsAfterLastFlush(c, file, path), 0.6);

    // Behind the edge the live-edge wait does nothing; jumping to live seeks to the newest time.
    ASSERT_FALSE(buffer->isAtLiveEdge());
    EXPECT_EQ(S_OK, control->waitWhileAtLiveEdge(2000));
    ASSERT_EQ(S_OK, control->jumpToLive(1));
    // The feed's own count of seconds pushed, read right after the jump; the place reached must be
    // within a second of it.
    double pushed = feed->out().pushedSeconds();
    ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() >= 2; }, 5000));
    ASSERT_TRUE(tstest::waitFor([&] { return ptsAfterLastFlush(c, file, path) >= 0; }, 5000));
    EXPECT_NEAR(pushed, ptsAfterLastFlush(c, file, path), 1.0);

    tstest::stop(graph.get());
    buffer->close();
}

// What the time-shift input pins take: an MPEG stream of the four kinds, nothing else.
TEST(TimeShiftInputPin, AcceptsOnlyMpegStreams) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // One media type to offer, with the answer QueryAccept should give: S_OK to take it, S_FALSE
    // to refuse it.
    struct Offer {
        GUID major, sub;
        HRESULT expected;
    };
    // The refused entries change one half of an accepted pair each: a valid subtype under the
    // wrong major type, then the stream major type with an elementary video subtype. A pin that
    // checked only one of the two would fail. An unspecified subtype is accepted.
    const Offer offers[] = {
        {MEDIATYPE_Stream, GUID_NULL, S_OK},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System, S_OK},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, S_OK},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, S_OK},
        {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_PROGRAM, S_FALSE},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_VIDEO, S_FALSE},
    };
    // The classes must be registered before they can be created by CLSID below.
    for (const char* module : {"lagdrainpush", "lagfilter5", "lagfilter3", "lagdrainpull"}) {
        tstest::loadAndRegister(module);
    }
    for (const CLSID& clsid :
         {CLSID_KivoPushSink, CLSID_KivoDelayFilter5, CLSID_KivoDelayFilter3, CLSID_KivoPullSink}) {
        ComPtr<IBaseFilter> f = tstest::createFilter(clsid);
        ASSERT_TRUE(f);
        ComPtr<IPin> in;
        // The filter is in no graph; the pin is found by its identifier and asked directly,
        // without a connection attempt.
        ASSERT_EQ(S_OK, f->FindPin(L"Input", &in));
        for (const Offer& o : offers) {
            CMediaType mt;
            mt.majortype = o.major;
            mt.subtype = o.sub;
            EXPECT_EQ(o.expected, in->QueryAccept(&mt));
        }
    }
}

}  // namespace
