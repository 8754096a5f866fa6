// The dispatcher and the states: start-up, the answers of each state, the transitions of starts,
// stops, input changes, graph events and device changes, the schedule record's name, the waits.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "EngineRecords.h"
#include "EngineTestFixture.h"
#include "IGlobalStatus.h"
#include "IHardwareProp.h"
#include "IVideoProp.h"
#include "MsgControl.h"
#include "MsgStatus.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/osinfo.h"
#include "win/registry.h"

namespace {

using enginetest::EngineTest;
using enginetest::FakeDsControl;

// Tests that drive a real MsgControl on the calling thread, with a recording device module below
// it and a scripted graph controller beside it. A test typically brings the engine into a state,
// empties the logs, sends one command, graph event or tick, and then compares the answer, the
// posted state notices and the calls that got through. Reading the notices removes them, so each
// check sees only what came since the previous one. The board's answers have to be set before the
// step that asks for them. The last two tests build state objects directly, without an engine or
// its fixture.
struct Answer {
    int result;
    intptr_t output;
};

// The order of life matters: the base fixture installs the controller factory, window and module
// before an engine is made, and the engine has to go before they do. The records are members so
// that the addresses handed over in commands stay valid for the whole test.
class EngineStatesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The selected source is reached through a free function and not owned by the fixture, so
        // it is set again for each test. The test of the unterminated name relies on it, as it
        // expects TV to be still selected after a failed command.
        tunerCom_getVideoProp()->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_TV);
        preview_.sourceId = VIDEO_SOURCE_TV;
    }
    void TearDown() override {
        // The engine is destroyed first, because the base TearDown destroys the window it posts
        // to, clears the controller factory and frees the device module.
        mc_.reset();
        EngineTest::TearDown();
    }
    MsgControl& start() {
        mc_.reset();  // the module's one control object belongs to one engine at a time
        // The assignment alone would not do: make_unique builds the new engine before the pointer
        // lets go of the old one, so both would exist for a moment.
        mc_ = std::make_unique<MsgControl>();
        return *mc_;
    }
    // One mailbox command as the worker runs it.
    Answer run(int command, intptr_t parameter = 0) {
        // Both values go in by address, so execute() gets whatever this call leaves in the two
        // locals, not necessarily what the test passed.
        mc_->storeCommandSettings(&command, &parameter);
        intptr_t output = 0;
        const int result = mc_->execute(command, parameter, &output);
        return {result, output};
    }
    // For commands whose parameter is a record's address. Because of this overload a literal 0 as
    // the second argument is ambiguous, being both an integer and a null pointer; callers write
    // intptr_t{0} or pass a typed variable.
    Answer run(int command, void* record) { return run(command, reinterpret_cast<intptr_t>(record)); }
    // Empties the whole notification queue and keeps only the state changes. Notices of other
    // kinds are lost, so a test that needs both has to call notifications() instead.
    std::vector<intptr_t> states() { return notified(NOTIFY_STATE_CHANGED); }

    // Drives a fresh engine into `state` with the recording controller.
    void enter(int state) {
        // The fake controller's togglePause() flips the global pause flag, which outlives an
        // engine; without this a pause case would leave its mark on the next one.
        tunerCom_getGlobalStatus()->setPaused(false);
        start();
        switch (state) {
            case STATUS_HW_PLAY_ONLY:
                run(CMD_START_PREVIEW, &preview_);
                break;
            case STATUS_HW_PLAY_RECORD:
                run(CMD_START_PREVIEW_RECORD, &preview_);
                break;
            case STATUS_HW_RECORD_ONLY:
                run(CMD_START_RECORD);
                break;
            case STATUS_HW_SCHEDULE_RECORD:
                // The schedule record carries the preview record's address as an integer, so
                // preview_ has to live as long as the command may use it.
                schedule_.previewParam = reinterpret_cast<intptr_t>(&preview_);
                std::strcpy(schedule_.fileName, "c:\\KivoRecord\\sched.mpg");
                schedule_.videoSource = VIDEO_SOURCE_TV;
                schedule_.recordFormat = 5;
                run(CMD_START_SCHEDULE_RECORD, &schedule_);
                break;
            // STATUS_HW_NORMAL comes here: start() alone leads to it when the board is healthy and
            // present. A state without a case fails the check below.
            default:
                break;
        }
        // A fatal assertion in a helper leaves only the helper. The calling test runs on with the
        // logs not emptied, so later failures in it may just follow from this one.
        ASSERT_EQ(mc_->getStatus(), state);
        // Start-up and the way into the state leave notices, controller calls and device calls
        // behind. All three are emptied so that the test sees only what its own command causes.
        notifications();
        FakeDsControl::log().clear();
        device()->clear();
    }

    std::unique_ptr<MsgControl> mc_;
    CmdParamRecord preview_{};
    ScheduleRecordCmd schedule_{};
};

