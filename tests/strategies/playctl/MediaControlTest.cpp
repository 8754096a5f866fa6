// The media controls: the factory's rows, the lead times, each family's start order with its waits, the
// pause, resume and stop hooks, the clock choice, the graph dump and the USB sound forwarder.
#include <gtest/gtest.h>

#include <typeindex>

#include <sys/stat.h>

#include "ClockRefInterfaces.h"
#include "DvbtList.h"
#include "IHardwareProp.h"
#include "MediaControls.h"
#include "PlayctlTestSupport.h"
#include "TunerCom.h"
#include "codecs/CodecGuids.h"
#include "codecs/CodecInterfaces.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/module.h"

namespace playtest {
namespace {

using Calls = std::vector<std::string>;

class MediaControl : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, but TearDown still follows, which is
    // why it checks ctl before deleting.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(tunerCom_selectHardware(800, 0));
        kivo::win::testing::installVirtualClock();
        main = kivo::com::makeObject<TestGraph>(&log, "main", false);
        sink = kivo::com::makeObject<TestGraph>(&log, "sink", false);
        capture = kivo::com::makeObject<LoggedFilter>(&log, "capture");
        // hw receives a raw pointer; the reference that keeps the filter alive is the fixture's
        // own ComPtr.
        hw.capture = capture.get();
    }
    void TearDown() override {
        // The control is deleted while the graphs, hw, prop and the virtual clock still exist,
        // because deleting can still call into them: the USB bridge object switches its forwarder
        // off at this point.
        if (ctl) McDll_deleteMediaCtl(&ctl);
        kivo::win::testing::removeVirtualClock();
    }

    // Stores the new object in ctl as well as returning it, so TearDown can delete it if a test
    // ends early. The slot holds one object and is overwritten without a delete, so callers delete
    // the previous one first. The check inside is not fatal and a failure returns null; callers
    // therefore assert on the result.
    IMyMediaControl* make(int kind) {
        IMyMediaControl* out = nullptr;
        EXPECT_TRUE(McDll_createMediaCtl(main.get(), sink.get(), &hw, &prop, &status, kind, &out));
        ctl = out;
        return out;
    }
    // The cast goes down in two unchecked steps, from the interface to the common base and then to
    // MyMediaControl. It is valid only if the object made really derives from MyMediaControl; the
    // clock test uses it with kind 50.
    MyMediaControl* base() { return static_cast<MyMediaControl*>(static_cast<MyMediaControlBase*>(ctl)); }

    // Runs the object's start, letting the sleeps that the expected calls name pass exactly.
    bool runExpecting(const Calls& expected) {
        // The expected calls are also the source of the sleeps to let through, so a duration is
        // written once. For example, "sleep 1597" starts with the six characters "sleep " and the
        // rest, "1597", becomes 1597. Entries without that prefix are skipped.
        std::vector<int> sleeps;
        for (const std::string& c : expected)
            if (c.rfind("sleep ", 0) == 0) sleeps.push_back(std::stoi(c.substr(6)));
        // Anything logged while the object was made or during an earlier start is dropped, so the
        // log afterwards holds this start alone.
        log.clear();
        return runWithSleeps(log, sleeps, [this] { return ctl->run(); });
    }

    // The log is declared first because the members after it keep its address. Members are
    // destroyed in reverse order, so the log outlives the graphs, filters and hardware that may
    // still write to it.
    CallLog log;
    ComPtr<TestGraph> main, sink;
    ComPtr<LoggedFilter> capture;
    LoggingHw hw{&log};
    PlayProp prop{&log};
    PlayStatus status;
    IMyMediaControl* ctl = nullptr;
};

// std::type_index wraps a type_info in a copyable, comparable value, which lets the expected class
// sit in a plain table.
struct FactoryCase {
    int kind;
    int id;
    std::type_index made;
};

