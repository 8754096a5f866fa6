// The filter graph manager: names, direct and intelligent connection, state, events, seeking and clocks.
#include <gtest/gtest.h>

#include "TestFilters.h"
#include "dshow/registration.h"
#include "dshow/systemfilters.h"
#include "kivotest/TestEnv.h"

using namespace dstest;

namespace {

// Exercises the filter graph manager through its COM interfaces, with fake sources, transforms and
// sinks whose samples carry their number in the first byte. The fixture holds one graph and
// further interfaces queried from it; a typical test adds filters, connects pins, runs the graph
// and collects events with nextEvent. Setting no sync source lets samples flow at once, while the
// clock tests install a virtual clock and step it by hand. What a test registers lives outside the
// graph, so TearDown clears it after the graph is released.
class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         &graph));
        graph.As(&control);
        graph.As(&events);
        graph.As(&seeking);
        graph.As(&mediaFilter);
        ASSERT_TRUE(control && events && seeking && mediaFilter);
    }
    void TearDown() override {
        // The pointer is null if SetUp failed early. Stopping first ends the streaming before the
        // filters are let go.
        if (control) control->Stop();
        // Every interface pointer keeps the graph alive, so all of them are dropped before the
        // registrations are cleared and COM is shut down.
        control.reset();
        events.reset();
        seeking.reset();
        mediaFilter.reset();
        graph.reset();
        kivo::dshow::testing::reset();
        kivo::com::testing::reset();
        // Only some tests install the virtual clock, and it goes after the graph that may be using
        // it, so that the next test has real time again.
        if (kivo::win::testing::virtualClockInstalled()) kivo::win::testing::removeVirtualClock();
        CoUninitialize();
    }
    // Waits on the graph's event handle beside another event and returns the next event code.
    LONG nextEvent(DWORD timeoutMs = 10000) {
        OAEVENT h = 0;
        events->GetEventHandle(&h);
        // This event is not signalled by anyone, so the only successful result is index 1, the
        // graph's own handle.
        HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE both[2] = {other, reinterpret_cast<HANDLE>(h)};
        DWORD r = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
        CloseHandle(other);
        // Event codes used here are positive, which leaves -1 to mean that no event came in time
        // and -2 that the handle was set but no event could be read.
        if (r != WAIT_OBJECT_0 + 1) return -1;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (FAILED(events->GetEvent(&code, &p1, &p2, 0))) return -2;
        // Parameters can own memory, depending on the code, so they are freed with the same values
        // GetEvent returned.
        events->FreeEventParams(code, p1, p2);
        return code;
    }
    // The exact S_OK also rejects a filter that was added under a changed name. A failed assertion
    // leaves only this helper, and the test carries on.
    void add(IBaseFilter* f, const wchar_t* name) { ASSERT_EQ(S_OK, graph->AddFilter(f, name)); }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaFilter> mediaFilter;
};

// Registers two transforms with identical pins, so that merit is the only reason for the mapper to
// prefer one of them.
void registerInverters(DWORD highMerit, DWORD lowMerit) {
    // Two registrations are needed for each filter: the class lets it be created, and the filter
    // record lets the mapper find it.
    kivo::com::registerInProcessClass(CLSID_InvertHigh, [](IUnknown*, REFIID r, void** p) {
        auto f = make<InvertTransform>(CLSID_InvertHigh);
        return f->QueryInterface(r, p);
    });
    kivo::com::registerInProcessClass(CLSID_InvertLow, [](IUnknown*, REFIID r, void** p) {
        auto f = make<InvertTransform>(CLSID_InvertLow);
        return f->QueryInterface(r, p);
    });
    FilterPinRecord in{L"Input",  false, false, false, false, {{MEDIATYPE_Stream, SUBTYPE_TestRaw}},
                       GUID_NULL, {}};
    FilterPinRecord out{L"Output", true, false, false, false, {{MEDIATYPE_Stream, SUBTYPE_TestInverted}},
                        GUID_NULL, {}};
    // The low one is registered first, so picking the high one cannot be an effect of registration
    // order.
    registerFilter({CLSID_InvertLow, L"Invert Low", lowMerit, GUID_NULL, {in, out}});
    registerFilter({CLSID_InvertHigh, L"Invert High", highMerit, GUID_NULL, {in, out}});
}

