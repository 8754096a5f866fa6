// The channel-number entry: decides when a typed number is complete, commits it after a pause, and
// on an input without a tuner asks for the TV input instead.
#pragma once

#include "IChInputCtl.h"

class ChInputCtl : public IChInputCtl {
  public:
    ChInputCtl() = default;

    // A tick interval of 0 is refused (the time-out is counted in ticks): nothing changes.
    void setup(int tickIntervalMs, int timeoutMs, int minimum, int maximum) override;
    void setRange(int minimum, int maximum) override;
    int getCommittedChannel() override { return committed_; }
    int getEnteredNumber() override { return entered_; }
    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    int handleKey(int uiState, int key, intptr_t parameter, int* uiKey, intptr_t* keyParameter) override;
    virtual ~ChInputCtl() = default;

    int commitNumber(int number, int* uiKey, intptr_t* keyParameter);

    int getTimeoutTicks() const { return timeoutTicks_; }

  private:
    void clearEntry();
    // The key that goes with a channel request: the request itself on a tuner input, else the TV input.
    int produce(int request, int* uiKey, intptr_t* keyParameter);

    int minimum_ = 0;
    int maximum_ = 125;
    int entered_ = 0;
    int timeoutTicks_ = 5;
    int tickCounter_ = 5;
    int digitCount_ = 0;
    int committed_ = 0;
};