// The same kind can give different classes by board id: kind 50 makes VN527 on 301, CxHeron on 602
// and plain Cx on 800. Kind 1 makes MpegFile on both 800 and 3001, so there the kind alone
// decides.
TEST_F(MediaControl, FactoryTakesTheFirstMatchingRowKindRowsBeforeBoardRowsBeforeEncoderRows) {
    const FactoryCase cases[] = {
        {1, 800, typeid(MyMediaControl_MpegFile)},
        {1, 3001, typeid(MyMediaControl_MpegFile)},  // kind rows come before the board rows
        {75, 800, typeid(MyMediaControl_CL_File)},
        {2, 800, typeid(MyMediaControl_KELxxx)},
        {88, 301, typeid(MyMediaControl_KEL98x)},
        {70, 800, typeid(MyMediaControl_Ls774)},
        {72, 800, typeid(MyMediaControl_Ls629)},
        {65, 800, typeid(MyMediaControl_NvVGA)},
        {10, 701, typeid(MyMediaControl_Empia)},
        {85, 301, typeid(MyMediaControl_VN527)},
        {50, 301, typeid(MyMediaControl_VN527)},
        {89, 3001, typeid(MyMediaControl_Ls527)},
        {93, 302, typeid(MyMediaControl_KV527D)},
        {95, 701, typeid(MyMediaControl_bdamix)},
        {97, 701, typeid(MyMediaControl_bdamix)},
        {50, 602, typeid(MyMediaControl_CxHeron)},
        {50, 618, typeid(MyMediaControl_CxHeron)},
        {50, 111, typeid(MyMediaControl_Rdx418)},
        {50, 835, typeid(MyMediaControl_CxLaceWing)},
        {50, 6801, typeid(MyMediaControl_CxLaceWing)},
        {50, 800, typeid(MyMediaControl_Cx)},
        {50, 112, typeid(MyMediaControl_Cx)},
        {18, 618, typeid(MyMediaControl_CxHwTvOut)},
        {22, 618, typeid(MyMediaControl_CxFileTvOut)},
        {60, 602, typeid(MyMediaControl_CxHeronRawData)},
        {60, 111, typeid(MyMediaControl_CxRawData)},
        {28, 618, typeid(MyMediaControl_CxHeronDemuxRawData)},
        {28, 800, typeid(MyMediaControl_CxDemuxRawData)},
        {90, 800, typeid(MyMediaControl_MpegFile)},
        {91, 800, typeid(MyMediaControl_MpegFile)},
    };
    for (const FactoryCase& c : cases) {
        // The id must be set before make, since the factory reads the board from prop while
        // choosing the class.
        prop.id = c.id;
        IMyMediaControl* made = make(c.kind);
        ASSERT_NE(nullptr, made) << c.kind << "/" << c.id;
        // typeid of the dereferenced pointer gives the class of the object actually made, not the
        // static type of the pointer, so a base class returned in place of a derived one is
        // caught.
        EXPECT_EQ(c.made, std::type_index(typeid(*static_cast<MyMediaControlBase*>(made))))
            << "kind " << c.kind << " id " << c.id;
        McDll_deleteMediaCtl(&ctl);
        // Deleting must also null the caller's pointer; otherwise TearDown would see a non-null
        // ctl and delete the object a second time.
        EXPECT_EQ(nullptr, ctl);
    }
}

// Kinds 97, 85 and 95 do have a class on other boards (97 and 95 on 701, 85 on 301), so their
// failure on 800 shows that kind and board must match together.
TEST_F(MediaControl, NoClassForTheKindFailsAndLeavesTheCallersSlot) {
    for (int kind : {0, 97, 85, 95, 51}) {
        prop.id = 800;
        // The made-up address is never dereferenced. It differs from null, so the test notices a
        // factory that clears the slot on failure as well as one that stores an object there.
        IMyMediaControl* slot = reinterpret_cast<IMyMediaControl*>(0x1234);
        EXPECT_FALSE(McDll_createMediaCtl(main.get(), sink.get(), &hw, &prop, &status, kind, &slot)) << kind;
        EXPECT_EQ(reinterpret_cast<IMyMediaControl*>(0x1234), slot) << kind;
    }
    IMyMediaControl* none = nullptr;
    // Deleting accepts both a slot that holds null and a null slot address.
    McDll_deleteMediaCtl(&none);
    EXPECT_EQ(nullptr, none);
    McDll_deleteMediaCtl(nullptr);
}

TEST_F(MediaControl, BothNamesOfEveryExportAreTheSameFunction) {
    HMODULE lib = LoadLibraryA((kivo::test::binDir() + "/libplayctl.so").c_str());
    ASSERT_NE(nullptr, lib);
    for (const char* name : {"McDll_createMediaCtl", "McDll_deleteMediaCtl", "McDll_DsSeeking_seekingPos",
                             "McDll_DsSeeking_getCurrentWrTime", "McDll_DsSeeking_getCurrentRdTime",
                             "McDll_DsSeeking_syncToDsWrTime", "McDll_DsSeeking_setSeekingToStart"}) {
        void* plain = reinterpret_cast<void*>(GetProcAddress(lib, name));
        void* underscored = reinterpret_cast<void*>(GetProcAddress(lib, (std::string("_") + name).c_str()));
        // Without this check two missing exports would pass, because both lookups would return
        // null and compare equal.
        EXPECT_NE(nullptr, plain) << name;
        EXPECT_EQ(plain, underscored) << name;
    }
}

struct LeadCase {
    int v, id, pauseMs, sourceMs, restartMs;
};