std::vector<std::wstring> filterNames(IGraphBuilder* g) {
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> en;
    g->EnumFilters(&en);
    ComPtr<IBaseFilter> f;
    while (en->Next(1, &f, nullptr) == S_OK) names.push_back(filterName(f.get()));
    return names;
}

}  // namespace

TEST_F(GraphTest, AddFilterKeepsNamesUniqueAndReportsDuplicates) {
    auto a = make<NullRenderer>(), b = make<NullRenderer>(), c = make<NullRenderer>(),
         d = make<NullRenderer>();
    EXPECT_EQ(S_OK, graph->AddFilter(a.get(), L"Sink"));
    // This is a success code: the filter is in the graph, but under a changed name.
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph->AddFilter(b.get(), L"Sink"));
    EXPECT_EQ(L"Sink 0001", filterName(b.get()));
    EXPECT_EQ(VFW_E_DUPLICATE_NAME, graph->AddFilter(a.get(), L"Again"));  // already a member
    EXPECT_EQ(S_OK, graph->AddFilter(c.get(), nullptr));
    EXPECT_FALSE(filterName(c.get()).empty());
    // A name of 300 characters is cut to fit the fixed array in FILTER_INFO, which keeps one place
    // for the terminating zero.
    std::wstring longName(300, L'x');
    EXPECT_EQ(S_OK, graph->AddFilter(d.get(), longName.c_str()));
    EXPECT_EQ(MAX_FILTER_NAME - 1, static_cast<int>(filterName(d.get()).size()));

    ComPtr<IBaseFilter> found;
    EXPECT_EQ(S_OK, graph->FindFilterByName(L"Sink 0001", &found));
    // COM identity is compared rather than raw pointers, since one object can have different
    // addresses for different interfaces.
    EXPECT_TRUE(kivo::com::isSameObject(found.get(), static_cast<IBaseFilter*>(b.get())));
    FILTER_INFO info{};
    a->QueryFilterInfo(&info);
    EXPECT_TRUE(kivo::com::isSameObject(info.pGraph, graph.get()));
    // QueryFilterInfo adds a reference to the graph it returns, and the caller has to release it.
    info.pGraph->Release();

    EXPECT_EQ(S_OK, graph->RemoveFilter(b.get()));
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(L"Sink 0001", &found));
    // A failed lookup also clears the pointer, which held the filter from the search above.
    EXPECT_EQ(nullptr, found.get());
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->RemoveFilter(b.get()));
    // Four filters were added and one removed; the refused second add of the first filter must not
    // count.
    EXPECT_EQ(3u, filterNames(graph.get()).size());
    EXPECT_EQ(E_POINTER, graph->AddFilter(nullptr, L"x"));
}

TEST_F(GraphTest, ChainStreamsEverySampleAndCompletesThroughTheEventHandle) {
    auto src = make<TestSource>(12, 1000);
    auto xf = make<InvertTransform>();
    auto sink = make<TestSink>();
    add(src.get(), L"Source");
    add(xf.get(), L"Invert");
    add(sink.get(), L"Sink");
    // The source offers the raw subtype and this sink takes only the inverted one. ConnectDirect
    // must report that instead of looking for a converter.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, graph->ConnectDirect(src->out(), sink->input(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), xf->input(), nullptr));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->ConnectDirect(src->out(), xf->input(), nullptr));
    // Connect may insert filters, but here the types agree and the pins are joined directly, as
    // the peer check below confirms.
    ASSERT_EQ(S_OK, graph->Connect(xf->output(), sink->input()));
    ComPtr<IPin> peer;
    ASSERT_EQ(S_OK, sink->input()->ConnectedTo(&peer));
    EXPECT_TRUE(kivo::com::isSameObject(peer.get(), static_cast<IPin*>(xf->output())));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, sink->input()->ConnectionMediaType(&mt));
    EXPECT_EQ(SUBTYPE_TestInverted, mt.subtype);
    // The media type is a copy whose format block belongs to the caller.
    FreeMediaType(mt);

    mediaFilter->SetSyncSource(nullptr);  // no clock: samples render as they come
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, nextEvent());
    auto seen = sink->samples();
    ASSERT_EQ(12u, seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        // The transform inverts each byte, so sample 0 arrives as 0xFF and sample 11 as 0xF4.
        // Start and stop times must pass through unchanged and without gaps.
        EXPECT_EQ(static_cast<BYTE>(~i), seen[i].first);
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kFrame, seen[i].start);
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i + 1) * kFrame, seen[i].stop);
    }
    EXPECT_EQ(S_OK, control->Stop());
    // Pins can be disconnected only while the graph is stopped. A second call finds nothing to
    // undo and returns S_FALSE.
    EXPECT_EQ(S_OK, graph->Disconnect(sink->input()));
    EXPECT_EQ(S_FALSE, graph->Disconnect(sink->input()));
}

