// Live graphs through the pull sink and the pull source; the pull reader's contract and its file source.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ICAsyncIo.h"
#include "RingTestSupport.h"
#include "TimeShiftInterfaces.h"
#include "TimeShiftTestSupport.h"
#include "kivotest/TestEnv.h"

using tstest::ComPtr;

namespace {

// The tests divide a file's size by this to get the feed's rate, so a whole file takes about eight
// seconds to go through and a quarter of it stands for roughly two seconds of stream.
constexpr double kStreamSeconds = 8.0;

// Loading a library that is already in the process gives the same instance again, so the pointer
// returned here is the buffer the filters work on. The tests rely on that: they open, inspect and
// close the ring through it while the filters read and write.
ringio2::ICAsyncIo* pullBuffer() {
    void* lib = dlopen((kivo::test::binDir() + "/libringio2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fn = reinterpret_cast<ringio2::TdGetISyncIoFn>(dlsym(lib, "Td_get_ISyncIo"));
    return fn ? fn() : nullptr;
}

// Asks each output pin for IAsyncReader and returns an empty pointer when none offers it.
ComPtr<IAsyncReader> readerOf(IBaseFilter* filter) {
    ComPtr<IAsyncReader> reader;
    for (auto& pin : kivo::dshow::filterPins(filter))
        if (kivo::dshow::pinDirection(pin.get()) == PINDIR_OUTPUT)
            pin->QueryInterface(IID_IAsyncReader, &reader);
    return reader;
}

TEST(PullTimeShift, LiveStreamPausesResumesAndRewinds) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagdrainpull");
    tstest::loadAndRegister("lagfeedpull");
    const std::string path = ringtest::testStream("cbr");
    const std::vector<uint8_t> file = ringtest::readBytes(path);
    ringio2::ICAsyncIo* buffer = pullBuffer();
    ASSERT_NE(nullptr, buffer);
    // The test opens the ring itself, before either graph runs. This buffer is the one link
    // between the two graphs, as no pin of one is connected to the other.
    buffer->open((kivo::test::freshDir("ring") + "/pause.dat").c_str(), 40);
    ASSERT_TRUE(buffer->isOpened());

    // Two graphs, so that the reader can be paused while the writer goes on filling the ring.
    ComPtr<IGraphBuilder> writer = tstest::newGraph(), reader = tstest::newGraph();
    ComPtr<IBaseFilter> sink = tstest::createFilter(CLSID_KivoPullSink);
    ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPullSource);
    ASSERT_TRUE(sink && source);
    auto feed = kivo::com::makeObject<tstest::StreamSource>(file, file.size() / kStreamSeconds);
    auto capture = kivo::com::makeObject<tstest::PullCapture>();
    writer->AddFilter(feed.get(), L"feed");
    writer->AddFilter(sink.get(), L"sink");
    ASSERT_EQ(S_OK, tstest::connect(writer.get(), feed.get(), sink.get()));
    reader->AddFilter(source.get(), L"source");
    reader->AddFilter(capture.get(), L"capture");
    ASSERT_EQ(S_OK, tstest::connect(reader.get(), source.get(), capture.get()));

    ComPtr<IKivoPullSrc> control;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IKivoPullSrc, &control));
    tstest::run(writer.get());
    tstest::run(reader.get());
    tstest::Capture& c = capture->capture;
    // A quarter of the file is about two seconds of stream, so the time sought further down, 1 s,
    // is already in the ring.
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > file.size() / 4; }, 15000));

    // Pause, wait, resume: the stream goes on unbroken from its start.
    ASSERT_EQ(S_OK, control->pauseGraph(1));
    FILTER_STATE st{};
    // VFW_S_CANT_CUE is a success code: the filter is paused but promises no data while it is, so
    // the graph need not wait for a first sample. A plain SUCCEEDED test would not tell it from
    // S_OK.
    EXPECT_EQ(VFW_S_CANT_CUE, source->GetState(0, &st));
    EXPECT_EQ(State_Paused, st);
    Sleep(500);
    tstest::run(reader.get());
    // Taken after the restart, so the four blocks waited for, 262144 bytes, must come from the
    // resumed stream.
    size_t resumedAt = c.size();
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > resumedAt + 4 * 65536; }, 10000));
    {
        // The bytes are read directly here while the streaming thread may still be appending,
        // hence the lock. Comparing from the first byte also covers the seam of the pause: a block
        // lost or sent twice there would shift all that follows.
        std::lock_guard<std::mutex> g(c.lock);
        ASSERT_EQ(0, memcmp(file.data(), c.bytes.data(), c.bytes.size()));
    }

    // Rewind to 1 s: the splitter's next read (a discontinuity) comes from the sought block.
    const REFERENCE_TIME oneSecond = 10000000;
    ASSERT_EQ(S_OK, control->seekToTime(&oneSecond));
    // Counted before the splitter is told to move; counted afterwards, the flush might already be
    // included and the wait below would run out.
    size_t flushes = c.flushes();
    // The position passed is just the amount captured so far, not the byte offset of 1 s. Where
    // the data comes from was settled by seekToTime; this call makes the splitter start a new
    // read.
    capture->in().seekTo(static_cast<LONGLONG>(c.size()));
    ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() > flushes; }, 5000));
    // flushAt.back() is the index in the captured bytes at which the latest flush fell. The search
    // below needs 4096 bytes from there on.
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > c.flushAt.back() + 4096; }, 5000));
    int64_t offset = -1;
    {
        std::lock_guard<std::mutex> g(c.lock);
        offset = tstest::findIn(file, c.bytes.data() + c.flushAt.back(), 4096);
    }
    ASSERT_GE(offset, 0);
    EXPECT_EQ(0, offset % 65536);  // a whole block of the ring
    // The seek lands on the start of a block and not on the exact time, so anything from 0.4 s to
    // 1.6 s is accepted.
    EXPECT_NEAR(1.0, tstest::ptsAt(path, offset), 0.6);

    // Reads follow in order after the seek (one block after another).
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > c.flushAt.back() + 3 * 65536; }, 5000));
    {
        std::lock_guard<std::mutex> g(c.lock);
        EXPECT_EQ(0, memcmp(file.data() + offset, c.bytes.data() + c.flushAt.back(), 3 * 65536));
    }

    // Back to live: the splitter's read after the graph's seek lands at the newest readable time,
    // not where the rewind went.
    flushes = c.flushes();
    // The range is read before the jump because the writer keeps moving the newest time on.
    REFERENCE_TIME first = 0, newest = 0;
    ASSERT_EQ(S_OK, control->getTimeRange(&first, &newest));
    ASSERT_GT(newest, 2 * oneSecond);  // apart from where the rewind went
    // No seekTo on the capture's pin this time: the flush has to follow from this call alone.
    ASSERT_EQ(S_OK, control->jumpToLive(1));
    ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() > flushes; }, 5000));
    // Reference times count 100 ns units, so a newest time of 25000000 becomes 2.5 s.
    const double live = static_cast<double>(newest) / oneSecond;
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > c.flushAt.back() + 4096; }, 5000));
    {
        std::lock_guard<std::mutex> g(c.lock);
        offset = tstest::findIn(file, c.bytes.data() + c.flushAt.back(), 4096);
    }
    ASSERT_GE(offset, 0);
    EXPECT_NEAR(live, tstest::ptsAt(path, offset), 0.6);

    // Both graphs are stopped before the buffer is closed, so that no streaming thread is still
    // using the ring.
    tstest::stop(reader.get());
    tstest::stop(writer.get());
    buffer->close();
}

