// The channel-number entry: digits, Enter, channel up/down/recall and timer ticks to channel requests.
#pragma once

#include <cstdint>

// Answers of IChInputCtl::handleKey.
inline constexpr int CHINPUT_IGNORED = 111;
inline constexpr int CHINPUT_KEY_PRODUCED = 113;

class IChInputCtl {
  public:
    virtual void setup(int tickIntervalMs, int timeoutMs, int minimum, int maximum) = 0;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual int getCommittedChannel() = 0;
    virtual int getEnteredNumber() = 0;
    virtual void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) = 0;
    virtual int handleKey(int uiState, int key, intptr_t parameter, int* uiKey, intptr_t* keyParameter) = 0;

  protected:
    ~IChInputCtl() = default;
};