TEST_F(GraphTest, RenderInsertsTheTransformOfHighestMeritAndAReachableRenderer) {
    // The merits differ by one, the smallest gap that must still decide the choice.
    registerInverters(MERIT_NORMAL, MERIT_NORMAL - 1);
    kivo::com::registerInProcessClass(
        CLSID_TestSink, [](IUnknown*, REFIID r, void** p) { return make<TestSink>()->QueryInterface(r, p); });
    FilterPinRecord in{L"In",     false, true, false, false, {{MEDIATYPE_Stream, SUBTYPE_TestInverted}},
                       GUID_NULL, {}};
    registerFilter({CLSID_TestSink, L"Test Sink", MERIT_NORMAL, GUID_NULL, {in}});

    auto src = make<TestSource>(3);
    add(src.get(), L"Source");
    // No registered renderer takes the raw type, so the graph has to insert an inverter before it
    // can reach the test sink.
    ASSERT_EQ(S_OK, graph->Render(src->out()));
    auto names = filterNames(graph.get());
    // Source, inverter and sink make three; a candidate that was tried and given up must not stay
    // in the graph.
    ASSERT_EQ(3u, names.size());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Invert High"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Test Sink"));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->Render(src->out()));

    mediaFilter->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, nextEvent());
}

TEST_F(GraphTest, ConnectPrefersAFilterAlreadyInTheGraphOverTheMapper) {
    // The registered high inverter would win on merit if the mapper were asked, so using the one
    // already present shows that the graph's own filters are tried first.
    registerInverters(MERIT_PREFERRED, MERIT_UNLIKELY);
    auto src = make<TestSource>(2);
    auto low = make<InvertTransform>(CLSID_InvertLow);
    auto sink = make<TestSink>();
    add(src.get(), L"Source");
    add(low.get(), L"Mine");
    add(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->Connect(src->out(), sink->input()));
    // The count is unchanged, so no second inverter was brought in.
    EXPECT_EQ(3u, filterNames(graph.get()).size());
    EXPECT_TRUE(low->input()->isConnected());
    EXPECT_TRUE(low->output()->isConnected());
}

// No inverter is registered in this test, so nothing can bridge the raw and inverted subtypes.
TEST_F(GraphTest, ConnectFailsCleanlyWhenNothingConverts) {
    auto src = make<TestSource>(2);
    auto sink = make<TestSink>();
    add(src.get(), L"Source");
    add(sink.get(), L"Sink");
    EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph->Connect(src->out(), sink->input()));
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->Render(src->out()));
    EXPECT_EQ(2u, filterNames(graph.get()).size());  // nothing left behind
    auto outside = make<TestSink>();
    // A pin can be connected only if its filter belongs to this graph.
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph->ConnectDirect(src->out(), outside->input(), nullptr));
}