TEST_F(EngineStatesTest, StartUpAnnouncesTheIdleStateAndKeepsTheDecodersOwnSettings) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLVSD\\kel471B", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The 7 is written before the engine starts and has to survive. Under kel471Q, where the test
    // writes nothing, the same value name is expected to be 4 afterwards.
    const DWORD seven = 7;
    RegSetValueExA(key, "UIVMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), sizeof seven);
    RegCloseKey(key);

    start();
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_HW_NORMAL});
    // Gives -1 when the key or the value is missing, which differs from each expected number, so a
    // setting that was not written fails the comparison.
    auto dword = [](HKEY root, const char* path, const char* name) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
        DWORD value = 0, size = sizeof value;
        const LSTATUS rc =
            RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? static_cast<int>(value) : -1;
    };
    EXPECT_EQ(dword(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLVSD\\kel471B", "UIVMode"), 7);
    EXPECT_EQ(dword(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLVSD\\kel471B", "UIUseHVA"), 1);
    EXPECT_EQ(dword(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLVSD\\kel471Q", "UIVMode"), 4);
    EXPECT_EQ(dword(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLSplitter", "rigtest"), 255);
}

TEST_F(EngineStatesTest, WithoutADeviceModuleTheEngineRunsOnAndDeviceCommandsAnswerTheStatus) {
    // The name has to be set before start(), since loading the module is part of start-up: the
    // message box is already logged when start() returns.
    useModule("missingdevice.dll");
    start();
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_NO_HW_NORMAL});
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Can not find missingdevice.dll"});
    // The list mixes starts, a device setting and a seek. The parameter is a typed zero, because a
    // plain 0 would fit both overloads of run().
    for (int command :
         {CMD_START_PREVIEW, CMD_SET_BRIGHTNESS, CMD_START_SCHEDULE_RECORD, CMD_SET_STREAM_POSITION})
        EXPECT_EQ(run(command, intptr_t{0}).result, RESULT_SRC_FILTER_ERROR) << command;
    EXPECT_EQ(run(CMD_ALWAYS_ON_TOP, 1).result, RESULT_OK);
    // The tuner file needs no device.
    char desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_DESKTOP, nullptr, 0, desktop);
    const std::string file = std::string(desktop) + "/tuner.txt";
    // A file left by an earlier run would satisfy the existence check below, so it is removed
    // first.
    DeleteFileA(file.c_str());
    EXPECT_EQ(run(CMD_SCAN_CHANNEL_BY_TUNER, -5).result, RESULT_OK);
    EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(mc_->getStatus(), STATUS_NO_HW_NORMAL);
}

TEST_F(EngineStatesTest, AnUnhealthyBoardStartsIdleWithoutDeviceAndAnswersItsErrorCode) {
    // Only the health check fails; the re-detection would still answer yes. The idle state without
    // a device therefore comes from the failed check alone.
    setBoard(false, true);
    start();
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_NO_HW_NORMAL});
    // The module's init closed its control: no device control, so the answer is 37.
    EXPECT_EQ(run(CMD_SET_HUE, 3).result, RESULT_SRC_FILTER_ERROR);
}

// The first idle state is entered through the re-detection, as every later one: a healthy board that
// is not found again starts without a device, and the re-detection (which brings a box's driver version
// to the store) has run before the first command.
TEST_F(EngineStatesTest, TheFirstIdleStateFollowsTheReDetection) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present);
        setBoard(true, present);
        // The board's answer is set before this call because the re-detection runs inside it. The
        // second pass replaces the engine of the first.
        start();
        EXPECT_EQ(states(), std::vector<intptr_t>{present ? STATUS_HW_NORMAL : STATUS_NO_HW_NORMAL});
        ASSERT_NE(device(), nullptr);
        // One call is expected on the second pass too, so that start has to work with a control
        // whose record begins empty. The control exists even when the board is not found.
        EXPECT_EQ(device()->callsOf("redetectDevice").size(), 1u);
    }
}

