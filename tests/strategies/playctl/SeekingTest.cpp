// Time-shift seeking through the exports: the wrapper chosen by filter kind, the seek targets and their
// destinations per class, the live/remembered toggle, the write and read times, and what a missing
// filter, interface or range does.
#include <gtest/gtest.h>

#include "DsSeeking.h"
#include "PlayctlTestSupport.h"
#include "win/clock.h"

namespace playtest {
namespace {

using Calls = std::vector<std::string>;
// Puts one fake time-shift filter of a chosen kind into a TestGraph, calls the exported seeking
// functions and compares the seeks they send with an expected list. Seeks sent to the filter and
// to the graph land in the same CallLog, so their order is checked as well. A test calls build
// first, since it makes the graph and filter that setCurrent, ctl and seek work on, and then
// adjusts ranges and answers. The remembered live-toggle points are static members of the seeking
// classes, so they survive a rebuild and carry over between tests.
constexpr REFERENCE_TIME S = 10000000;  // one second

// One control object with every private time-shift interface; the filter hands out those of its kind.
class FakeControl final
    : public kivo::com::UnknownImpl<IKivo, IKivoPushSrc, IKivoPullSrc, IKivoPushSink, IKivoPullSink> {
  public:
    explicit FakeControl(CallLog* log) : log_(log) {}
    int kind = 3;
    // A 60 s buffer. Except for kind 1, percentages count from one second after `first`, so with
    // these values they run from 11 s over a span of 59 s.
    REFERENCE_TIME first = 10 * S, last = 70 * S, readTime = 0;
    HRESULT rangeAnswer = S_OK, readAnswer = S_OK;
    // What the caller had put in the two outputs before asking; the write-time test checks it.
    REFERENCE_TIME rangePresetFirst = 0, rangePresetLast = 0;

    STDMETHODIMP openPlayback(IKivoProp*) override { return E_NOTIMPL; }
    STDMETHODIMP openBuffer(IKivoProp*, bool) override { return E_NOTIMPL; }
    STDMETHODIMP reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP getBufferStatus(int*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP getFilterKind(int* k) override {
        *k = kind;
        return S_OK;
    }
    STDMETHODIMP getTimeRange(REFERENCE_TIME* f, REFERENCE_TIME* l) override {
        // Recorded before the scripted answer is looked at, so the presets are known even when the
        // range is refused.
        rangePresetFirst = *f;
        rangePresetLast = *l;
        // Any answer but S_OK, S_FALSE included, leaves the caller's values as they were.
        if (rangeAnswer != S_OK) return rangeAnswer;
        *f = first;
        *l = last;
        return S_OK;
    }
    STDMETHODIMP getReadTime(REFERENCE_TIME* t) override {
        if (readAnswer != S_OK) return readAnswer;
        *t = readTime;
        return S_OK;
    }
    STDMETHODIMP seekToTime(const REFERENCE_TIME* t) override {
        log_->add("filter seek " + std::to_string(*t / 10000));
        return E_FAIL;  // refused: the caller does not look
    }
    STDMETHODIMP closeBuffer() override { return E_NOTIMPL; }
    STDMETHODIMP pauseGraph(int) override { return E_NOTIMPL; }
    STDMETHODIMP jumpToLive(int) override { return E_NOTIMPL; }
    STDMETHODIMP waitWhileAtLiveEdge(int) override { return E_NOTIMPL; }
    STDMETHODIMP closeView() override { return E_NOTIMPL; }
    STDMETHODIMP keepBehindLiveEdge(int) override { return E_NOTIMPL; }

  private:
    CallLog* log_;
};

// A time-shift filter of a kind; `answers` limits how often it hands out its control interface.
class FakeTimeShift final : public kivo::dshow::BaseFilter {
  public:
    FakeTimeShift(CallLog* log, int kind)
        : BaseFilter(GUID_NULL), control(kivo::com::makeObject<FakeControl>(log)) {
        control->kind = kind;
        // Only kind 1 seeks through IMediaSeeking. Naming the object "filter" makes its entries
        // read like those of FakeControl::seekToTime.
        if (kind == 1) seeking = kivo::com::makeObject<LoggedSeeking>(log, "filter");
    }
    ComPtr<FakeControl> control;
    ComPtr<LoggedSeeking> seeking;
    int answers = 1000;
    int pinCount() override { return 0; }
    kivo::dshow::BasePin* pin(int) override { return nullptr; }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        // Handled ahead of the counter, so asking for seeking does not use up one of the
        // `answers`.
        if (riid == IID_IMediaSeeking && seeking) return seeking->QueryInterface(riid, ppv);
        const int k = control->kind;
        // Each kind shows exactly one private interface, which is how a caller can tell the
        // families apart; kinds 0, 1, 3 and 5 share IKivo and differ only in what getFilterKind
        // reports.
        const bool mine = (riid == IID_IKivo && (k == 1 || k == 3 || k == 5 || k == 0)) ||
                          (riid == IID_IKivoPushSrc && k == 10) || (riid == IID_IKivoPullSrc && k == 20) ||
                          (riid == IID_IKivoPushSink && k == 15) || (riid == IID_IKivoPullSink && k == 25);
        // The order matters: a query for another kind's interface must not consume an answer. With
        // `answers` at 1 the first matching query succeeds and the next fails, which plays a
        // filter that is found but then refuses its interface.
        if (!mine || answers-- <= 0) return E_NOINTERFACE;
        return control->QueryInterface(riid, ppv);
    }
};

class Seeking : public ::testing::Test {
  protected:
    // The clock stands still, so the call log shows a wait only where the code sleeps.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        kivo::win::testing::installVirtualClock();
    }
    void TearDown() override { kivo::win::testing::removeVirtualClock(); }
    // A main graph holding one time-shift filter of the kind.
    void build(int kind, bool graphSeeking = true) {
        // Replaces the graph and filter of an earlier call, so ranges, answers and positions
        // return to their defaults; the log is left as it is.
        graph = kivo::com::makeObject<TestGraph>(&log, "graph", graphSeeking);
        filter = kivo::com::makeObject<FakeTimeShift>(&log, kind);
        graph->AddFilter(filter.get(), L"KivoTimeDelayFilter");
    }
    FakeControl& ctl() { return *filter->control.get(); }
    // The current position, read from where the class reads it.
    void setCurrent(REFERENCE_TIME t) {
        // Both places are set because the classes differ in where they read the position: kind 1
        // asks the graph's seeking, kinds 5, 10 and 20 the filter's control.
        ctl().readTime = t;
        if (graph->seeking) graph->seeking->current = t;
    }
    int seek(int pos, bool hasTimeShiftGraph = false, bool isTvOutput = false) {
        // Cleared first, so that the log afterwards holds the calls of this one seek.
        log.clear();
        return McDll_DsSeeking_seekingPos(graph.get(), nullptr, pos, hasTimeShiftGraph, isTvOutput);
    }

