// The time-shift filter wrapper: which interface each operation drives, and the pause file rename.
#include "TimeDelayFilterWrap.h"

#include <gtest/gtest.h>

#include "FakeKivoProp.h"
#include "TimeShiftDouble.h"

using namespace dstools_test;

namespace {

using Strings = std::vector<std::string>;

// Runs the time-shift wrapper against doubles that log each call, to pin down which private
// interface an operation reaches. Each Op value stands for one wrapper call, which run makes on a
// fresh wrapper, and the tests compare the double's log or query list with the expected strings.
// Two further tests cover how the buffer status is packed and how the pause file is renamed on
// opening.
enum Op { OpenPlayback, OpenRing, OpenRecord, Close, Status, Pause, Jump, Keep };

// A new wrapper for each operation means that nothing carries over from one call to the next.
// Results are dropped, because the callers look only at what the filter or prop recorded.
void run(IBaseFilter* f, IKivoProp* prop, Op op) {
    TimeDelayFilterWrap w(f, prop);
    switch (op) {
        case OpenPlayback:
            w.openBuffer(true, false);
            break;
        case OpenRing:
            // With both flags false the buffer opens as a ring; the first flag asks for playback,
            // the second for recording.
            w.openBuffer(false, false);
            break;
        case OpenRecord:
            w.openBuffer(false, true);
            break;
        case Close:
            w.closeBuffer();
            break;
        case Status:
            w.getBufferStatus();
            break;
        case Pause:
            w.pauseGraph(1);
            break;
        case Jump:
            w.jumpToLive(1);
            break;
        case Keep:
            w.keepBehindLiveEdge(2000);
            break;
    }
}

}  // namespace

TEST(TimeDelayFilterWrap, EachOperationDrivesTheFirstInterfaceOfItsOrder) {
    // Has to come first: createTimeShiftDouble goes through CoCreateInstance, which finds only
    // registered classes.
    registerTimeShiftDoubles();
    // calls is the complete expected log, so an extra call fails a case just as a missing one
    // does, and an empty list means that no interface method may be called.
    struct Case {
        const CLSID* clsid;
        Op op;
        Strings calls;
    } cases[] = {
        {&CLSID_KivoDelayFilter5, OpenPlayback, {"IKivo::openPlayback(prop)"}},
        {&CLSID_KivoDelayFilter3, OpenRecord, {"IKivo::openBuffer(record)"}},
        {&CLSID_KivoDelayFilter5, OpenRing, {"IKivo::openBuffer(ring)"}},
        {&CLSID_KivoPushSink, OpenRecord, {"IKivoPushSink::openBuffer(record)"}},
        {&CLSID_KivoPullSink, OpenRing, {"IKivoPullSink::openBuffer(ring)"}},
        {&CLSID_KivoPushSink, OpenPlayback, {}},  // a sink asked to play back: handled without a call
        {&CLSID_KivoPullSink, OpenPlayback, {}},
        {&CLSID_KivoPushSource, OpenPlayback, {"IKivoPushSrc::openPlayback(prop)"}},
        {&CLSID_KivoPushSource, OpenRecord, {"IKivoPushSrc::closeView"}},
        {&CLSID_KivoPullSource, OpenRing, {"IKivoPullSrc::closeView"}},
        {&CLSID_KivoPullSource, OpenPlayback, {"IKivoPullSrc::openPlayback(prop)"}},
        {&CLSID_KivoDelayFilter5, Close, {"IKivo::closeBuffer"}},
        {&CLSID_KivoPushSource, Close, {"IKivoPushSrc::closeBuffer"}},
        {&CLSID_KivoPullSource, Close, {"IKivoPullSrc::closeBuffer"}},
        {&CLSID_KivoPushSink, Close, {"IKivoPushSink::closeBuffer"}},
        {&CLSID_KivoPullSink, Close, {"IKivoPullSink::closeBuffer"}},
        {&CLSID_KivoDelayFilter3, Status, {"IKivo::getBufferStatus"}},
        {&CLSID_KivoPushSink, Status, {"IKivoPushSink::getBufferStatus"}},
        {&CLSID_KivoPullSink, Status, {"IKivoPullSink::getBufferStatus"}},
        {&CLSID_KivoPushSource, Status, {}},
        {&CLSID_KivoPullSource, Status, {}},
        {&CLSID_KivoPushSource, Pause, {"IKivoPushSrc::pauseGraph(1)"}},
        {&CLSID_KivoPullSource, Pause, {"IKivoPullSrc::pauseGraph(1)"}},
        {&CLSID_KivoDelayFilter5, Pause, {"IKivo::pauseGraph(1)"}},
        {&CLSID_KivoPushSink, Pause, {}},
        {&CLSID_KivoPushSource, Jump, {"IKivoPushSrc::jumpToLive(1)"}},
        {&CLSID_KivoPullSource, Jump, {"IKivoPullSrc::jumpToLive(1)"}},
        {&CLSID_KivoDelayFilter3, Jump, {"IKivo::jumpToLive(1)"}},
        {&CLSID_KivoPullSink, Jump, {}},
        {&CLSID_KivoPushSource, Keep, {"IKivoPushSrc::keepBehindLiveEdge(2000)"}},
        {&CLSID_KivoPullSource, Keep, {"IKivoPullSrc::waitWhileAtLiveEdge(2000)"}},
        {&CLSID_KivoDelayFilter5, Keep, {"IKivo::waitWhileAtLiveEdge(2000)"}},
        {&CLSID_KivoPushSink, Keep, {}},
    };
    FakeKivoProp prop;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new double for each case starts with an empty log.
        auto f = createTimeShiftDouble(*cases[i].clsid);
        // Stops the test here, since a null double would be dereferenced just below.
        ASSERT_TRUE(f) << i;
        run(f.get(), &prop, cases[i].op);
        EXPECT_EQ(cases[i].calls, f->log) << "case " << i;
    }
}