// One row of the table: the state to enter, the command with its parameter, the expected answer,
// and exactly what may reach the controller and the device.
struct StateCase {
    int state;
    int command;
    intptr_t parameter;
    Answer answer;
    std::vector<std::string> controlCalls;  // what reaches the graph controller
    const char* deviceCall;                 // what reaches the device, or null for nothing
};

TEST_F(EngineStatesTest, EachStateAnswersItsOwnCommands) {
    // An output equal to the parameter means the command left it as it was. The seek shows this:
    // -5 reaches the controller as seekStream(-5), the script answers 0, and the output is still
    // -5. The sensor read is different: its parameter is 1 and its output 0.
    const StateCase cases[] = {
        {STATUS_HW_NORMAL, CMD_PAUSE_TOGGLE, 31, {0, 31}, {}, nullptr},
        {STATUS_HW_RECORD_ONLY, CMD_PAUSE_TOGGLE, 31, {0, 31}, {}, nullptr},
        {STATUS_HW_PLAY_ONLY, CMD_PAUSE_TOGGLE, 31, {0, 31}, {"togglePause"}, nullptr},
        {STATUS_HW_PLAY_ONLY, CMD_REFRESH_SOURCE, 0, {0, 0}, {}, nullptr},
        {STATUS_HW_RECORD_ONLY, CMD_REFRESH_SOURCE, 0, {0, 0}, {}, nullptr},
        {STATUS_HW_NORMAL, CMD_REFRESH_SOURCE, 0, {0, 0}, {"applySource"}, nullptr},
        {STATUS_HW_NORMAL, CMD_STOP, 0, {0, 0}, {}, nullptr},
        {STATUS_HW_PLAY_ONLY, CMD_START_PREVIEW, 0, {0, 0}, {}, nullptr},
        {STATUS_HW_PLAY_ONLY, CMD_SET_BRIGHTNESS, 40, {0, 40}, {}, "setBrightness"},
        {STATUS_HW_RECORD_ONLY, CMD_SCAN_CHANNEL_BY_TUNER, 5, {0, 5}, {}, nullptr},
        {STATUS_HW_NORMAL, CMD_READ_BOARD_SENSOR, 1, {0, 0}, {}, "getBoardSensor"},
        {STATUS_HW_NORMAL, CMD_TOGGLE_TV_OUT, 1, {0, 1}, {}, nullptr},
        {STATUS_HW_PLAY_ONLY, CMD_VIDEO_WINDOW_OPTION, 4, {0, 4}, {"videoWindowOption(4)"}, nullptr},
        {STATUS_HW_NORMAL, CMD_VIDEO_WINDOW_OPTION, 4, {0, 4}, {}, nullptr},
        {STATUS_HW_SCHEDULE_RECORD, CMD_SET_STREAM_POSITION, -5, {0, -5}, {"seekStream(-5)"}, nullptr},
        {STATUS_HW_NORMAL, 400, 77, {0, 77}, {}, nullptr},
        {STATUS_HW_NORMAL, CMD_PING, 9, {0, 9}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " command " << c.command);
        // Each row gets a new engine, so a row that fails or changes the state cannot disturb the
        // rows after it.
        enter(c.state);
        const Answer a = run(c.command, c.parameter);
        EXPECT_EQ(a.result, c.answer.result);
        EXPECT_EQ(a.output, c.answer.output);
        EXPECT_EQ(FakeDsControl::log(), c.controlCalls);
        const std::vector<std::string> expected =
            c.deviceCall ? std::vector<std::string>{c.deviceCall} : std::vector<std::string>{};
        // The whole list is compared, so an extra device call fails the row as much as a missing
        // one.
        EXPECT_EQ(device()->names(), expected);
        EXPECT_EQ(mc_->getStatus(), c.state) << "the command changed the state";
        EXPECT_TRUE(states().empty());
    }
}

