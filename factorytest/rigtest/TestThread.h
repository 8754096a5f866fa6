// The automatic test run: a worker thread that switches the board through its inputs with retries,
// asks the operator for a verdict per item on the result form and ends with the overall verdict.
#pragma once

#include <atomic>

#include "MyDebug.h"
#include "gui/system.h"

class TtestResultForm;
namespace kivo::vcl {
class TCheckBox;
}  // namespace kivo::vcl

// What the run asks of the engine and the main form; every call is made on the run's thread,
// except that requestBoardCheck blocks until the main form has queued the check.
class TestRunPort {
  public:
    virtual ~TestRunPort() = default;
    // The command layer's answers: 10 when the mailbox took the command.
    virtual int setSource(int input) = 0;
    virtual int setChannel(int channel) = 0;
    virtual int play() = 0;
    virtual bool isEngineBusy() = 0;
    virtual int uiState() = 0;
    virtual int signalMask() = 0;
    virtual int currentChannel() = 0;
    virtual int hardwareId() = 0;
    // Whether the product has the input (5445 AV, 5446 S-Video, 5447 tuner, 5456 FM).
    virtual bool hasInput(int input) = 0;
    virtual void requestBoardCheck() = 0;
};

class TestThread : public kivo::vcl::TThread {
  public:
    TestThread(bool createSuspended, bool checkBoard, TestRunPort* port, TtestResultForm* resultForm);
    ~TestThread() override;

    bool isFinished() const { return finished_.load(); }
    void setBoardCheckAnswered() { boardCheckAnswered_.store(true); }
    // Ends every retry loop and wait of the run.
    void requestStop() { stopRequest_.store(true); }
    // Stop request, terminate and wait: the caller then deletes the run.
    void end();

    // The operations that touch the result form run on the UI thread.
    virtual void showTestItems();
    virtual void showSignalResults();
    virtual bool waitForVerdict();
    virtual void beginTunerQuality();
    virtual void endTunerQuality();
    virtual void beginSvhsQuality();
    virtual void endSvhsQuality();
    virtual void beginAvQuality();
    virtual void endAvQuality();
    virtual void beginEepromData();
    virtual void endEepromData();
    virtual void showTestComplete();
    virtual void closeResultForm();
    virtual void beginFmSound();
    virtual void endFmSound();

    int selectSourceWithRetry(int input);
    int setChannelWithRetry(int channel);
    int startPlayWithRetry();
    bool waitForEngineIdle(int timeoutMs);
    int requestEepromCheck();
    // The idle wait of the last retry operation.
    bool lastSwitchTaken() const { return lastIdle_; }

  protected:
    void Execute() override;

  private:
    bool stopping() const { return stopRequest_.load() || Terminated(); }
    template <class Send>
    int sendWithRetry(Send send);
    // Switches to an input for the signal measure; a switch the engine did not take is made once
    // more, and when that fails too the input's lock bit is not trusted.
    void visitInput(int input, int lockBit);
    // One quality item: switch, play when idle, ask; false when the operator ended the run.
    bool qualityItem(int input, void (TestThread::*begin)(), void (TestThread::*end)());
    void beginItem(const char* label, kivo::vcl::TCheckBox* box);
    void endItem(kivo::vcl::TCheckBox* box);

    TestRunPort* port_;
    TtestResultForm* form_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> boardCheckAnswered_{false};
    std::atomic<bool> stopRequest_{false};
    MyDebug debug_{__FILE__, "TestThread"};
    bool hasAv_, hasSvhs_, hasFm_, hasTuner_;
    bool checkBoard_;
    bool lastIdle_ = true;
    int untrustedBits_ = 0;
};
