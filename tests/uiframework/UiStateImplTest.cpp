// The UI state object: which engine command each key becomes, the busy gate, the states, the
// last-phase guard, the channel availability keys and the remote and keyboard doors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IVideoProp.h"
#include "RemoteKeyMapping.h"
#include "IKivoProp.h"
#include "UiKeys.h"
#include "UiStateFixture.h"
#include "kivotest/TestEnv.h"
#include "vcl.h"
#include "win/input_keys.h"

using uitest::Ran;

namespace {

class UiStateImplTest : public uitest::UiStateFixture {};

// An engine command record as the mailbox hands it, for notifications the test makes itself.
class FakeCommand : public ICommand {
  public:
    int id = CMD_VIDEO_INFO;
    // The one value a notification writes back; the tests read it to see how the state object
    // acknowledged the phase.
    int ack = -1;
    // The remaining members answer 0 or drop what they are given, so a notification made with this
    // record can't post or run an engine command.
    int postCmd(int, intptr_t, ICmdCallBack*) override { return 0; }
    int getCmd() override { return id; }
    intptr_t getParam() override { return 0; }
    int getResult() override { return 0; }
    intptr_t getOutput() override { return 0; }
    int getStatus() override { return 0; }
    void setCmd(int) override {}
    void setParam(intptr_t) override {}
    void setResult(int) override {}
    void setOutput(intptr_t) override {}
    void setStatus(int) override {}
    void setUiAckStatus(int a) override { ack = a; }
    int getUiAckStatus() override { return ack; }
    int beginProcess() override { return 0; }
    int endProcess() override { return 0; }
};

}  // namespace

// The test plays the engine: handleKey posts a command and runEngine takes it from the mailbox and
// ends it, so both the number and its parameter can be compared.
TEST_F(UiStateImplTest, EachKeyBecomesItsEngineCommand) {
    enter(STATUS_HW_PLAY_ONLY);
    // Some keys pass their parameter on and others send a fixed one. KEY_SET_HUE with 5 sends 5,
    // KEY_VOLUME_UP sends -2, and KEY_VIDEO_INFO given 9 sends 0.
    struct {
        int key;
        intptr_t parameter;
        int command;
        intptr_t commandParameter;
    } cases[] = {
        {KEY_VOLUME_UP, 0, CMD_SET_VOLUME, -2},
        {KEY_VOLUME_DOWN, 0, CMD_SET_VOLUME, -3},
        {KEY_NOISE_REDUCTION, 3, CMD_SET_NOISE_REDUCTION, 3},
        {KEY_3D_ON_OFF, 1, CMD_SET_3D_FILTER, 1},
        {KEY_GR_ON_OFF, 0, CMD_SET_GR_OPTION, 0},
        {KEY_SYS_DETECT_DEVICE_CHANGED, 801, CMD_DEVICE_CHANGED, 801},
        {KEY_SCAN_CH_BY_TUNER, -2, CMD_SCAN_CHANNEL_BY_TUNER, -2},
        {KEY_SCAN_CH_BY_DECODER, 7, CMD_SCAN_CHANNEL_BY_DECODER, 7},
        {KEY_SAVE_SCAN_DATA, 0, CMD_SCAN_CHANNEL_BY_DECODER, -5},
        {KEY_GET_STILL_IMAGE, 0, CMD_GET_STILL_IMAGE, 0},
        {KEY_SET_STREAM_POSITION, 50, CMD_SET_STREAM_POSITION, 50},
        {KEY_SET_STREAM_POSITION_LEFT, 0, CMD_SET_STREAM_POSITION, -5},
        {KEY_SET_STREAM_POSITION_RIGHT, 0, CMD_SET_STREAM_POSITION, -3},
        {KEY_TIME_SHIFT_ON_OFF, 0, CMD_SET_STREAM_POSITION, -6},
        {KEY_MINIMIZE, 0, CMD_SET_STREAM_POSITION, -6},
        {KEY_CH_FINE_TUNE, 4, CMD_SET_FINE_TUNE, 4},
        {KEY_SET_CH_NO, 7, CMD_SET_CHANNEL, 7},
        {KEY_OSD_MENU_CHANGED, 2, CMD_OSD_MENU_CHANGED, 2},
        {KEY_VIDEO_INFO, 9, CMD_VIDEO_INFO, 0},
        {KEY_SET_HUE, 5, CMD_SET_HUE, 5},
        {KEY_SET_BRIGHTNESS, 5, CMD_SET_BRIGHTNESS, 5},
        {KEY_SET_SATURATION, 5, CMD_SET_SATURATION, 5},
        {KEY_SET_CONTRAST, 5, CMD_SET_CONTRAST, 5},
        {KEY_GAMMA_CORRECTION, 5, CMD_SET_GAMMA, 5},
        {KEY_ADJ_COLOR, 1, CMD_ADJUST_COLOR, 1},
        {KEY_SET_AIR_CATV, 1, CMD_SET_AIR_CABLE, 1},
    };
    for (auto c : cases) {
        // In this test 10 is the answer for a key that was turned into an engine command.
        EXPECT_EQ(ui_->handleKey(c.key, c.parameter), 10) << "key " << c.key;
        // The command has to be run to its end before the next key, because keys are dropped while
        // the engine is busy.
        const std::vector<Ran> ran = runEngine();
        // Exactly one command also means that the key started no chain of further ones.
        ASSERT_EQ(ran.size(), 1u) << "key " << c.key;
        EXPECT_EQ(ran[0].command, c.command) << "key " << c.key;
        EXPECT_EQ(ran[0].parameter, c.commandParameter) << "key " << c.key;
    }
    // Kept out of the table because its parameter is the address of a record, not a number that
    // could be compared directly.
    EXPECT_EQ(ui_->handleKey(KEY_SOURCE, VIDEO_SOURCE_SVHS1), 10);
    const std::vector<Ran> ran = runEngine();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].command, CMD_SET_VIDEO_SOURCE);
    // The record is read after the command has ended, so it must not be a local of the call that
    // posted it.
    EXPECT_EQ(reinterpret_cast<const CmdParamRecord*>(ran[0].parameter)->sourceId, VIDEO_SOURCE_SVHS1);
}