TEST_F(EngineStatesTest, EepromWritesOnlyWhileIdle) {
    struct Case {
        int state;
        int operation;
        bool reachesDevice;
    };
    for (const auto& c :
         {Case{STATUS_HW_NORMAL, EEPROM_OP_WRITE, true}, Case{STATUS_HW_PLAY_ONLY, EEPROM_OP_WRITE, false},
          Case{STATUS_HW_PLAY_ONLY, EEPROM_OP_READ, true},
          Case{STATUS_HW_SCHEDULE_RECORD, EEPROM_OP_READ, false}}) {
        SCOPED_TRACE(testing::Message() << c.state << " op " << c.operation);
        enter(c.state);
        // Scripted after enter(), which has started a new engine and cleared the device's record.
        device()->script("eepromCommand", {0, {EEPROM_RESULT_OK}});
        EepromRequest request{};
        request.operation = c.operation;
        const Answer a = run(CMD_EEPROM_COMMAND, &request);
        EXPECT_EQ(device()->callsOf("eepromCommand").size(), c.reachesDevice ? 1u : 0u);
        // A request that reaches the device has its output replaced by the scripted result. A
        // refused one keeps its parameter, here the address of the request.
        EXPECT_EQ(a.output, c.reachesDevice ? EEPROM_RESULT_OK : reinterpret_cast<intptr_t>(&request));
    }
}

TEST_F(EngineStatesTest, StartsStopsAndFailedStartsMoveBetweenTheStates) {
    start();
    notifications();
    EXPECT_EQ(run(CMD_START_PREVIEW, &preview_).result, RESULT_OK);
    EXPECT_EQ(run(CMD_STOP).result, RESULT_OK);
    EXPECT_EQ(states(), (std::vector<intptr_t>{STATUS_HW_PLAY_ONLY, STATUS_HW_NORMAL}));

    // The script is read when a start is called, so changing it now affects the next start
    // although the engine is already running.
    FakeDsControl::script().startOk = false;
    FakeDsControl::script().startError = RESULT_NO_SPACE;
    EXPECT_EQ(run(CMD_START_RECORD).result, RESULT_NO_SPACE);
    // The failed start announces the idle state again, and the recording state does not appear
    // even briefly.
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_HW_NORMAL});
    // Each run is built by a new controller: the failed one was replaced.
    const auto& log = FakeDsControl::log();
    // The log has run since SetUp, so it covers each controller of this test. One more "new" than
    // "delete" means that just the current controller is alive and none was leaked.
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete") + 1, std::count(log.begin(), log.end(), "new"));
}

TEST_F(EngineStatesTest, LeavingPreviewForIdleDeletesTheTimeShiftFileAndLeavingARecordingDoesNot) {
    const std::string ring = kivo::test::freshDir("ring") + "/pause.tsf";
    tunerCom_getKivoProp()->getPauseFileNameSetting()->setValue(ring.c_str());
    start();
    run(CMD_START_PREVIEW_RECORD, &preview_);
    // The fake controller only logs its starts and creates no file, so the test writes one itself.
    // The recording half has to come first, because the preview half deletes the file both use.
    kivo::test::writeFile(ring, "ring");
    run(CMD_STOP);
    EXPECT_NE(GetFileAttributesA(ring.c_str()), INVALID_FILE_ATTRIBUTES);
    run(CMD_START_PREVIEW, &preview_);
    run(CMD_STOP);
    EXPECT_EQ(GetFileAttributesA(ring.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EngineStatesTest, AScheduleRecordWithAnUnterminatedNameFailsWithoutStoringAnything) {
    start();
    IStringSetting* recordName = tunerCom_getKivoProp()->getRecordFileNameSetting();
    recordName->setValue("c:\\KivoRecord\\before.mpg");
    ScheduleRecordCmd s{};
    // Fills the array to its last byte, leaving no terminating zero within it.
    std::memset(s.fileName, 'a', sizeof s.fileName);
    // AV2 differs from the selected TV, so a source stored before the name was checked would show
    // in the comparison below.
    s.videoSource = VIDEO_SOURCE_AV2;
    s.previewParam = reinterpret_cast<intptr_t>(&preview_);
    notifications();
    EXPECT_EQ(run(CMD_START_SCHEDULE_RECORD, &s).result, RESULT_RECORD_PATH_ERROR);
    EXPECT_STREQ(recordName->getValue(), "c:\\KivoRecord\\before.mpg");
    EXPECT_EQ(tunerCom_getVideoProp()->getVideoSourceSetting()->getSelectedKey(), VIDEO_SOURCE_TV);
    EXPECT_TRUE(FakeDsControl::operations().empty());
    EXPECT_TRUE(states().empty());

    // The same record with a terminated name now succeeds, which shows that the name was what made
    // the first attempt fail.
    std::strcpy(s.fileName, "c:\\KivoRecord\\sched.mpg");
    s.videoSource = VIDEO_SOURCE_TV;
    EXPECT_EQ(run(CMD_START_SCHEDULE_RECORD, &s).result, RESULT_OK);
    EXPECT_STREQ(recordName->getValue(), "c:\\KivoRecord\\sched.mpg");
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_HW_SCHEDULE_RECORD});
}

