// The automatic test run on a fake engine: item order, verdicts, early ends, the bounded waits and
// the inputs whose switch the engine never took. Time is the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "TestThread.h"
#include "TtestResultForm.h"
#include "gui/testing.h"
#include "win/clock.h"

namespace vt = kivo::win::testing;
using namespace kivo::vcl;

namespace {

// An engine that takes every command (or refuses the first ones), reports busy once after each
// taken command, except for inputs whose switches it never takes.
class FakeEngine : public TestRunPort {
  public:
    // hasInput answers from this set, so a test that removes an input models a product without it.
    std::set<int> inputs = {5445, 5446, 5447, 5456};
    int mask = 0x111;
    // The count starts anew after each taken command. With 2, the first two calls return 0, the
    // third returns 10, and the next command is again refused twice.
    int refusals = 0;             // commands refused before each is taken
    bool neverBusy = false;       // no command ever shows as busy
    std::set<int> untakenInputs;  // switches to these never show as busy
    int hardware = 800;

    int setSource(int input) override { return take(input); }
    // Channels go into the log as negative numbers so that they can't be mistaken for inputs:
    // channel 7 becomes -8, and channel 0 becomes -1 rather than 0.
    int setChannel(int channel) override { return take(-channel - 1); }
    int play() override { return take(200000); }
    // Asking uses up the answer: the first poll after a taken command gets true, the next one
    // false. Commands set the count rather than add to it, so two commands without a poll between
    // them still show as busy only once.
    bool isEngineBusy() override {
        std::lock_guard<std::mutex> lock(m_);
        if (busyLeft_ == 0) return false;
        --busyLeft_;
        return true;
    }
    int uiState() override { return 6796; }
    int signalMask() override { return mask; }
    int currentChannel() override { return 7; }
    int hardwareId() override { return hardware; }
    bool hasInput(int input) override { return inputs.count(input) != 0; }
    // Only counts the request. The answer has to come from the test, as drive() gives it through
    // the form and the run.
    void requestBoardCheck() override { boardChecks.fetch_add(1); }

    // Returns a copy made under the lock, so a test can look at it while the run is still sending
    // commands.
    std::vector<int> log() {
        std::lock_guard<std::mutex> lock(m_);
        return log_;
    }
    int attempts() {
        std::lock_guard<std::mutex> lock(m_);
        return attempts_;
    }
    std::atomic<int> boardChecks{0};

  private:
    // Common path of the three commands: 10 means taken, 0 refused. A refused call counts as an
    // attempt but leaves the log and the busy state as they were, so attempts() can grow while
    // log() stays empty.
    int take(int what) {
        std::lock_guard<std::mutex> lock(m_);
        ++attempts_;
        if (refusedSoFar_ < refusals) {
            ++refusedSoFar_;
            return 0;
        }
        refusedSoFar_ = 0;
        log_.push_back(what);
        // The condition covers both cases before the ?: picks a value. An untaken input is
        // therefore still logged and answered with 10; the missing busy report is the only sign
        // that the switch did not happen.
        busyLeft_ = neverBusy || untakenInputs.count(what) ? 0 : 1;
        return 10;
    }
    std::mutex m_;
    std::vector<int> log_;
    int busyLeft_ = 0;
    int refusedSoFar_ = 0;
    int attempts_ = 0;
};

class TestRunTest : public ::testing::Test {
  protected:
    // The GUI and the clock are replaced before the form exists, and the run is created later
    // still, so both work on the test versions from their start.
    void SetUp() override {
        kivo::gui::testing::install();
        vt::installVirtualClock();
        form_ = new TtestResultForm(Application);
    }
    void TearDown() override {
        // The run goes first because it was given pointers to the form and the engine. The virtual
        // clock goes last, since the run's sleeps depend on it.
        run_.reset();
        delete form_;
        vt::removeVirtualClock();
    }