    CallLog log;
    ComPtr<TestGraph> graph;
    ComPtr<FakeTimeShift> filter;
};

struct SeekCase {
    int kind;
    int pos;
    REFERENCE_TIME current;
    int result;
    Calls sent;
};

TEST_F(Seeking, TargetsFollowEachClassStartShiftTopRuleAndDestination) {
    // With the default buffer 50 % is 11 s + 29.5 s = 40500 ms. Kind 1 has no one-second shift, so
    // 50 % of 60 s after 10 s gives 40000. Kind 3 stops half a second short of the top at 100 %,
    // yet a forward step that reaches the top goes to the full 70000. A step back from 50 % lands
    // on 45 %, 11000 + 26550 = 37550. For -1 the target is 11000 - 590 = 10410, while -50 would
    // give -18500 and is held at the buffer's start.
    const SeekCase cases[] = {
        {10, 50, 0, 50, {"filter seek 40500"}},
        {10, 0, 0, 0, {"filter seek 11000"}},
        {10, 100, 0, 100, {"filter seek 70000"}},
        {10, 150, 0, 100, {"filter seek 70000"}},
        {5, 150, 0, 100, {"filter seek 70000"}},
        {3, 100, 0, 100, {"filter seek 69500", "graph seek 69500"}},
        {3, 99, 0, 99, {"filter seek 69410", "graph seek 69410"}},
        {20, 100, 0, 100, {"filter seek 70000", "graph seek 70000"}},
        {1, 50, 0, 50, {"filter available 0", "filter seek 40000", "graph seek 40000"}},
        {1, 101, 0, 100, {"filter available 0", "filter seek 70000", "graph seek 70000"}},
        // Five percent back from 3 % stops at the start, forward from 98 % at the top.
        {5, -5, 11 * S + 59 * S * 3 / 100, 0, {"filter seek 11000"}},
        {3, -3, 11 * S + 59 * S * 98 / 100, 100, {"filter seek 70000", "graph seek 70000"}},
        {10, -5, 11 * S + 59 * S / 2, 45, {"filter seek 37550"}},
        // A reader past the newest time steps back from the top.
        {3, -5, 72 * S, 95, {"filter seek 67050", "graph seek 67050"}},
        // Other negative values are percentages below the start: the seek stays inside the buffer.
        {20, -1, 0, -1, {"filter seek 10410", "graph seek 10410"}},
        {10, -50, 0, -50, {"filter seek 10000"}},
    };
    for (const SeekCase& c : cases) {
        build(c.kind);
        // Kind 1 takes its range from the filter's GetAvailable and not from the control, so the
        // same limits are set there.
        if (c.kind == 1) {
            filter->seeking->earliest = 10 * S;
            filter->seeking->latest = 70 * S;
        }
        setCurrent(c.current);
        EXPECT_EQ(c.result, seek(c.pos)) << c.kind << "/" << c.pos;
        EXPECT_EQ(c.sent, log.withSleeps()) << c.kind << "/" << c.pos;
    }
}

TEST_F(Seeking, FlagsChooseFilterGraphOrBothForTheGraphSeekingClasses) {
    // The target is 40500 ms in each row; only the receivers vary. For kind 3, no time-shift graph
    // means filter and graph, a time-shift graph with TV output the filter alone, and one without
    // TV output the graph alone. The rows of kinds 5 and 10 expect the filter only.
    struct {
        int kind;
        bool hasTimeShiftGraph, isTvOutput;
        Calls sent;
    } cases[] = {
        {3, false, false, {"filter seek 40500", "graph seek 40500"}},
        {3, false, true, {"filter seek 40500", "graph seek 40500"}},
        {3, true, true, {"filter seek 40500"}},
        {3, true, false, {"graph seek 40500"}},
        {20, true, false, {"graph seek 40500"}},
        {5, true, false, {"filter seek 40500"}},
        {10, false, false, {"filter seek 40500"}},
    };
    for (const auto& c : cases) {
        build(c.kind);
        EXPECT_EQ(50, seek(50, c.hasTimeShiftGraph, c.isTvOutput));
        EXPECT_EQ(c.sent, log.withSleeps()) << c.kind << "/" << c.hasTimeShiftGraph << c.isTvOutput;
    }
}

TEST_F(Seeking, ToggleJumpsToLiveRemembersAndReturnsOrFallsBackInsideTheBuffer) {
    build(3);
    // 20 s behind live: one second before here is remembered, playback goes live.
    setCurrent(50 * S);
    EXPECT_EQ(100, seek(SEEK_POS_TOGGLE_LIVE));
    EXPECT_EQ((Calls{"filter seek 70000", "graph seek 70000"}), log.withSleeps());
    // One second before the 50 s position at which the jump to live was made.
    EXPECT_EQ(49 * S, DsSeekingWrap3::remembered);
    // Within 5 s of live: back to the remembered point, answered as its percentage.
    setCurrent(68 * S);
    // The remembered 49 s is 38 s past the shifted start at 11 s, and 38 * 100 / 59 is 64 in whole
    // numbers.
    EXPECT_EQ((49 - 11) * 100 / 59, seek(SEEK_POS_TOGGLE_LIVE));
    EXPECT_EQ((Calls{"filter seek 49000", "graph seek 49000"}), log.withSleeps());
    // The buffer moved on and the point fell out: one second after the start instead, remembered.
    ctl().first = 55 * S;
    ctl().last = 115 * S;
    setCurrent(113 * S);
    // The shifted start is now 56 s and the fallback lies one second after it, at 57 s. That is 1
    // * 100 / 59 = 1 percent, but the seek goes to the full second and not to the 56590 ms that a
    // plain request for 1 % would give.
    EXPECT_EQ(1, seek(SEEK_POS_TOGGLE_LIVE));
    EXPECT_EQ((Calls{"filter seek 57000", "graph seek 57000"}), log.withSleeps());
    EXPECT_EQ(57 * S, DsSeekingWrap3::remembered);

    // Each class remembers its own: unset while at live, playback stays where it is.
    build(20);
    // One second behind live, so this toggle tries to go back. It relies on
    // DsSeekingPullSrc::remembered being still unset, so a test that toggles kind 20 must not run
    // earlier in the same process.
    setCurrent(69 * S);
    EXPECT_EQ((69 - 11) * 100 / 59, seek(SEEK_POS_TOGGLE_LIVE));
    EXPECT_EQ((Calls{"filter seek 69000", "graph seek 69000"}), log.withSleeps());
    EXPECT_EQ(69 * S, DsSeekingPullSrc::remembered);
    EXPECT_EQ(57 * S, DsSeekingWrap3::remembered);

    // A point beyond the newest data, left from an earlier, longer buffer, is replaced the same way.
    build(5);
    // Far beyond the newest time of 70 s. The fallback is again one second past the shifted start:
    // 10 + 1 + 1 = 12 s.
    DsSeekingWrap5::remembered = 200 * S;
    setCurrent(69 * S);
    EXPECT_EQ(1, seek(SEEK_POS_TOGGLE_LIVE));
    EXPECT_EQ((Calls{"filter seek 12000"}), log.withSleeps());
}

TEST_F(Seeking, SpanOfASecondOrLessDividesByNothingAndStaysInsideTheBuffer) {
    // Taking the one-second shift off these buffers leaves a span of zero or less: 11 s - 11 s is
    // 0, and 10.5 s - 11 s is -0.5 s. A percentage of such a span would divide by zero or turn
    // negative.
    struct {
        int kind;
        int pos;
        REFERENCE_TIME last;
    } cases[] = {
        {10, 50, 10 * S + S / 2},          {10, SEEK_POS_BACK, 10 * S + S / 2}, {5, SEEK_POS_FORWARD, 11 * S},
        {3, SEEK_POS_TOGGLE_LIVE, 10 * S}, {20, SEEK_POS_TOGGLE_LIVE, 11 * S},  {3, 0, 10 * S + 1},
    };
    for (const auto& c : cases) {
        build(c.kind);
        ctl().last = c.last;
        setCurrent(10 * S);
        const int result = seek(c.pos);
        EXPECT_GE(result, 0) << c.kind << "/" << c.pos;
        EXPECT_LE(result, 100) << c.kind << "/" << c.pos;
        const Calls sent = log.withSleeps();
        // Without this an empty list would pass, as the loop below would check nothing.
        ASSERT_FALSE(sent.empty());
        for (const std::string& s : sent) {
            // Takes the number after the last space, so "filter seek 10500" gives 10500.
            const long ms = std::stol(s.substr(s.rfind(' ') + 1));
            EXPECT_GE(ms, 10000) << s;
            EXPECT_LE(ms, c.last / 10000) << s;
        }
    }
}

TEST_F(Seeking, MissingFilterInterfaceGraphSeekingOrRangeSendNothing) {
    // The expected results differ by cause. Without graph seeking a step or toggle answers 0, but
    // a percentage comes back unchanged. A refused interface or range returns the request as
    // given, and the sink kinds and the unknown kind answer 0.
    struct {
        const char* what;
        int kind;
        bool graphSeeking;
        int answers;
        HRESULT range;
        int pos, result;
    } cases[] = {
        {"no graph seeking, step", 3, false, 1000, S_OK, SEEK_POS_BACK, 0},
        {"no graph seeking, toggle", 20, false, 1000, S_OK, SEEK_POS_TOGGLE_LIVE, 0},
        {"no graph seeking, percent", 3, false, 1000, S_OK, 40, 40},
        {"filter found but no interface", 3, true, 1, S_OK, SEEK_POS_FORWARD, SEEK_POS_FORWARD},
        {"push source without interface", 10, true, 1, S_OK, 30, 30},
        {"range fails", 3, true, 1000, E_FAIL, 40, 40},
        {"range fails, step", 5, true, 1000, S_FALSE, SEEK_POS_BACK, SEEK_POS_BACK},
        {"kind 1 without seeking", 1, true, 1000, S_OK, 40, 40},
        {"push sink", 15, true, 1000, S_OK, 40, 0},
        {"pull sink", 25, true, 1000, S_OK, SEEK_POS_BACK, 0},
        {"unknown kind", 0, true, 1000, S_OK, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.kind, c.graphSeeking);
        // Must follow build, which creates this object for kind 1; the filter then refuses
        // IMediaSeeking.
        if (c.kind == 1) filter->seeking.reset();
        filter->answers = c.answers;
        ctl().rangeAnswer = c.range;
        EXPECT_EQ(c.result, seek(c.pos));
        EXPECT_EQ(Calls{}, log.withSleeps());
    }
    // A graph without a time-shift filter at all.
    graph = kivo::com::makeObject<TestGraph>(&log, "graph", true);
    // A value that no call would produce, so finding it afterwards proves that the failed time
    // queries left the output alone.
    int ms = -7;
    EXPECT_EQ(0, seek(50));
    EXPECT_EQ(0, McDll_DsSeeking_getCurrentWrTime(graph.get(), nullptr, &ms));
    EXPECT_EQ(0, McDll_DsSeeking_getCurrentRdTime(graph.get(), nullptr, &ms));
    EXPECT_EQ(0, McDll_DsSeeking_syncToDsWrTime(graph.get(), nullptr, 5000));
    McDll_DsSeeking_setSeekingToStart(graph.get());
    EXPECT_EQ(-7, ms);
    EXPECT_EQ(Calls{}, log.withSleeps());
}

TEST_F(Seeking, WriteAndReadTimesAskTheFilterWithTheWaitMarker) {
    // -7 marks an output that must stay untouched. Kind 3 fails both queries without graph
    // seeking, while kind 5 does not need it. A range answer of S_FALSE counts as a failure for
    // the write time but does not affect the read time, which is asked for separately.
    struct {
        int kind;
        bool graphSeeking;
        HRESULT range;
        int wrResult, wrMs, rdResult, rdMs;
    } cases[] = {
        {20, true, S_OK, 1, 70000, 1, 42000}, {20, true, S_FALSE, 0, -7, 1, 42000},
        {3, false, S_OK, 0, -7, 0, -7},       {5, false, S_OK, 1, 70000, 1, 42000},
        {10, true, S_OK, 1, 70000, 1, 42000}, {1, true, S_OK, 1, 70000, 1, 33000},
    };
    for (const auto& c : cases) {
        build(c.kind, c.graphSeeking);
        ctl().rangeAnswer = c.range;
        ctl().readTime = 42 * S;
        if (c.kind == 1) {
            filter->seeking->latest = 70 * S;
            // Differs from the control's 42 s, so the expected 33000 shows that kind 1 reads the
            // graph's position.
            graph->seeking->current = 33 * S;
        }
        int wr = -7, rd = -7;
        EXPECT_EQ(c.wrResult, McDll_DsSeeking_getCurrentWrTime(graph.get(), nullptr, &wr)) << c.kind;
        EXPECT_EQ(c.wrMs, wr) << c.kind;
        // Kind 1 is left out because its write time comes from GetAvailable, so the control never
        // sees a preset.
        if (c.wrResult == 1 && c.kind != 1) {
            EXPECT_EQ(TIME_RANGE_WAIT_MARKER, ctl().rangePresetFirst);
            EXPECT_EQ(TIME_RANGE_WAIT_MARKER, ctl().rangePresetLast);
        }
        EXPECT_EQ(c.rdResult, McDll_DsSeeking_getCurrentRdTime(graph.get(), nullptr, &rd)) << c.kind;
        EXPECT_EQ(c.rdMs, rd) << c.kind;
    }
}

TEST_F(Seeking, SyncAndStartSeekTheWriteTimeWhereEachClassSeeks) {
    // Syncing seeks filter and graph for kinds 3 and 20, but going to the start seeks the graph
    // alone. Kind 5 uses the filter for both. With a single answer the filter is found but its
    // interface is refused: syncing still returns 1 and sends nothing, and kind 3 can still go to
    // the start because that needs only the graph.
    struct {
        int kind;
        bool graphSeeking;
        int answers;
        int result;
        Calls sync, start;
    } cases[] = {
        {3, true, 1000, 1, {"filter seek 3000000", "graph seek 3000000"}, {"graph seek 0"}},
        {20, true, 1000, 1, {"filter seek 3000000", "graph seek 3000000"}, {"graph seek 0"}},
        {3, false, 1000, 0, {}, {}},
        {3, true, 1, 1, {}, {"graph seek 0"}},
        {5, false, 1000, 1, {"filter seek 3000000"}, {"filter seek 0"}},
        {10, true, 1, 1, {}, {}},
    };
    for (const auto& c : cases) {
        build(c.kind, c.graphSeeking);
        filter->answers = c.answers;
        log.clear();
        // 50 minutes in ms: the product needs 64 bits.
        EXPECT_EQ(c.result, McDll_DsSeeking_syncToDsWrTime(graph.get(), nullptr, 3000000)) << c.kind;
        EXPECT_EQ(c.sync, log.withSleeps()) << c.kind;
        log.clear();
        // Set again because the sync call has used up answers, and the start seek must begin with
        // the same supply.
        filter->answers = c.answers;
        McDll_DsSeeking_setSeekingToStart(graph.get());
        EXPECT_EQ(c.start, log.withSleeps()) << c.kind;
    }
}

}  // namespace
}  // namespace playtest