TEST_F(EngineStatesTest, AnInputChangeWhileRecordingKeepsTheGraphOnlyBetweenTheSharedInputs) {
    enter(STATUS_HW_RECORD_ONLY);
    CmdParamRecord av1 = preview_;
    av1.sourceId = VIDEO_SOURCE_AV1;
    // From TV to AV1 the recording goes on: no state change, and only applySource reaches the
    // controller.
    run(CMD_SET_VIDEO_SOURCE, &av1);
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(FakeDsControl::operations(), std::vector<std::string>{"applySource"});

    CmdParamRecord av2 = preview_;
    av2.sourceId = VIDEO_SOURCE_AV2;
    FakeDsControl::log().clear();
    run(CMD_SET_VIDEO_SOURCE, &av2);
    // Going to AV2 ends the recording: the graph is stopped, the engine passes through idle, and
    // it comes out in preview instead of recording again.
    EXPECT_EQ(states(), (std::vector<intptr_t>{STATUS_HW_NORMAL, STATUS_HW_PLAY_ONLY}));
    EXPECT_EQ(FakeDsControl::operations(),
              (std::vector<std::string>{"stop(0)", "startPreview", "applySource"}));
}

TEST_F(EngineStatesTest, AGraphErrorWhilePreviewingDropsTheDeviceForGood) {
    enter(STATUS_HW_PLAY_ONLY);
    // The fake's startPreview() only logs, so the test itself marks the graph as built in the
    // global status.
    tunerCom_getGlobalStatus()->setGraphBuiltPreviewOnly();
    FakeDsControl::script().graphEvents.push_back({NOTIFY_DEVICE_ERROR, 0});
    mc_->onGraphEvent();
    const auto posted = notifications();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (std::pair<int, intptr_t>{NOTIFY_STATE_CHANGED, STATUS_NO_HW_NORMAL}));
    EXPECT_EQ(posted[1], (std::pair<int, intptr_t>{NOTIFY_DEVICE_ERROR, NOTIFY_DEVICE_GONE_VALUE}));
    EXPECT_EQ(mc_->getBinding(), nullptr);
    // The board still answers healthy and present, as SetUp left it, yet the arrival brings
    // nothing back: the binding is gone. In TheBoardUnpluggedAndBack, where no graph error came
    // first, an arrival does restore the device.
    EXPECT_EQ(run(CMD_DEVICE_CHANGED, DEVCHG_ARRIVED).result, RESULT_OK);
    EXPECT_EQ(mc_->getStatus(), STATUS_NO_HW_NORMAL);
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(run(CMD_SET_BRIGHTNESS, 5).result, RESULT_SRC_FILTER_ERROR);
    // No check follows; the call only has to return with the binding already null.
    mc_->onTick(800, true);  // the periodic work is off
}