TEST_F(GraphTest, PauseCuesRenderersAndAnEmptyStreamStaysIntermediate) {
    auto src = make<TestSource>(5);
    auto sink = make<TestSink>(SUBTYPE_TestRaw);
    add(src.get(), L"Source");
    add(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), sink->input(), nullptr));
    mediaFilter->SetSyncSource(nullptr);
    // Pause may succeed with S_FALSE while the renderer still waits for its first sample, hence
    // SUCCEEDED here and the wait in GetState below.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFILTERSTATE fs = -1;
    EXPECT_EQ(S_OK, control->GetState(10000, &fs));
    EXPECT_EQ(State_Paused, fs);
    EXPECT_EQ(0u, sink->samples().size());  // held while paused
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, nextEvent());
    EXPECT_EQ(5u, sink->samples().size());
    EXPECT_EQ(S_OK, control->Stop());
    // The stop is already complete, so a timeout of 0 is enough.
    EXPECT_EQ(S_OK, control->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);

    // A source that never delivers leaves the renderer cueing.
    auto quiet = make<TestSource>(5);
    auto sink2 = make<TestSink>(SUBTYPE_TestRaw);
    quiet->out()->failWith = E_PENDING;  // fails at once: end of stream and EC_ERRORABORT
    add(quiet.get(), L"Quiet");
    add(sink2.get(), L"Sink2");
    ASSERT_EQ(S_OK, graph->ConnectDirect(quiet->out(), sink2->input(), nullptr));
    // The first chain is removed so that the events and the state below come from the failing
    // source alone.
    graph->RemoveFilter(src.get());
    graph->RemoveFilter(sink.get());
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_EQ(EC_ERRORABORT, nextEvent());
    EXPECT_EQ(S_OK, control->GetState(10000, &fs));  // end of stream counts as cued
    EXPECT_EQ(S_OK, control->Stop());
}

TEST_F(GraphTest, OneCompleteForTwoRenderersBehindATee) {
    auto src = make<TestSource>(4);
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &tee));
    auto a = make<TestSink>(SUBTYPE_TestRaw), b = make<TestSink>(SUBTYPE_TestRaw);
    add(src.get(), L"Source");
    add(tee.get(), L"Tee");
    add(a.get(), L"A");
    add(b.get(), L"B");
    ComPtr<IPin> teeIn, out1, out2;
    ASSERT_EQ(S_OK, tee->FindPin(L"Input", &teeIn));
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), teeIn.get(), nullptr));
    ASSERT_EQ(S_OK, tee->FindPin(L"Output1", &out1));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out1.get(), a->input(), nullptr));
    // The second output exists only because the first one was connected, so the order of these
    // calls matters.
    ASSERT_EQ(S_OK, tee->FindPin(L"Output2", &out2));  // the tee grew a free pin
    ASSERT_EQ(S_OK, graph->ConnectDirect(out2.get(), b->input(), nullptr));
    // The four pins are the input, two connected outputs and one free output for the next
    // connection.
    EXPECT_EQ(4u, filterPins(tee.get()).size());

    mediaFilter->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, nextEvent());
    // Both sinks reach the end of the stream, but the graph reports completion once, after the
    // last of them. The short wait has to time out, which nextEvent returns as -1.
    EXPECT_EQ(-1, nextEvent(200));  // no second EC_COMPLETE
    EXPECT_EQ(4u, a->samples().size());
    EXPECT_EQ(4u, b->samples().size());
}

TEST_F(GraphTest, CustomEventsFromFiltersReachTheApplication) {
    auto sink = make<TestSink>();
    add(sink.get(), L"Sink");
    // A filter can send events without the graph running; the code and both parameters must arrive
    // unchanged.
    EXPECT_TRUE(sink->notifyEvent(2468, 7, 9));
    OAEVENT h = 0;
    events->GetEventHandle(&h);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(2468, code);
    EXPECT_EQ(7, p1);
    EXPECT_EQ(9, p2);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0));  // empty queue: reset
    // With a timeout of 0 an empty queue gives E_ABORT at once.
    EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
    EXPECT_EQ(S_OK, events->CancelDefaultHandling(EC_COMPLETE));
    // With notification off, the event sent next is not queued at all, so GetEvent finds nothing.
    EXPECT_EQ(S_OK, events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
    sink->notifyEvent(EC_USER + 1, 0, 0);
    EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
}