// On board 800 a larger first argument shortens all three times: 400 gives a pause lead of 1597 ms
// and 3200 gives 829 ms. Boards 602 and 618 fix only the pause lead, at 300 ms, and keep the
// computed other two. Boards 111, 112 and 222 use 1800 ms for all three. Zero is accepted and
// gives the longest computed times, 1707, 3071 and 2442 ms.
TEST(LeadTimes, FollowTheBitRateInIntegerArithmeticExceptOnTheFixedBoards) {
    const LeadCase cases[] = {
        {400, 800, 1597, 2998, 2398},  {3200, 800, 829, 2486, 2091}, {200, 800, 1652, 3034, 2420},
        {400, 602, 300, 2998, 2398},   {3200, 618, 300, 2486, 2091}, {400, 111, 1800, 1800, 1800},
        {3200, 112, 1800, 1800, 1800}, {200, 222, 1800, 1800, 1800}, {0, 800, 1707, 3071, 2442},
    };
    for (const LeadCase& c : cases) {
        EXPECT_EQ(c.pauseMs, pauseLeadTimeFor(c.v, c.id)) << c.v << "/" << c.id;
        EXPECT_EQ(c.sourceMs, sourceLeadTimeFor(c.v, c.id)) << c.v << "/" << c.id;
        EXPECT_EQ(c.restartMs, restartLeadTimeFor(c.v, c.id)) << c.v << "/" << c.id;
    }
}

// One row of the start table. The members after expected have defaults, so a short row describes a
// successful preview start and only unusual rows spell out results, a missing capture filter or
// another graph type.
struct StartCase {
    const char* what;
    int kind, id, sourceKind;
    bool recordOnly;
    Calls expected;
    bool ok = true;
    // These are the answers the two graphs give to Run. They let a row fail one graph while the
    // other still succeeds.
    HRESULT mainRun = S_OK, sinkRun = S_OK;
    bool noCapture = false;
    int graphType = GRAPH_KIND_CX_ENCODE;
};