TEST(PullTimeShift, LoadPlaysAnExistingFileBackAndNeverRewritesIt) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpull");
    const std::string path = ringtest::privateCopy(ringtest::testStream("small"));
    // Kept from before Load, so that the comparison at the end shows any change made by opening,
    // reading or closing.
    const std::vector<uint8_t> before = ringtest::readBytes(path);
    ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPullSource);
    ComPtr<IFileSourceFilter> fs;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, &fs));
    // Widens the path byte by byte, which gives the right name for ASCII paths only.
    std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, fs->Load(wide.c_str(), nullptr));
    ringio2::ICAsyncIo* buffer = pullBuffer();
    EXPECT_EQ(3, buffer->getMode());  // play back, not a new ring
    LPOLESTR cur = nullptr;
    ASSERT_EQ(S_OK, fs->GetCurFile(&cur, nullptr));
    EXPECT_EQ(wide, std::wstring(cur));
    // GetCurFile hands over a string from the COM task allocator, which the caller has to free.
    CoTaskMemFree(cur);

    ComPtr<IAsyncReader> reader = readerOf(source.get());
    ASSERT_TRUE(reader);
    std::vector<BYTE> head(4096);
    // The source is in no graph and nothing is connected or running; a synchronous read works from
    // Load on.
    EXPECT_EQ(S_OK, reader->SyncRead(0, 4096, head.data()));
    EXPECT_EQ(0, memcmp(before.data(), head.data(), head.size()));
    // The references go first and the buffer is closed after them, so a write made during shutdown
    // would also show in the comparison.
    fs.reset();
    reader.reset();
    source.reset();
    buffer->close();
    EXPECT_EQ(before, ringtest::readBytes(path));
}