// An unplug while recording reaches the engine from its graph: the reads' error abort comes first and
// tells the program the device is gone, the device-lost notice after it changes nothing more; a
// device-lost notice alone is taken as the program's device-change command and tells nothing more.
TEST_F(EngineStatesTest, AnUnplugWhileRecordingIsADeviceErrorWhenTheAbortComesFirst) {
    struct Case {
        std::vector<std::pair<int, int>> events;
        std::vector<std::pair<int, intptr_t>> posted;
    };
    const Case cases[] = {
        {{{NOTIFY_DEVICE_ERROR, 0}, {GRAPH_EVENT_DEVICE_LOST, 0}},
         {{NOTIFY_STATE_CHANGED, STATUS_NO_HW_NORMAL}, {NOTIFY_DEVICE_ERROR, NOTIFY_DEVICE_GONE_VALUE}}},
        {{{GRAPH_EVENT_DEVICE_LOST, 0}}, {{NOTIFY_STATE_CHANGED, STATUS_NO_HW_NORMAL}}},
    };
    for (const auto& k : cases) {
        // The previous pass left the board absent, and enter() needs it present to reach the
        // recording state. It is taken away again only after that.
        setBoard(true, true);
        enter(STATUS_HW_RECORD_ONLY);
        tunerCom_getGlobalStatus()->setGraphBuiltRecordOnly();
        setBoard(true, false);
        for (const auto& e : k.events) FakeDsControl::script().graphEvents.push_back(e);
        // One call for each queued event. In the first case the second call has to add no further
        // notice.
        for (size_t i = 0; i < k.events.size(); ++i) mc_->onGraphEvent();
        EXPECT_EQ(notifications(), k.posted) << k.events.size() << " events";
        EXPECT_EQ(mc_->getStatus(), STATUS_NO_HW_NORMAL);
        // An event the engine did not fetch would otherwise be delivered in the next pass.
        FakeDsControl::script().graphEvents.clear();
    }
}

// The program's device-change command can be taken before the graph's own notice of the same unplug:
// the notice waiting in the graph is taken first, so the program still hears the device is gone.
TEST_F(EngineStatesTest, ADeviceRemovalCommandTakesTheGraphsWaitingAbortFirst) {
    // A manual-reset event, initially unsignalled. It stays signalled until the fake resets it on
    // handing out the last queued event, so the engine can see that more are waiting.
    HANDLE pending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    setBoard(true, true);
    enter(STATUS_HW_RECORD_ONLY);
    tunerCom_getGlobalStatus()->setGraphBuiltRecordOnly();
    setBoard(true, false);
    FakeDsControl::script().notifyEvent = pending;
    FakeDsControl::script().graphEvents = {{NOTIFY_DEVICE_ERROR, 0}, {GRAPH_EVENT_DEVICE_LOST, 0}};
    SetEvent(pending);
    // onGraphEvent() is not called in this test: both notices have to come out of this one
    // command.
    run(CMD_DEVICE_CHANGED, DEVCHG_REMOVED);
    EXPECT_EQ(notifications(), (std::vector<std::pair<int, intptr_t>>{
                                   {NOTIFY_STATE_CHANGED, STATUS_NO_HW_NORMAL},
                                   {NOTIFY_DEVICE_ERROR, NOTIFY_DEVICE_GONE_VALUE}}));
    EXPECT_EQ(mc_->getStatus(), STATUS_NO_HW_NORMAL);
    // The script is static and the engine runs until TearDown, so the handle is taken out before
    // it is closed.
    FakeDsControl::script().notifyEvent = nullptr;
    CloseHandle(pending);
}

TEST_F(EngineStatesTest, GraphCompletionStopsAndIsAnnouncedAfterTheStop) {
    enter(STATUS_HW_PLAY_RECORD);
    FakeDsControl::script().graphEvents.push_back({NOTIFY_GRAPH_COMPLETE, 0});
    mc_->onGraphEvent();
    const auto posted = notifications();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (std::pair<int, intptr_t>{NOTIFY_STATE_CHANGED, STATUS_HW_NORMAL}));
    // Only the code is compared; the value that comes with the notice is left open.
    EXPECT_EQ(posted[1].first, NOTIFY_GRAPH_COMPLETE);
}