TEST_F(UiStateImplTest, KeysOutsideTheTableAndTheIgnoredOnesDoNothing) {
    enter(STATUS_HW_NORMAL);
    // A listed key that is ignored and a number that is no key at all give the same answer, 0.
    for (int key : {KEY_TV_BOX_PC_TV_MODE, KEY_ESC, KEY_CH_ESC, KEY_VOLUME, 12345, -1})
        EXPECT_EQ(ui_->handleKey(key, 0), 0) << key;
    // Answers 1 although no engine command follows, as the empty run below shows.
    EXPECT_EQ(ui_->handleKey(KEY_SCHEDULE_START, 0), 1);
    EXPECT_TRUE(runEngine().empty());
    EXPECT_EQ(ui_->handleKey(KEY_FULL_SCREEN_TOGGLE, 0), 1);
    // This key is handed to the video window, and the fake forms manager records it.
    EXPECT_EQ(forms_->videoWindowKeys, std::vector<int>{KEY_FULL_SCREEN_TOGGLE});
}

TEST_F(UiStateImplTest, WhileTheEngineIsBusyEveryKeyIsDropped) {
    enter(STATUS_HW_PLAY_ONLY);
    // Puts a command into the mailbox and begins it without ending it, which keeps the engine busy
    // for the whole loop.
    holdEngine();
    for (int key : {KEY_PLAY, KEY_STOP, KEY_VOLUME_UP, 5, KEY_FULL_SCREEN_TOGGLE, KEY_RESTORE_1_2_SIZE,
                    KEY_SCHEDULE_START, KEY_CLOSE_AP, KEY_TRAY_SCHEDULE_RECORD})
        EXPECT_EQ(ui_->handleKey(key, 0), 0) << key;
    // The gate stands before the windows as well as the engine: neither the full-screen key nor
    // the close key got through.
    EXPECT_TRUE(forms_->videoWindowKeys.empty());
    EXPECT_EQ(form_->closeRequests, 0);
    // Ending the held command opens the gate again, and the next key is accepted without any other
    // reset.
    finishHeld();
    EXPECT_EQ(ui_->handleKey(KEY_VOLUME_UP, 0), 10);
}