TEST(PullTimeShift, AsyncRequestsAreCompletedAndFailedReadsAreFailures) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpull");
    const std::string path = ringtest::privateCopy(ringtest::testStream("small"));
    const std::vector<uint8_t> file = ringtest::readBytes(path);
    // The source needs a graph here because the stop request checked at the end arrives as a graph
    // event.
    ComPtr<IGraphBuilder> graph = tstest::newGraph();
    ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPullSource);
    graph->AddFilter(source.get(), L"source");
    ComPtr<IFileSourceFilter> fs;
    source->QueryInterface(IID_IFileSourceFilter, &fs);
    std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, fs->Load(wide.c_str(), nullptr));
    ComPtr<IAsyncReader> reader = readerOf(source.get());

    // Two buffers of 65536 bytes, alignment 1, no prefix. With no preferred allocator passed in,
    // the reader has to supply one.
    ALLOCATOR_PROPERTIES props{2, 65536, 1, 0};
    ComPtr<IMemAllocator> alloc;
    ASSERT_EQ(S_OK, reader->RequestAllocator(nullptr, &props, &alloc));
    // GetBuffer fails on an allocator that has not been committed.
    ASSERT_EQ(S_OK, alloc->Commit());

    // Nothing requested: a time-out, never a null sample with success.
    IMediaSample* got = reinterpret_cast<IMediaSample*>(1);
    DWORD_PTR user = 7;
    EXPECT_EQ(VFW_E_TIMEOUT, reader->WaitForNext(10, &got, &user));
    // The pointer started out as 1, so null here proves that the timed-out call wrote to it.
    EXPECT_EQ(nullptr, got);

    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, 0));
    // An asynchronous reader takes byte positions as sample times, multiplied by 10000000. The
    // pair 0 and 655360000000 therefore asks for bytes 0 to 65536.
    REFERENCE_TIME a = 0, b = 65536LL * 10000000;
    sample->SetTime(&a, &b);
    sample->SetDiscontinuity(TRUE);
    ASSERT_EQ(S_OK, reader->Request(sample.get(), 42));
    ASSERT_EQ(S_OK, reader->WaitForNext(1000, &got, &user));
    EXPECT_EQ(sample.get(), got);
    // The value given with the request comes back with its sample, replacing the 7 set above; a
    // splitter uses it to match answers to requests.
    EXPECT_EQ(42u, user);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(0, memcmp(file.data(), data, 65536));

    // Far beyond the file: a failure, and the graph is told to stop.
    tstest::takeEvents(graph.get());
    // Starts ten blocks past the end. For a file of 1000000 bytes that is position 1655360, or
    // 16553600000000 as a sample time.
    REFERENCE_TIME far = static_cast<REFERENCE_TIME>(file.size() + 10 * 65536) * 10000000;
    REFERENCE_TIME farEnd = far + 65536LL * 10000000;
    sample->SetTime(&far, &farEnd);
    sample->SetDiscontinuity(FALSE);
    // FAILED is needed here, as S_FALSE, the usual answer to a short read, counts as success.
    EXPECT_TRUE(FAILED(reader->SyncReadAligned(sample.get())));
    bool userAbort = false;
    for (auto& [code, p1] : tstest::takeEvents(graph.get())) userAbort = userAbort || code == EC_USERABORT;
    EXPECT_TRUE(userAbort);

    // The sample goes back to its allocator before the decommit, which can free the memory only
    // when no buffer is still out.
    sample.reset();
    alloc->Decommit();
    pullBuffer()->close();
}