    // Runs the test until it finishes; the operator sees each item's text once and answers it;
    // the main form's part (the board check answer) is played by answerBoardCheck.
    void drive(const std::function<void(const std::string&)>& operatorAnswer, bool answerBoardCheck = true,
               bool checkBoard = true) {
        // The run is under way from here on; no separate start call follows.
        run_ = std::make_unique<TestThread>(false, checkBoard, &engine_, form_);
        std::string last;
        int checksAnswered = 0;
        // This limit is in real time, not virtual time, so a run that hangs ends the loop and
        // fails the assertion below instead of blocking the test program.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!run_->isFinished() && std::chrono::steady_clock::now() < end) {
            kivo::gui::testing::pump();
            const std::string item = form_->testItemLabel->Caption();
            // The operator is called on a change of caption only, so one item gets one answer
            // however often the loop comes round. The closing caption is recorded in items_ as
            // well if the loop still sees it.
            if (item != last) {
                last = item;
                items_.push_back(item);
                if (operatorAnswer) operatorAnswer(item);
            }
            // Answers one request per pass. The result is put in the form before the run is told
            // of it, so the run can't go on with the old value.
            if (answerBoardCheck && engine_.boardChecks.load() > checksAnswered) {
                ++checksAnswered;
                form_->setEepromResult(true);
                run_->setBoardCheckAnswered();
            }
            // Virtual time moves only while something waits on the clock. Otherwise the loop
            // sleeps briefly in real time, so the run's bounded waits aren't used up while its
            // thread is still working.
            if (vt::virtualClockWaiters() > 0)
                vt::advanceVirtualClock(10);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A failed ASSERT in this helper leaves drive() only; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(run_->isFinished());
        // Handles what is still queued for the form after the run has finished, before the test
        // reads captions and check boxes.
        kivo::gui::testing::pump();
    }
    // Plays the operator: Escape for falseItem, Space for the others. The signal test is left out
    // because it takes no verdict. "Test Complete (OK)" also contains "Test", so it gets a key too
    // if the loop sees it.
    static void answerAll(TtestResultForm* form, const std::string& item, const std::string& falseItem = {}) {
        if (item.find("Test") != std::string::npos && item != "AV SVHS TUNER Signal Test")
            form->onVerdictKey(0, item == falseItem ? VK_ESCAPE : VK_SPACE);
    }
    // Picks the items an operator has to judge; the signal test and the closing caption contain
    // neither word.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const std::string& i : items_)
            if (i.find("Quality") != std::string::npos || i.find("Sound") != std::string::npos)
                out.push_back(i);
        return out;
    }

    FakeEngine engine_;
    TtestResultForm* form_ = nullptr;
    std::unique_ptr<TestThread> run_;
    std::vector<std::string> items_;
};

}  // namespace

TEST_F(TestRunTest, EveryLockedInputIsPlayedAndJudgedInOrderThenTheBoardIsChecked) {
    drive([this](const std::string& item) { answerAll(form_, item); });
    EXPECT_EQ(asked(), (std::vector<std::string>{"AV Quality Test", "SVHS Quality Test", "Tuner Quality Test",
                                                 "FM Sound Test"}));
    // Signal visits S-Video, the tuner's channel then input, AV; then each item's switch and play.
    EXPECT_EQ(engine_.log(),
              (std::vector<int>{5446, -8, 5447, 5445, 5445, 200000, 5446, 200000, 5447, 200000, 5456}));
    EXPECT_EQ(engine_.boardChecks.load(), 1);
    EXPECT_EQ(form_->testItemLabel->Caption(), "Test Complete (OK)");
    EXPECT_EQ(form_->okButton->Caption(), "Test Pass");
    // With the other button hidden, the remaining one is centred in the form.
    EXPECT_EQ(form_->okButton->Left(), (form_->Width() - form_->okButton->Width()) / 2);
    EXPECT_FALSE(form_->falseButton->Visible());
    for (TCheckBox* b : {form_->avSignalCheckBox, form_->svhsSignalCheckBox, form_->tunerSignalCheckBox,
                         form_->avQualityCheckBox, form_->svhsQualityCheckBox, form_->tvQualityCheckBox,
                         form_->fmSoundCheckBox, form_->epromDataCheckBox})
        EXPECT_TRUE(b->Checked()) << b->Name();
    EXPECT_TRUE(form_->closed());
}

TEST_F(TestRunTest, AFalseVerdictKeepsTheRunGoingAndFailsIt) {
    drive([this](const std::string& item) { answerAll(form_, item, "AV Quality Test"); });
    EXPECT_EQ(asked().size(), 4u);
    EXPECT_FALSE(form_->avQualityCheckBox->Checked());
    EXPECT_EQ(form_->testItemLabel->Caption(), "Test Complete (FALSE)");
    EXPECT_EQ(form_->okButton->Caption(), "No Pass");
}