TEST(TimeDelayFilterWrap, QueriesStopAtTheFirstAnswerAndANullFilterIsNeverAsked) {
    FakeKivoProp prop;
    // A sink asked to play back: IKivoPushSrc, IKivoPullSrc and IKivoPushFile are never asked for.
    auto sink = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::PullSink}, TD_KIND_PULL_SINK);
    run(sink.get(), &prop, OpenPlayback);
    // Refused queries are logged too, so this is the wrapper's search order up to the first
    // interface that answered.
    EXPECT_EQ((Strings{"IKivo", "IKivoPushSink", "IKivoPullSink"}), sink->queries);

    // A filter answering two interfaces is driven through the one named first by each order.
    auto both = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::Kivo, Face::PushSrc}, 5);
    // One double takes all six operations, so its log grows in call order. Opening, closing and
    // status try IKivo first, while pausing, jumping and keeping behind the live edge try
    // IKivoPushSrc first.
    for (Op op : {OpenRing, Close, Status, Pause, Jump, Keep}) run(both.get(), &prop, op);
    EXPECT_EQ((Strings{"IKivo::openBuffer(ring)", "IKivo::closeBuffer", "IKivo::getBufferStatus",
                       "IKivoPushSrc::pauseGraph(1)", "IKivoPushSrc::jumpToLive(1)",
                       "IKivoPushSrc::keepBehindLiveEdge(2000)"}),
              both->log);

    // Only a filter that answers nothing else reaches IKivoPushFile.
    auto file = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::PushFile}, 0);
    // Ring and playback requests both end in openFile, since this interface makes no difference
    // between them.
    run(file.get(), &prop, OpenRing);
    run(file.get(), &prop, OpenPlayback);
    EXPECT_EQ((Strings{"IKivoPushFile::openFile(prop)", "IKivoPushFile::openFile(prop)"}), file->log);
    auto none = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{}, 0);
    // With no interface to drive, each operation returns quietly and the status is 0.
    for (Op op : {OpenPlayback, OpenRing, Close, Status, Pause, Jump, Keep}) run(none.get(), &prop, op);
    EXPECT_TRUE(none->log.empty());
    EXPECT_EQ(0u, TimeDelayFilterWrap(none.get(), &prop).getBufferStatus());

    // The two names differ only in case, so opening with a real filter would rename the pause
    // file. That it stays unchanged shows the early return for a null filter.
    prop.recordFile.setValue("D:\\Rec\\Rec.mpg");
    prop.pauseFile.setValue("d:\\rec\\REC.MPG");
    for (Op op : {OpenPlayback, OpenRing, Close, Status, Pause, Jump, Keep}) run(nullptr, &prop, op);
    EXPECT_STREQ("d:\\rec\\REC.MPG", prop.pauseFile.getValue());  // returns before the name check
    EXPECT_EQ(0u, TimeDelayFilterWrap(nullptr, &prop).getBufferStatus());
}

TEST(TimeDelayFilterWrap, BufferStatusPacksBothWordsUnsigned) {
    FakeKivoProp prop;
    auto f = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::PushSink}, TD_KIND_PUSH_SINK);
    // The first number goes into the high 32 bits and the second into the low 32. If -1 were
    // sign-extended to 64 bits before being combined, it would overwrite the 7 with ones.
    f->statusFirst = 7;
    f->statusSecond = -1;
    EXPECT_EQ(0x00000007FFFFFFFFull, TimeDelayFilterWrap(f.get(), &prop).getBufferStatus());
    // The same check for the high half: -2 is FFFFFFFE as an unsigned word, and the 3 below it
    // stays intact.
    f->statusFirst = -2;
    f->statusSecond = 3;
    EXPECT_EQ(0xFFFFFFFE00000003ull, TimeDelayFilterWrap(f.get(), &prop).getBufferStatus());
}

TEST(TimeDelayFilterWrap, OpeningSeparatesAPauseFileThatNamesTheRecordFile) {
    // The new name is built from the record file: its drive and folder, a backslash, "temp_" and
    // its file name, in the record file's own case. "C:Rec.mpg" has no folder, so it becomes
    // "C:\temp_Rec.mpg". Names that differ by more than case are left alone.
    struct Case {
        const char* record;
        const char* pause;
        const char* expected;
    } cases[] = {
        {"D:\\Rec\\Rec.mpg", "d:\\rec\\REC.MPG", "D:\\Rec\\temp_Rec.mpg"},
        {"D:\\Rec\\Rec.mpg", "D:\\Rec\\Pause.mpg", "D:\\Rec\\Pause.mpg"},
        {"Rec.mpg", "rec.mpg", "\\temp_Rec.mpg"},
        {"C:Rec.mpg", "c:rec.mpg", "C:\\temp_Rec.mpg"},
        {"", "", "\\temp_"},
    };
    for (const Case& c : cases) {
        FakeKivoProp prop;
        prop.recordFile.setValue(c.record);
        prop.pauseFile.setValue(c.pause);
        // This double answers no private interface, so the renaming must happen whether or not a
        // filter can be driven.
        auto f = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{}, 0);
        TimeDelayFilterWrap(f.get(), &prop).openBuffer(false, false);
        EXPECT_STREQ(c.expected, prop.pauseFile.getValue()) << c.record;
        // Only the pause file may change; the record file keeps its name.
        EXPECT_STREQ(c.record, prop.recordFile.getValue());
    }
}