// Each row checks the exact sequence, so a swapped pair of calls or a wait in the wrong place
// fails even when the set of calls is right. The waits equal the lead times for 400 on board 800:
// 1597 for the pause, 2998 for the source and 2398 for the restart.
TEST_F(MediaControl, EachFamilyStartsItsGraphsDeviceAndWaitsInItsOrder) {
    const Calls kind5 = {"main Run", "hw refreshTvAudio", "main Pause", "sleep 1597", "main Run"};
    // Both restart sequences bring up the sink graph before the main graph. The device variant
    // also resets the sound after the sink runs and then waits 2398 ms before it touches the main
    // graph.
    const Calls restart = {"sink Pause", "sink Run", "main Pause", "main Run", "hw refreshTvAudio"};
    const Calls restartDevice = {"sink Pause", "sink Run", "hw resetMtsAfterTune", "sleep 2398",
                                 "main Pause", "main Run", "hw refreshTvAudio"};
    // Some rows differ only in how a result is judged. Rdx418 accepts S_FALSE from the main graph,
    // while the lacewing row stops after S_FALSE from the sink. A failed file start leaves out the
    // start mark, but the VGA kind marks it anyway. Without a capture filter the Cx delay start
    // skips the device calls and the wait, yet still succeeds.
    const StartCase cases[] = {
        {"cx delay5", 50, 800, 5, false, kind5},
        {"cx delay5 resume fails", 50, 800, 5, false, kind5, false, E_FAIL},
        {"cx delay3 re-applies the picture",
         50,
         600,
         3,
         false,
         {"main Pause", "capture Run 0", "hw resetMtsAfterTune", "hw reapplyVideoSettings", "sleep 2998",
          "main Run", "hw refreshTvAudio"}},
        {"cx delay3",
         50,
         800,
         3,
         false,
         {"main Pause", "capture Run 0", "hw resetMtsAfterTune", "sleep 2998", "main Run",
          "hw refreshTvAudio"}},
        {"cx delay3 without capture filter",
         50,
         800,
         3,
         false,
         {"main Pause", "main Run", "hw refreshTvAudio"},
         true,
         S_OK,
         S_OK,
         true},
        {"cx record only", 50, 800, 5, true, {"main Run"}},
        {"cx no time shift", 50, 800, 0, false, {"main Run"}},
        {"tv out skips the record-only test", 18, 800, 5, true, kind5},
        {"rdx418 delay5 takes S_FALSE", 50, 111, 5, false, {"main Run"}, true, S_FALSE},
        {"rdx418 capture first",
         50,
         111,
         3,
         false,
         {"main Pause", "capture Run 0", "hw resetMtsAfterTune", "sleep 1800", "main Run",
          "hw refreshTvAudio"}},
        {"rdx418 raw",
         50,
         111,
         0,
         false,
         {"main Run", "hw resetMts"},
         true,
         S_OK,
         S_OK,
         false,
         GRAPH_KIND_CX_RAW},
        {"lacewing pull", 50, 835, 20, false, restartDevice},
        {"lacewing push", 50, 6801, 10, false, restart},
        {"lacewing sink S_FALSE", 50, 835, 5, false, {"sink Pause", "sink Run"}, false, S_OK, S_FALSE},
        {"heron push",
         50,
         618,
         5,
         false,
         {"sink Pause", "sink Run", "hw resetMtsAfterTune", "hw reapplyVideoSettings", "main Pause",
          "main Run", "hw refreshTvAudio"}},
        {"heron pull",
         50,
         602,
         3,
         false,
         {"sink Pause", "sink Run", "hw resetMtsAfterTune", "hw reapplyVideoSettings", "sleep 2398",
          "main Pause", "main Run", "hw refreshTvAudio"}},
        {"heron record only", 50, 602, 3, true, {"main Run"}},
        {"ls629 record only", 72, 800, 3, true, {"main Run"}},
        {"ls629 pull on a board that re-applies",
         72,
         150,
         20,
         false,
         {"sink Pause", "sink Run", "hw resetMtsAfterTune", "hw reapplyVideoSettings", "sleep 2398",
          "main Pause", "main Run", "hw refreshTvAudio"}},
        {"vn527 record only runs the sink", 85, 301, 10, true, {"sink Run"}},
        {"kv527d record only runs the sink", 93, 302, 10, true, {"sink Run"}, false, S_OK, E_FAIL},
        {"ls774 record only", 70, 800, 0, true, {"start mark", "main Pause", "main Run"}},
        {"ls774 kind 1 restarts with the device", 70, 800, 1, false, restartDevice},
        {"ls774 plain", 70, 800, 0, false, {"start mark", "main Run"}},
        {"ls527 record only", 89, 3001, 0, true, {"start mark", "sink Run"}},
        {"ls527 plain", 89, 3001, 0, false, {"start mark", "main Run", "hw refreshTvAudio"}},
        {"bdamix push", 95, 701, 5, false, restart},
        {"bdamix plain", 95, 701, 0, false, {"main Run"}},
        {"raw preview",
         60,
         800,
         0,
         false,
         {"main Run", "hw resetMts"},
         true,
         S_OK,
         S_OK,
         false,
         GRAPH_KIND_CX_RAW},
        {"raw preview fails", 60, 800, 0, false, {"main Run"}, false, E_FAIL, S_OK, false, GRAPH_KIND_CX_RAW},
        {"demux raw", 28, 800, 0, false, {"main Pause", "main Run"}},
        {"heron demux raw", 28, 618, 0, false, {"main Run"}},
        {"file", 1, 800, 0, false, {"main Run", "start mark"}},
        {"file fails unmarked", 75, 800, 0, false, {"main Run"}, false, E_FAIL},
        {"vga marks even a failed start", 65, 800, 0, false, {"main Run", "start mark"}, false, E_FAIL},
        {"file tv out", 22, 800, 5, false, {"main Run"}},
        {"usb bridge time shift",
         10,
         800,
         10,
         false,
         {"sink Run", "sleep 200", "main Pause", "main Run", "hw refreshTvAudio"}},
        {"usb bridge plain",
         10,
         800,
         0,
         false,
         {"start mark", "main Pause", "main Run", "hw refreshTvAudio"}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        prop.id = c.id;
        // A fresh status per row keeps the running and paused flags of one start from deciding the
        // checks of the next.
        status = PlayStatus();
        status.sourceKind = c.sourceKind;
        status.recording = c.recordOnly;
        status.previewing = !c.recordOnly;
        status.graphType = c.graphType;
        // The answers are replaced as a whole, so a failure set up for one row does not carry into
        // the following ones.
        main->control->answers = {{"Run", c.mainRun}};
        sink->control->answers = {{"Run", c.sinkRun}};
        // The pointer is set again for each row because the row without a capture filter leaves it
        // null.
        hw.capture = c.noCapture ? nullptr : capture.get();
        ASSERT_NE(nullptr, make(c.kind));
        EXPECT_EQ(c.ok, runExpecting(c.expected));
        EXPECT_EQ(c.expected, log.withSleeps());
        // Only a successful start marks the graph running; a failed one leaves the state as it was.
        EXPECT_EQ(c.ok, status.running);
        // The paused flag is checked only after a successful start; for a failed one this line
        // passes whatever the flag holds.
        EXPECT_FALSE(status.paused && c.ok);
        McDll_deleteMediaCtl(&ctl);
    }
}

// The sink runs first only when the parameter is exactly 1: a value of 2 gives the plain order, as
// 0 does. Kind 88 with the value 1 also falls back to the plain order when the record format is
// ASF. The start mark appears only in the plain order.
TEST_F(MediaControl, KelBoardsRunTheSinkFirstOnlyForTimeShiftWithoutAsf) {
    const Calls shifted = {"sink Run", "main Pause", "main Run", "hw refreshTvAudio"};
    const Calls plain = {"start mark", "main Pause", "main Run", "hw refreshTvAudio"};
    struct {
        int kind, timeShift, format;
        Calls expected;
    } cases[] = {
        {2, 1, 2, shifted},
        {2, 0, 2, plain},
        {2, 2, 2, plain},
        {88, 1, 2, shifted},
        {88, 1, MEDIACTL_FORMAT_ASF, plain},
    };
    for (const auto& c : cases) {
        prop.params[KIVOPARAM_TIME_SHIFT_ON_OFF] = c.timeShift;
        prop.record.format = c.format;
        ASSERT_NE(nullptr, make(c.kind));
        EXPECT_TRUE(runExpecting(c.expected));
        EXPECT_EQ(c.expected, log.withSleeps()) << c.kind << "/" << c.timeShift << "/" << c.format;
        McDll_deleteMediaCtl(&ctl);
    }
}

// Rows that answer E_FAIL but expect success and no calls prove that the hook never asks the
// graph. The KEL kinds behave so with source kind 0, yet do pause the main graph with source kind
// 10. When a graph refuses, the paused flag keeps its earlier value. Resume counts S_FALSE as
// success.
TEST_F(MediaControl, PauseResumeAndStopMoveTheRunStateByTheirHooks) {
    struct {
        const char* what;
        int kind, sourceKind;
        HRESULT answer;
        const char* op;
        bool ok;
        Calls expected;
        bool pausedAfter;
    } cases[] = {
        {"standard pause", 50, 5, S_OK, "pause", true, {"main Pause"}, true},
        {"standard pause refused", 50, 5, E_FAIL, "pause", false, {"main Pause"}, false},
        {"raw pause touches nothing", 60, 0, E_FAIL, "pause", true, {}, true},
        {"kel pause without source", 2, 0, E_FAIL, "pause", true, {}, true},
        {"kel pause with source", 2, 10, S_OK, "pause", true, {"main Pause"}, true},
        {"resume fails keeps paused", 50, 5, E_FAIL, "resume", false, {"main Run"}, true},
        {"resume", 50, 5, S_FALSE, "resume", true, {"main Run"}, false},
        {"kel resume without source", 88, 0, E_FAIL, "resume", true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        status = PlayStatus();
        status.sourceKind = c.sourceKind;
        // A resume row starts out paused, so a cleared flag can be told from one that was never
        // set.
        status.paused = std::string(c.op) == "resume";
        // Resume has no graph call of its own: it is Run on the main graph, so that is the answer
        // to script.
        const char* graphOp = std::string(c.op) == "pause" ? "Pause" : "Run";
        main->control->answers = {{graphOp, c.answer}};
        ASSERT_NE(nullptr, make(c.kind));
        log.clear();
        EXPECT_EQ(c.ok, std::string(c.op) == "pause" ? ctl->pause() : ctl->resume());
        EXPECT_EQ(c.expected, log.withSleeps());
        EXPECT_EQ(c.pausedAfter, status.paused);
        McDll_deleteMediaCtl(&ctl);
    }
}

// Kind 50 stops only the main graph and reports its result. Kinds 70 and 72 stop both, and kind 70
// reports the sink alone: a main E_FAIL with a sink S_OK is true, while a main S_OK with a sink
// S_FALSE is false. The run state is cleared even when the stop reports failure.
TEST_F(MediaControl, StopClearsTheRunStateAndReportsTheLastGraphsStop) {
    struct {
        int kind;
        HRESULT mainStop, sinkStop;
        bool ok;
        Calls expected;
    } cases[] = {
        {50, S_OK, S_OK, true, {"main Stop"}},
        {50, E_FAIL, S_OK, false, {"main Stop"}},
        {70, E_FAIL, S_OK, true, {"main Stop", "sink Stop"}},
        {70, S_OK, S_FALSE, false, {"main Stop", "sink Stop"}},
        {72, S_OK, S_OK, true, {"main Stop", "sink Stop"}},
    };
    for (const auto& c : cases) {
        // The new status also restarts the clearedRunState count, so the expected 1 means exactly
        // one clear per stop.
        status = PlayStatus();
        status.running = true;
        main->control->answers = {{"Stop", c.mainStop}};
        sink->control->answers = {{"Stop", c.sinkStop}};
        ASSERT_NE(nullptr, make(c.kind));
        log.clear();
        EXPECT_EQ(c.ok, ctl->stop()) << c.kind;
        EXPECT_EQ(c.expected, log.withSleeps()) << c.kind;
        EXPECT_EQ(1, status.clearedRunState);
        EXPECT_FALSE(status.running);
        McDll_deleteMediaCtl(&ctl);
    }
}

// These calls are stricter than resume, which takes S_FALSE as success. S_FALSE and E_FAIL are
// spread over both graphs, so a call sent to the wrong graph shows up in the result or in the
// logged order.
TEST_F(MediaControl, SingleGraphCallsSucceedOnlyForSOk) {
    ASSERT_NE(nullptr, make(50));
    main->control->answers = {{"Run", S_FALSE}, {"Pause", S_OK}, {"Stop", E_FAIL}};
    sink->control->answers = {{"Run", S_OK}, {"Pause", S_FALSE}, {"Stop", S_OK}};
    EXPECT_FALSE(ctl->runMainGraph());
    EXPECT_TRUE(ctl->pauseMainGraph());
    EXPECT_FALSE(ctl->stopMainGraph());
    EXPECT_TRUE(ctl->runSinkGraph());
    EXPECT_FALSE(ctl->pauseSinkGraph());
    EXPECT_TRUE(ctl->stopSinkGraph());
    EXPECT_EQ((Calls{"main Run", "main Pause", "main Stop", "sink Run", "sink Pause", "sink Stop"}),
              log.withSleeps());
    // A failed run leaves the run state alone; runAgain is run.
    main->control->answers = {{"Run", E_FAIL}};
    EXPECT_FALSE(ctl->runAgain());
    EXPECT_FALSE(status.running);
}

// Registers (or erases) a COM server module of the build in this test's registry.
void registerServer(const char* module, const char* entry = "DllRegisterServer") {
    HMODULE lib = LoadLibraryA((kivo::test::binDir() + "/lib" + module + ".so").c_str());
    ASSERT_NE(nullptr, lib) << module;
    // GetProcAddress returns a generic function pointer, so it is cast through void* to the real
    // signature before the call.
    auto reg = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, entry)));
    ASSERT_NE(nullptr, reg);
    ASSERT_EQ(S_OK, reg());
}