TEST(PullTimeShift, OneFilterWithBothEndsFeedsAPullingSplitter) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfilter3");
    const std::string path = ringtest::testStream("cbr");
    const std::vector<uint8_t> file = ringtest::readBytes(path);
    ringio2::ICAsyncIo* buffer = pullBuffer();
    buffer->open((kivo::test::freshDir("ring") + "/pause.dat").c_str(), 40);
    ASSERT_TRUE(buffer->isOpened());

    // Writer and reader share one graph here, so running or stopping it affects both ends of the
    // delay filter.
    ComPtr<IGraphBuilder> graph = tstest::newGraph();
    ComPtr<IBaseFilter> delay = tstest::createFilter(CLSID_KivoDelayFilter3);
    ASSERT_TRUE(delay);
    auto feed = kivo::com::makeObject<tstest::StreamSource>(file, file.size() / kStreamSeconds);
    auto capture = kivo::com::makeObject<tstest::PullCapture>();
    graph->AddFilter(feed.get(), L"feed");
    graph->AddFilter(delay.get(), L"delay");
    graph->AddFilter(capture.get(), L"capture");
    ASSERT_EQ(S_OK, tstest::connect(graph.get(), feed.get(), delay.get()));
    ASSERT_EQ(S_OK, tstest::connect(graph.get(), delay.get(), capture.get()));
    ComPtr<IKivo> control;
    ASSERT_EQ(S_OK, delay->QueryInterface(IID_IKivo, &control));
    // Started at 5 so that the zeros expected before the graph runs must have been written by the
    // call.
    int a = 5, b = 5;
    EXPECT_EQ(S_OK, control->getBufferStatus(&a, &b));
    EXPECT_EQ(0, a);
    EXPECT_EQ(0, b);

    tstest::run(graph.get());
    tstest::Capture& c = capture->capture;
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > file.size() / 4; }, 15000));
    {
        std::lock_guard<std::mutex> g(c.lock);
        ASSERT_EQ(0, memcmp(file.data(), c.bytes.data(), c.bytes.size()));
    }
    const REFERENCE_TIME oneSecond = 10000000;
    ASSERT_EQ(S_OK, control->seekToTime(&oneSecond));
    size_t flushes = c.flushes();
    // As with the separate source, the rewind takes effect on the splitter's next read, and the
    // position given does not choose the place.
    capture->in().seekTo(static_cast<LONGLONG>(c.size()));
    ASSERT_TRUE(tstest::waitFor([&] { return c.flushes() > flushes; }, 5000));
    ASSERT_TRUE(tstest::waitFor([&] { return c.size() > c.flushAt.back() + 4096; }, 5000));
    int64_t offset = -1;
    {
        std::lock_guard<std::mutex> g(c.lock);
        offset = tstest::findIn(file, c.bytes.data() + c.flushAt.back(), 4096);
    }
    ASSERT_GE(offset, 0);
    EXPECT_NEAR(1.0, tstest::ptsAt(path, offset), 0.6);

    // The marker form of the time range waits for the writer's next block and gives its time.
    REFERENCE_TIME first = 7, last = 0x123456;
    EXPECT_EQ(S_OK, control->getTimeRange(&first, &last));
    // The 7 has been overwritten, so the start of the range is filled in as well as its end.
    EXPECT_EQ(0, first);
    EXPECT_GT(last, oneSecond);
    tstest::stop(graph.get());
    buffer->close();
}

}  // namespace