TEST_F(TestRunTest, ClosingTheResultWindowAtTheTunerItemEndsTheRunWithoutFmAndBoardCheck) {
    drive([this](const std::string& item) {
        if (item == "Tuner Quality Test") {
            // SendMessage returns after the form has handled the close, so this item ends without
            // a verdict key.
            SendMessageA(form_->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            answerAll(form_, item);
        }
    });
    EXPECT_EQ(asked(),
              (std::vector<std::string>{"AV Quality Test", "SVHS Quality Test", "Tuner Quality Test"}));
    EXPECT_EQ(engine_.boardChecks.load(), 0);
    // Neither closing caption may have appeared: a run cut short reports no overall result.
    EXPECT_EQ(std::count(items_.begin(), items_.end(), "Test Complete (OK)") +
                  std::count(items_.begin(), items_.end(), "Test Complete (FALSE)"),
              0);
}

TEST_F(TestRunTest, OtherSystemCommandsOfTheResultWindowAreDropped) {
    // No run is started here; the form alone is asked whether the command or the key counts as an
    // answer.
    SendMessageA(form_->Handle(), WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_FALSE(form_->answered());
    EXPECT_FALSE(form_->closed());
    // A key that is no verdict comes back as 1 and leaves the item unanswered.
    EXPECT_EQ(form_->onVerdictKey(0, 'Q'), 1);
    EXPECT_FALSE(form_->answered());
}

TEST_F(TestRunTest, AnEngineThatRefusesAndNeverReportsBusyStillEndsTheRunInBoundedWaits) {
    // More refusals than the whole run makes attempts, so not one command is taken.
    engine_.refusals = 1000;
    engine_.neverBusy = true;
    engine_.mask = 0;
    // The board check is requested but not answered, so that wait has to run out as well.
    drive([this](const std::string& item) { answerAll(form_, item); }, false);
    // Nothing locked, so nothing was asked.
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(engine_.boardChecks.load(), 1);
    EXPECT_FALSE(form_->epromDataCheckBox->Checked());
    EXPECT_EQ(form_->testItemLabel->Caption(), "Test Complete (FALSE)");
    // Seven switches given up after 50 tries each: S-Video, tuner and AV twice (the engine never
    // took them), the channel once; the run still ended.
    EXPECT_EQ(engine_.attempts(), 350);
}

TEST_F(TestRunTest, AnInputWhoseSwitchIsNotTakenIsSwitchedAgainAndItsLockIsNotTrusted) {
    engine_.untakenInputs = {5445};
    engine_.mask = 0x111;  // the AV bit left over from another input
    drive([this](const std::string& item) { answerAll(form_, item); });
    const std::vector<int> log = engine_.log();
    // Stops the test here if the log is too short, because the next line takes five entries from
    // it.
    ASSERT_GE(log.size(), 5u);
    // A normal run opens with the same five entries, where the second 5445 is the AV quality item.
    // Here AV is not asked, so the second 5445 is the repeated switch.
    EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + 5), (std::vector<int>{5446, -8, 5447, 5445, 5445}));
    EXPECT_FALSE(form_->avSignalCheckBox->Checked());
    EXPECT_EQ(asked(),
              (std::vector<std::string>{"SVHS Quality Test", "Tuner Quality Test", "FM Sound Test"}));
    EXPECT_EQ(form_->testItemLabel->Caption(), "Test Complete (FALSE)");
}

TEST_F(TestRunTest, AProductWithoutTunerAndFmIsJudgedOnItsOwnInputs) {
    engine_.inputs = {5445, 5446};
    // Bit 0x001 is missing from the mask, yet the run must pass, because the verdict counts only
    // the two inputs that exist.
    engine_.mask = 0x110;
    drive([this](const std::string& item) { answerAll(form_, item); }, true, false);
    EXPECT_FALSE(form_->tunerSignalCheckBox->Visible());
    EXPECT_FALSE(form_->fmSoundCheckBox->Visible());
    EXPECT_EQ(engine_.boardChecks.load(), 0);
    EXPECT_EQ(form_->testItemLabel->Caption(), "Test Complete (OK)");
}

TEST_F(TestRunTest, EndingTheRunFromTheUiThreadStopsItsVerdictWait) {
    run_ = std::make_unique<TestThread>(false, true, &engine_, form_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Nobody answers here, so the run stops at the first item that needs a verdict.
    while (form_->testItemLabel->Caption() != "AV Quality Test" && std::chrono::steady_clock::now() < end) {
        kivo::gui::testing::pump();
        if (vt::virtualClockWaiters() > 0) vt::advanceVirtualClock(10);
    }
    // Checked before the clock thread is created: leaving the test with a running std::thread
    // would end the program.
    ASSERT_EQ(form_->testItemLabel->Caption(), "AV Quality Test");
    // The run's sleeps end on its clock; time goes on while the UI thread waits.
    std::atomic<bool> ended{false};
    // end() blocks this thread until the run is over, so another thread has to move the virtual
    // clock meanwhile.
    std::thread clock([&] {
        while (!ended.load()) {
            if (vt::virtualClockWaiters() > 0) vt::advanceVirtualClock(10);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    run_->end();
    // Set only after end() has returned, so the clock runs for the whole wait. The join comes
    // before the captured flag goes out of scope.
    ended.store(true);
    clock.join();
    EXPECT_TRUE(run_->isFinished());
    EXPECT_EQ(engine_.boardChecks.load(), 0);
}