// Adds three filters with clocks of their own to the main graph. Enumeration order matters to the
// helpers that search the graph, so filters must be added in the order given below.
class ClockChoice : public MediaControl {
  protected:
    void SetUp() override {
        MediaControl::SetUp();
        // Enumeration order: the capture filter, the demultiplexer, then the sound renderer.
        capFilter = kivo::com::makeObject<LoggedFilter>(&log, "cap", true);
        demux = kivo::com::makeObject<LoggedFilter>(&log, "demux", true);
        audio = kivo::com::makeObject<LoggedFilter>(&log, "audio", true, true);
        main->AddFilter(capFilter.get(), L"KivoCapFilter");
        main->AddFilter(demux.get(), L"MS Mpeg2 Demux");
        main->AddFilter(audio.get(), L"Default DirectSound Device");
    }
    // Returns the filter's clock with its own reference, or null if the filter does not offer the
    // interface. Tests compare these addresses with the graph's sync source to learn which filter
    // was chosen.
    ComPtr<IReferenceClock> clockOf(LoggedFilter* f) {
        ComPtr<IReferenceClock> c;
        f->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(c.getAddressOf()));
        return c;
    }
    ComPtr<LoggedFilter> capFilter, demux, audio;
};

// Source kinds 1, 3 and 20 take the sound renderer's clock whatever the tested setting is. Kinds 5
// and 10 follow the setting: 6 is the graph's default, 7 the demultiplexer, 8 the sound renderer
// and 9 the reference clock, while 3 chooses nothing. Kinds 0 and 15 choose nothing even with 9.
TEST_F(ClockChoice, SourceSideKindAndClockSettingPickTheSyncSource) {
    registerServer("clockref");
    struct {
        int sourceKind, setting;
        const char* clock;
    } cases[] = {
        {1, 9, "audio"},  {3, 7, "audio"}, {20, 0, "audio"}, {5, 6, "default"},
        {10, 7, "demux"}, {5, 8, "audio"}, {10, 9, "ref"},   {5, 9, "ref"},
        {5, 3, "none"},   {0, 9, "none"},  {15, 9, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceKind) + "/" + std::to_string(c.setting));
        ComPtr<IMediaFilter> mf;
        main->inner->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.getAddressOf()));
        // Clearing the clock first means that one left by the previous row cannot pass for a
        // choice, and that "none" can be tested as null.
        mf->SetSyncSource(nullptr);
        status.sourceKind = c.sourceKind;
        prop.params[KIVOPARAM_REF_CLOCK_SOURCE] = c.setting;
        ASSERT_NE(nullptr, make(50));
        log.clear();
        base()->chooseSyncSource(main.get());
        ComPtr<IReferenceClock> now = main->syncSource();
        const std::string clock = c.clock;
        if (clock == "audio") EXPECT_EQ(clockOf(audio.get()).get(), now.get());
        if (clock == "demux") EXPECT_EQ(clockOf(demux.get()).get(), now.get());
        if (clock == "none") EXPECT_EQ(nullptr, now.get());
        // The default clock is recognised by the logged call, as no filter's clock address
        // identifies it.
        if (clock == "default") EXPECT_EQ((Calls{"main default clock"}), log.withSleeps());
        if (clock == "ref") {
            ASSERT_NE(nullptr, now.get());
            // The reference clock is a newly created object with no address known in advance, so
            // it is identified by being set and by differing from all three filter clocks.
            for (LoggedFilter* f : {capFilter.get(), demux.get(), audio.get()})
                EXPECT_NE(clockOf(f).get(), now.get());
        }
        McDll_deleteMediaCtl(&ctl);
    }
    EXPECT_EQ(0, useCaptureFilterClock(main.get()));
    EXPECT_EQ(clockOf(capFilter.get()).get(), main->syncSource().get());
}