TEST_F(UiStateImplTest, StatesWithoutAClassChangeNothingAndTellNobody) {
    enter(STATUS_HW_PLAY_ONLY);
    ui_->setPaused(true);
    // The number of state notices so far, so that a further one would show even if it named the
    // same state.
    const size_t told = forms_->states.size();
    // Neither number leads to a state object, so the state, its pause flag and the list of notices
    // must all stay as they were.
    ui_->setUiState(STATUS_HW_PLAY_ONLY, 6794);
    ui_->setUiState(STATUS_HW_PLAY_ONLY, 6797);
    EXPECT_EQ(ui_->getStateCode(), STATUS_HW_PLAY_ONLY);
    EXPECT_TRUE(ui_->isPaused());
    EXPECT_EQ(forms_->states.size(), told);
    enter(STATUS_HW_PLAY_RECORD);
    EXPECT_FALSE(ui_->isPaused()) << "a new state starts unpaused";
    EXPECT_EQ(forms_->states.back(), STATUS_HW_PLAY_RECORD);
}

TEST_F(UiStateImplTest, ARepeatedPhaseIsHandledOnce) {
    FakeCommand command;
    // Phase 1 is the start of a command and 0 its end. The fixture resets the remembered phase for
    // each test, so this first start is not taken for a repeat.
    ui_->onCommandNotify(1, &command);
    ui_->onCommandNotify(1, &command);
    EXPECT_EQ(command.ack, ICommand::CMD_UiAckBusy);
    EXPECT_EQ(manager()->isCommandBusy(), 1);
    // The end phase clears the busy flag and changes the acknowledge from busy to OK on the same
    // record.
    ui_->onCommandNotify(0, &command);
    EXPECT_EQ(command.ack, ICommand::CMD_UiAckOk);
    EXPECT_EQ(manager()->isCommandBusy(), 0);
    ui_->onCommandNotify(1, &command);
    ui_->onCommandNotify(0, &command);
    ui_->onCommandNotify(0, &command);
    // The six calls carry the phases 1, 1, 0, 1, 0, 0. Dropping the second and the last leaves two
    // starts and two ends.
    EXPECT_EQ(forms_->started.size(), 2u);
    EXPECT_EQ(forms_->completed.size(), 2u);
}

TEST_F(UiStateImplTest, TheAvailabilityKeysSetAndClearBothBitsWithoutTheEngine) {
    enter(STATUS_HW_PLAY_ONLY);
    IChannelProp* table = tunerCom_getChannelProp(-1);
    ASSERT_NE(table, nullptr);
    const int channel = table->getCurrentChannel();
    // Returns 0 although it changes the channel table, so 0 does not mean that a key had no
    // effect.
    EXPECT_EQ(ui_->handleKey(KEY_CH_NOT_AVAILABLE, 0), 0);
    EXPECT_FALSE(table->isChannelOk(channel));
    EXPECT_FALSE(table->isChannelEnabled(channel));
    EXPECT_EQ(ui_->handleKey(KEY_CH_AVAILABLE, 0), 0);
    // Both bits are set again, which also returns the shared channel table to a usable entry for
    // this channel.
    EXPECT_TRUE(table->isChannelOk(channel));
    EXPECT_TRUE(table->isChannelEnabled(channel));
    EXPECT_TRUE(runEngine().empty());
}