TEST_F(GraphTest, EventsArePostedToTheNotifyWindowWithItsInstanceData) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DsNotifyTest";
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, "DsNotifyTest", "notify", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    // The number is arbitrary within the range for private messages; the filter on the PeekMessage
    // call below relies on it alone.
    const UINT kMsg = WM_USER + 1112;
    ASSERT_EQ(S_OK, events->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), kMsg, 77));
    auto sink = make<TestSink>();
    add(sink.get(), L"Sink");
    sink->notifyEvent(EC_USER + 5, 1, 2);
    MSG msg{};
    // The window belongs to this thread and the message must already be posted when notifyEvent
    // returns, so no message loop or waiting is needed.
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, kMsg, kMsg, PM_REMOVE));
    EXPECT_EQ(77, msg.lParam);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 0));  // the event itself is still queued
    EXPECT_EQ(EC_USER + 5, code);
    // Notification is switched off before the window goes, so that later events are not posted to
    // a destroyed window.
    events->SetNotifyWindow(0, 0, 0);
    DestroyWindow(hwnd);
}

TEST_F(GraphTest, SeekingPassesThroughTheTransformAndRestartsTheStream) {
    auto src = make<TestSource>(20);
    auto xf = make<InvertTransform>();
    auto sink = make<TestSink>();
    add(src.get(), L"Source");
    add(xf.get(), L"Invert");
    add(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->Connect(src->out(), xf->input()));
    ASSERT_EQ(S_OK, graph->Connect(xf->output(), sink->input()));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(20 * kFrame, duration);

    LONGLONG pos = 15 * kFrame;
    // Only the current position is set; the stop position keeps its value, the end of the stream.
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    LONGLONG cur = 0, stop = 0;
    ASSERT_EQ(S_OK, seeking->GetPositions(&cur, &stop));
    EXPECT_EQ(15 * kFrame, cur);
    EXPECT_EQ(15 * kFrame, xf->input()->segmentStart());  // the new segment went downstream

    mediaFilter->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(EC_COMPLETE, nextEvent());
    auto seen = sink->samples();
    // Samples 15 to 19 remain out of 20.
    ASSERT_EQ(5u, seen.size());
    // The first sample is number 15, which arrives inverted as 0xF0.
    EXPECT_EQ(static_cast<BYTE>(~15), seen[0].first);
    EXPECT_EQ(0, seen[0].start);  // stream time restarts at the new position
}

TEST_F(GraphTest, RenderersPresentSamplesWhenTheVirtualClockReachesThem) {
    // Time now moves only when the test advances it, so the number of samples shown at each step
    // can be checked exactly.
    kivo::win::testing::installVirtualClock();
    auto src = make<TestSource>(10);
    auto sink = make<TestSink>(SUBTYPE_TestRaw);
    add(src.get(), L"Source");
    add(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), sink->input(), nullptr));
    ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, mediaFilter->GetSyncSource(&clock));
    ASSERT_TRUE(clock);
    ASSERT_TRUE(SUCCEEDED(control->Run()));  // stream time 0 is 10 ms from now
    // The renderer must be waiting on the clock before it moves; otherwise the checks would race
    // with the streaming thread.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    EXPECT_EQ(0u, sink->samples().size());
    kivo::win::testing::advanceVirtualClock(10);  // sample 0 (t = 0) is due
    EXPECT_TRUE(eventually([&] { return sink->samples().size() == 1; }));
    // Two frame lengths make the samples at one and two frames due, while the one at three frames
    // is not.
    kivo::win::testing::advanceVirtualClock(2 * kFrame / MILLISECONDS);  // samples 1 and 2
    EXPECT_TRUE(eventually([&] { return sink->samples().size() == 3; }));
    // This is a real pause, which gives the streaming thread the chance to show a sample too early
    // if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(3u, sink->samples().size());  // sample 3 waits for its time
    // The clock is now past twelve frames, beyond the last sample, which starts at nine.
    kivo::win::testing::advanceVirtualClock(10 * kFrame / MILLISECONDS);
    LONG code;
    // Choosing the clock can queue its own event ahead of the completion, so those are skipped.
    while ((code = nextEvent()) == EC_CLOCK_CHANGED) {
    }
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(10u, sink->samples().size());
}