// The sound and demultiplexer helpers return 1 when nothing qualifies. The capture helper returns
// 0 even for an empty graph, so its result does not tell whether a clock was set; the sync source
// does.
TEST_F(ClockChoice, HelpersReportWhenNoFilterQualifies) {
    ComPtr<TestGraph> empty = kivo::com::makeObject<TestGraph>(&log, "empty", false);
    EXPECT_EQ(1, useAudioRendererClock(empty.get()));
    EXPECT_EQ(1, useDemuxClock(empty.get()));
    EXPECT_EQ(0, useCaptureFilterClock(empty.get()));
    EXPECT_EQ(nullptr, empty->syncSource().get());
    // The reference clock's server is not registered in this machine: the graph keeps its clock.
    registerServer("clockref", "DllUnregisterServer");
    ComPtr<IMediaFilter> mf;
    main->inner->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.getAddressOf()));
    // A known clock is set beforehand, so the check after the failed creation can tell a kept
    // clock from a cleared one.
    mf->SetSyncSource(clockOf(demux.get()).get());
    EXPECT_EQ(1, useKivoRefClock(main.get()));
    EXPECT_EQ(clockOf(demux.get()).get(), main->syncSource().get());
    // A demultiplexed raw preview falls back to the sound renderer without a demultiplexer clock.
    ComPtr<TestGraph> noDemux = kivo::com::makeObject<TestGraph>(&log, "main", false);
    noDemux->AddFilter(audio.get(), L"Default DirectSound Device");
    IMyMediaControl* raw = nullptr;
    // The object is created directly because make always passes the fixture's main graph. It is
    // not in ctl, so TearDown will not delete it and the test must.
    ASSERT_TRUE(McDll_createMediaCtl(noDemux.get(), sink.get(), &hw, &prop, &status, 28, &raw));
    EXPECT_TRUE(raw->run());
    EXPECT_EQ(clockOf(audio.get()).get(), noDemux->syncSource().get());
    McDll_deleteMediaCtl(&raw);
}