TEST_F(UiStateImplTest, RemoteCodesAndKeyboardKeysReachTheWindowsAsUiKeys) {
    // The type is set first and the mapping reset after it, so that no mapping kept from before
    // answers for this remote.
    tunerCom_getHardwareProp()->setParam(HWPARAM_REMOTE_TYPE, 1);
    RemoteKeyMapping::resetForTesting();
    enter(STATUS_HW_PLAY_ONLY);
    EXPECT_EQ(ui_->handleRemoteCode(3), 1);  // volume up
    ASSERT_EQ(uitest::ids(runEngine()), std::vector<int>{CMD_SET_VOLUME});
    EXPECT_EQ(ui_->handleRemoteCode(74), 0) << "a code without a key";
    int key = 0;
    // Starts at 99 so that the 0 expected below can only come from translateKey writing it.
    intptr_t parameter = 99;
    // This only translates: the key and parameter come back through the pointers, and the caller
    // decides what to do with them.
    EXPECT_EQ(ui_->translateKey(ssShift, 'L', &key, &parameter), 1);
    EXPECT_EQ(key, KEY_SET_STREAM_POSITION_LEFT);
    EXPECT_EQ(parameter, 0);
}

namespace {

// An IR program that writes the arguments it got, one start per line.
std::string makeIrProgram(const std::string& folder, mode_t mode) {
    const std::string log = folder + "/irpump.log";
    const std::string program = folder + "/irpump";
    // Appends one line for each start. Without arguments $* is empty, so the line is "start " with
    // its blank still there.
    kivo::test::writeFile(program, "#!/bin/sh\necho \"start $*\" >> '" + log + "'\n");
    // The mode decides whether the program may be started: the tests use 0755, which only the
    // owner can write, and 0775, which the group can write too.
    chmod(program.c_str(), mode);
    return log;
}

// Waits up to about 30 seconds. It counts line ends and not characters, so a start counts only
// once its line is complete.
bool waitForLines(const std::string& path, size_t lines) {
    for (int i = 0; i < 1500; ++i) {
        const std::string text = kivo::test::readFile(path);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST_F(UiStateImplTest, TheIrProgramOfItsProductStartsWithTheStateObjectAndAgainAtItsEnd) {
    const std::string folder = kivo::test::freshDir("irpump");
    const std::string log = makeIrProgram(folder, 0755);
    // The folder and the product have to be set before the state object below is made, because its
    // constructor starts the program. The fixture's own object was made earlier, with board 800.
    UiStateImpl::setIrProgramFolder(folder);
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    ASSERT_EQ(tunerCom_getKivoProp()->getHardwareId(), 850);
    {
        // Declared before the state object and so destroyed after it, because that object keeps
        // using the callback until its end.
        CmdCallBack callback;
        UiStateImpl ui(200, &callback);
        // The first line must be there before the object ends. Otherwise the two processes could
        // write in either order and the comparison below would be unsteady.
        ASSERT_TRUE(waitForLines(log, 1));
    }
    ASSERT_TRUE(waitForLines(log, 2));
    // The start with the object passes -s and the one at its end passes nothing.
    EXPECT_EQ(kivo::test::readFile(log), "start -s\nstart \n");
    // The folder is a static setting, so it is cleared here for the tests that follow.
    UiStateImpl::setIrProgramFolder("");
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
}

TEST_F(UiStateImplTest, TheIrProgramIsNotRunWhenOthersCanChangeItOrTheProductHasNone) {
    const std::string folder = kivo::test::freshDir("irpump");
    // The product fits in this first half, but 0775 lets the group change the file, which is
    // enough to refuse it.
    const std::string log = makeIrProgram(folder, 0775);
    UiStateImpl::setIrProgramFolder(folder);
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    { UiStateImpl ui(200, &callback_); }
    const std::string other = kivo::test::freshDir("irpump");
    // The second half turns it round: the mode is acceptable, but board 800 has no IR program.
    const std::string otherLog = makeIrProgram(other, 0755);
    UiStateImpl::setIrProgramFolder(other);
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    { UiStateImpl ui(200, &callback_); }
    // A program that was started would have written by now; give it time, then look.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // An empty text means that the log never received a line, neither from the constructor nor
    // from the destructor.
    EXPECT_EQ(kivo::test::readFile(log), "");
    EXPECT_EQ(kivo::test::readFile(otherLog), "");
    UiStateImpl::setIrProgramFolder("");
}