// A pause while a sample waits for its time holds that sample (the upstream filter is not told to stop
// sending): after the run every sample is shown and the stream completes.
TEST_F(GraphTest, PauseWhileASampleWaitsForItsTimeHoldsItUntilTheRun) {
    kivo::win::testing::installVirtualClock();
    auto src = make<TestSource>(6);
    auto sink = make<TestSink>(SUBTYPE_TestRaw);
    add(src.get(), L"Source");
    add(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), sink->input(), nullptr));
    ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    kivo::win::testing::advanceVirtualClock(10);  // sample 0 is shown, sample 1 waits for its time
    ASSERT_TRUE(eventually([&] { return sink->samples().size() == 1; }));
    // The second wait makes sure that sample 1 is already held by the clock when the pause
    // arrives, which is the situation under test.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));

    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFILTERSTATE fs = -1;
    EXPECT_EQ(S_OK, control->GetState(10000, &fs));  // the held sample cues the paused renderer
    EXPECT_EQ(State_Paused, fs);
    // The clock passes the times of all the remaining samples, so only the paused state can be
    // holding them back.
    kivo::win::testing::advanceVirtualClock(10 * kFrame / MILLISECONDS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, sink->samples().size());  // nothing is shown while paused

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Stream time does not advance during the pause, so the clock has to move again before the
    // remaining samples are due. Twenty frames is well beyond the last one, at five frames.
    kivo::win::testing::advanceVirtualClock(20 * kFrame / MILLISECONDS);
    LONG code;
    while ((code = nextEvent()) == EC_CLOCK_CHANGED) {
    }
    EXPECT_EQ(EC_COMPLETE, code);
    ASSERT_EQ(6u, sink->samples().size());
    // No transform is involved, so the bytes are the plain numbers 0 to 5. This shows that the
    // held sample was neither lost nor shown twice.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(i, sink->samples()[i].first);
}