// Returns the first interpreter that can import olefile, judged by a zero exit status, or an empty
// string, on which the caller skips its test.
std::string oleReader() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (kivo::test::runCommand(std::string(python) + " -c 'import olefile' 2>/dev/null") == 0)
            return python;
    return {};
}

TEST_F(MediaControl, StopWritesBothGraphFilesIntoTheRecordFolderWhenAsked) {
    const std::string python = oleReader();
    if (python.empty()) GTEST_SKIP() << "olefile is not installed";
    const std::string records = kivo::test::freshDir("records");
    prop.recordFile.setValue((records + "/Rec.mpg").c_str());
    auto graphFile = [&](const char* name) { return records + "/" + name; };
    // The value that writes the files comes last. They stay in the folder once written, so a later
    // row expecting none would find the old ones.
    for (int setting : {0, 2, 1}) {
        tunerCom_getHardwareProp()->setParam(HWPARAM_SAVE_GRF, setting);
        ASSERT_NE(nullptr, make(50));
        EXPECT_TRUE(ctl->stop());
        McDll_deleteMediaCtl(&ctl);
        struct stat st {};
        // stat returns 0 only when the file is there, so this is an existence test. It runs after
        // the stop and the delete.
        const bool written = ::stat(graphFile("kivoBuild.GRF").c_str(), &st) == 0;
        EXPECT_EQ(setting == 1, written) << setting;
    }
    for (const char* name : {"kivoBuild.GRF", "kivoBuildSink.GRF"}) {
        std::string out;
        // Error output is joined to the captured text, so a missing or unreadable file shows its
        // Python message in the failed comparison.
        kivo::test::runCommand(python +
                                   " -c 'import olefile,sys\nf=olefile.OleFileIO(sys.argv[1])\n"
                                   "print(\"\\n\".join(\"/\".join(e) for e in f.listdir()))' '" +
                                   graphFile(name) + "' 2>&1",
                               &out);
        // The listing must be this single stream name; the newline is the one print adds.
        EXPECT_EQ("ActiveMovieGraph\n", out) << name;
    }
}

// Logs the forwarder's switching.
class FakeForwarder final : public kivo::com::UnknownImpl<kivo::codecs::IAudioForwarder> {
  public:
    // The log is static because the class factory builds the object with its default constructor
    // and has no way to pass one in. It must be set before the first object is made, since the
    // destructor writes through it.
    static CallLog* log;
    // Counts constructions and is never reset, so the expected totals of 1 and 2 run from the
    // start of the process.
    static int made;
    FakeForwarder() { ++made; }
    // The entry shows when the last reference is released, which the test needs to prove that the
    // media control gives the forwarder up.
    ~FakeForwarder() override { log->add("forwarder gone"); }
    STDMETHODIMP setSourceName(const WCHAR*) override { return S_OK; }
    STDMETHODIMP getSourceName(WCHAR*, int) override { return S_OK; }
    STDMETHODIMP setVolume(int) override { return S_OK; }
    STDMETHODIMP getVolume(int*) override { return S_OK; }
    STDMETHODIMP setActive(int on) override {
        log->add("forwarder " + std::to_string(on));
        return S_OK;
    }
    STDMETHODIMP getActive(int*) override { return S_OK; }
};
CallLog* FakeForwarder::log = nullptr;
int FakeForwarder::made = 0;