TEST_F(EngineStatesTest, TheBoardUnpluggedAndBack) {
    enter(STATUS_HW_PLAY_ONLY);
    setBoard(false, false);
    run(CMD_DEVICE_CHANGED, DEVCHG_REMOVED);
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_NO_HW_NORMAL});
    EXPECT_EQ(run(CMD_SET_CONTRAST, 5).result, RESULT_SRC_FILTER_ERROR);
    // The board is still absent, so this arrival changes nothing. Only the one after
    // setBoard(true, true) finds it and returns to idle with a device.
    run(CMD_DEVICE_CHANGED, DEVCHG_ARRIVED);
    EXPECT_TRUE(states().empty());
    setBoard(true, true);
    run(CMD_DEVICE_CHANGED, DEVCHG_ARRIVED);
    EXPECT_EQ(states(), std::vector<intptr_t>{STATUS_HW_NORMAL});
    EXPECT_EQ(run(CMD_START_PREVIEW, &preview_).result, RESULT_OK);
    EXPECT_EQ(mc_->getStatus(), STATUS_HW_PLAY_ONLY);
}

TEST_F(EngineStatesTest, KeepAwakeCallsComeOnTheFourthTickAfterAStateChange) {
    enter(STATUS_HW_PLAY_ONLY);
    // Reset after enter(), so that requests made on the way into the state are not counted.
    kivo::win::testing::resetOsInfo();
    for (int i = 0; i < 4; ++i) mc_->onTick(800, false);
    auto requests = kivo::win::testing::powerRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flags, ES_DISPLAY_REQUIRED);
    // The first request is there after 4 ticks. Ticks 5 to 53 add none and tick 54 brings the
    // second, so the calls repeat every 50 ticks. ES_DISPLAY_REQUIRED without ES_CONTINUOUS only
    // restarts the display's idle timer, hence the repetition.
    for (int i = 0; i < 49; ++i) mc_->onTick(800, false);
    EXPECT_EQ(kivo::win::testing::powerRequests().size(), 1u);
    mc_->onTick(800, false);
    EXPECT_EQ(kivo::win::testing::powerRequests().size(), 2u);
}

TEST(EngineStateEntry, EnteringLivePreviewFromFilePlaybackIsABrokenInvariant) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The constructor runs in a child process and the pattern is matched against its error output.
    // The number after the name is part of the expected text, so a change to it in the message has
    // to be followed here.
    EXPECT_DEATH(HwPlayOnlyStatus(nullptr, nullptr, nullptr, STATUS_HW_PLAY_FILE),
                 "rdx418.msgStatus:129.*Assertion .0. failed");
    EXPECT_DEATH(HwScheduleRecordStatus(nullptr, nullptr, nullptr, STATUS_NO_HW_PLAY_FILE),
                 "rdx418.msgStatus:1333");
    // The counterpart without a death: file playback may be entered from idle, so this object is
    // built in the test process itself.
    HwPlayFileStatus fromIdle(nullptr, nullptr, nullptr, STATUS_HW_NORMAL);
    EXPECT_EQ(fromIdle.getStatus(), STATUS_HW_PLAY_FILE);
}

// handle() blocks the test thread in both halves, so a second thread has to end the wait; if it
// did not work, the test would hang rather than fail.
TEST(EngineUiAck, TheWaitEndsWhenTheProgramAnswersOrTheEngineCloses) {
    HwNormalStatus state(nullptr, nullptr, nullptr, STATUS_NONE);
    ScheduleEndRecord record{};
    std::thread ui([&] {
        // The delay lets the wait begin first in the usual case. The store is atomic because the
        // waiting thread reads the same field.
        Sleep(150);
        std::atomic_ref<int>(record.done).store(1);
    });
    intptr_t output = 0;
    EXPECT_EQ(state.handle(CMD_WAIT_UI_ACK, reinterpret_cast<intptr_t>(&record), &output), RESULT_OK);
    ui.join();

    ScheduleEndRecord never{};
    std::thread closer([] {
        Sleep(150);
        StatusBase::abortUiAckWaits(true);
    });
    state.handle(CMD_WAIT_UI_ACK, reinterpret_cast<intptr_t>(&never), &output);
    closer.join();
    // The abort flag is set through a static function and not tied to this state object, so it is
    // taken back for any later wait.
    StatusBase::abortUiAckWaits(false);
    // The record is still unanswered, so it was the abort that ended the wait.
    EXPECT_EQ(never.done, 0);
}

}  // namespace