TEST_F(GraphTest, GraphFileHoldsAnActiveMovieGraphStreamThatAStandardReaderFinds) {
    auto src = make<TestSource>(2);
    ComPtr<IBaseFilter> tee, null1;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &tee));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &null1));
    add(tee.get(), L"Tee");
    // The quotes in the name test the escaping in the saved text and its reversal on loading.
    add(null1.get(), L"Null \"quoted\"");
    ComPtr<IPin> teeIn, teeOut, nullIn;
    tee->FindPin(L"Input", &teeIn);
    null1->FindPin(L"In", &nullIn);
    add(src.get(), L"Source");
    // The source is added last but connected first. Output1 of the tee is looked up only after its
    // input is connected, so that it has a type to offer.
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->out(), teeIn.get(), nullptr));
    tee->FindPin(L"Output1", &teeOut);
    ASSERT_EQ(S_OK, graph->ConnectDirect(teeOut.get(), nullIn.get(), nullptr));

    std::string path = kivo::test::freshDir("grf") + "/graph.grf";
    std::wstring wpath = kivo::com::utf8ToWide(path);
    ComPtr<IStorage> storage;
    // The storage is transacted, so what is written reaches the file only with the Commit below.
    ASSERT_EQ(S_OK, StgCreateDocfile(wpath.c_str(),
                                     STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     &storage));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, storage->CreateStream(L"ActiveMovieGraph",
                                          STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream));
    ComPtr<IPersistStream> persist = graph.As<IPersistStream>();
    ASSERT_TRUE(persist);
    EXPECT_EQ(S_OK, persist->IsDirty());
    // TRUE clears the dirty flag, as the next check shows; the later save to memory passes FALSE
    // and leaves the flag alone.
    ASSERT_EQ(S_OK, persist->Save(stream.get(), TRUE));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
    // Both were opened for exclusive use, so they are closed before another process reads the
    // file.
    stream.reset();
    storage.reset();

    std::string out;
    // The script fails if the stream is missing, then decodes it as UTF-16 and turns line ends
    // into bars, so the checks below can search across lines.
    std::string script =
        "import olefile,sys\n"
        "o=olefile.OleFileIO(sys.argv[1])\n"
        "assert o.exists('ActiveMovieGraph'), o.listdir()\n"
        "t=o.openstream('ActiveMovieGraph').read().decode('utf-16-le')\n"
        "print(t.replace('\\r\\n','|'))\n";
    // Debian's interpreter, which has python3-olefile.
    kivo::test::writeFile(kivo::test::testDir() + "/check_grf.py", script);
    // A failed Python assertion gives a non-zero exit code, and the captured output is added to
    // the test's message.
    ASSERT_EQ(0, kivo::test::runCommand("/usr/bin/python3 " + kivo::test::testDir() + "/check_grf.py " + path,
                                        &out))
        << out;
    EXPECT_NE(std::string::npos, out.find("0003|FILTERS|")) << out;
    EXPECT_NE(std::string::npos, out.find("\"Null \\\"quoted\\\"\" {C1F400A4-3F08-11D3-9F0B-006008039E37}"))
        << out;
    // Connections refer to filters by number; the null renderer, added second of three, is 0002.
    EXPECT_NE(std::string::npos, out.find("\"Output1\" 0002 \"In\"")) << out;

    // Loading the stream again rebuilds the filters by CLSID and their connections by pin names.
    kivo::com::registerInProcessClass(CLSID_TestSource, [](IUnknown*, REFIID r, void** p) {
        // Loading creates each filter by class id, so the test source needs a registered class,
        // which the earlier part of the test did not.
        return make<TestSource>(2)->QueryInterface(r, p);
    });
    ComPtr<IGraphBuilder> second;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &second));
    ComPtr<IStream> mem = kivo::com::createMemoryStream();
    ASSERT_EQ(S_OK, persist->Save(mem.get(), FALSE));
    // Saving leaves the position at the end of the stream, so it is moved back before loading.
    LARGE_INTEGER zero{};
    mem->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, second.As<IPersistStream>()->Load(mem.get()));
    ComPtr<IBaseFilter> reloaded;
    // Finding the filter by its original name shows that the escaped quotes were restored.
    ASSERT_EQ(S_OK, second->FindFilterByName(L"Null \"quoted\"", &reloaded));
    ComPtr<IPin> in, peer;
    reloaded->FindPin(L"In", &in);
    ASSERT_EQ(S_OK, in->ConnectedTo(&peer));
    EXPECT_EQ(L"Output1", pinName(peer.get()));
    // The four bytes are valid UTF-16 for "xy" but hold no version line, so loading must fail with
    // the version error.
    ComPtr<IStream> garbage = kivo::com::createMemoryStream({'x', 0, 'y', 0});
    ComPtr<IGraphBuilder> third;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &third);
    EXPECT_EQ(VFW_E_INVALID_FILE_VERSION, third.As<IPersistStream>()->Load(garbage.get()));
}

TEST_F(GraphTest, GraphCanBeEnteredInTheRunningObjectTable) {
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(S_OK, GetRunningObjectTable(0, &rot));
    wchar_t item[64];
    // The name holds the graph's address and the process id, each cut to 32 bits to fit eight hex
    // digits.
    std::swprintf(item, 64, L"FilterGraph %08x pid %08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(graph.get())),
                  static_cast<unsigned>(GetCurrentProcessId()));
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(S_OK, CreateItemMoniker(L"!", item, &moniker));
    DWORD cookie = 0;
    // With this flag the table holds a strong reference to the graph, so the entry must be revoked
    // or the graph would outlive the test.
    ASSERT_EQ(S_OK, rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph.get(), moniker.get(), &cookie));
    ComPtr<IUnknown> found;
    ASSERT_EQ(S_OK, rot->GetObject(moniker.get(), &found));
    // The object looked up by moniker must be the same graph, not a copy or a wrapper.
    EXPECT_TRUE(kivo::com::isSameObject(found.get(), graph.get()));
    found.reset();
    EXPECT_EQ(S_OK, rot->Revoke(cookie));
}