TEST_F(MediaControl, UsbBridgeForwarderIsMadeOnFirstPreviewKeptAndReleasedByTheObject) {
    FakeForwarder::log = &log;
    status.sourceKind = 0;
    tunerCom_getHardwareProp()->setParam(HWPARAM_PCI_USB_AUDIO, 1);
    // Not creatable: the start goes on without it.
    kivo::com::registerInProcessClass(kivo::codecs::CLSID_AudioForwarder, [](IUnknown*, REFIID, void** ppv) {
        *ppv = nullptr;
        // The registered creator itself reports that the class is missing, so the failure path
        // runs without depending on what the machine has installed.
        return REGDB_E_CLASSNOTREG;
    });
    ASSERT_NE(nullptr, make(10));
    const Calls plain = {"start mark", "main Pause", "main Run", "hw refreshTvAudio"};
    EXPECT_TRUE(runExpecting(plain));
    EXPECT_EQ(plain, log.withSleeps());
    EXPECT_FALSE(MyMediaControl_Empia::hasForwarder());
    kivo::com::registerInProcessClass(kivo::codecs::CLSID_AudioForwarder,
                                      kivo::com::createObject<FakeForwarder>);
    // Tried again at the next start, then reused.
    EXPECT_TRUE(runExpecting({}));
    EXPECT_EQ((Calls{"forwarder 1", "start mark", "main Pause", "main Run", "hw refreshTvAudio"}),
              log.withSleeps());
    EXPECT_TRUE(runExpecting({}));
    // The second start switches the existing forwarder on again instead of making another, so the
    // count stays at 1.
    EXPECT_EQ(1, FakeForwarder::made);
    log.clear();
    ctl->pause();
    ctl->resume();
    ctl->refresh();
    ctl->stop();
    // Pause acts on the graph first and then switches the forwarder off; resume runs the graph
    // before switching it on. Refresh touches no graph and just switches it off and on. Stop ends
    // both graphs and then switches the forwarder off.
    EXPECT_EQ((Calls{"main Pause", "forwarder 0", "main Run", "forwarder 1", "forwarder 0", "forwarder 1",
                     "main Stop", "sink Stop", "forwarder 0"}),
              log.withSleeps());
    log.clear();
    McDll_deleteMediaCtl(&ctl);
    // Deleting switches the forwarder off again, although stop already did, and only then releases
    // it.
    EXPECT_EQ((Calls{"forwarder 0", "forwarder gone"}), log.withSleeps());
    EXPECT_FALSE(MyMediaControl_Empia::hasForwarder());
    // The next object makes a new one; without the setting or while only recording, none.
    ASSERT_NE(nullptr, make(10));
    EXPECT_TRUE(runExpecting({}));
    EXPECT_EQ(2, FakeForwarder::made);
    McDll_deleteMediaCtl(&ctl);
    tunerCom_getHardwareProp()->setParam(HWPARAM_PCI_USB_AUDIO, 0);
    ASSERT_NE(nullptr, make(10));
    EXPECT_TRUE(runExpecting({}));
    McDll_deleteMediaCtl(&ctl);
    tunerCom_getHardwareProp()->setParam(HWPARAM_PCI_USB_AUDIO, 1);
    status.previewing = false;
    status.recording = true;
    ASSERT_NE(nullptr, make(10));
    EXPECT_TRUE(runExpecting({}));
    // The count is still 2 after both last starts, so neither the cleared setting nor the
    // recording-only start created a forwarder.
    EXPECT_EQ(2, FakeForwarder::made);
}

TEST_F(MediaControl, DvbtMixAc3ChannelGetsItsAudioPidMappedAfterTheStart) {
    // Only the ordering and the lookups here: the demultiplexer's mapping has its own tests.
    DVBT_PID_Data service;
    service.audio__type[0] = 0;
    hw.service = &service;
    // Kind 95 has a class on board 701 but none on 800, so the id must be set before make.
    prop.id = 701;
    ASSERT_NE(nullptr, make(95));
    EXPECT_TRUE(runExpecting({"main Run"}));
    // The channel is looked up exactly once during the start. The lookup is counted by hw and does
    // not appear in the call log, which therefore still shows just the graph's Run.
    EXPECT_EQ(1u, hw.callsOf("getDvbtChannelInfo").size());
    EXPECT_EQ((Calls{"main Run"}), log.withSleeps());
}

}  // namespace
}  // namespace playtest
