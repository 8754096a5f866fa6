// A thread that runs one step per period of the platform clock until it is stopped, so a virtual
// clock in tests drives the boards' streams frame by frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "win/types.h"

namespace kivo::boards {

class Pacer {
  public:
    ~Pacer();  // stops
    // Runs step(n) for n = 0, 1, ... at start + n * periodNum / periodDen seconds on the platform
    // clock; a step that returns false ends the run.
    bool start(int64_t periodNum, int64_t periodDen, std::function<bool(uint64_t n)> step);
    // Asks the thread to stop and joins it.
    void stop();
    bool running() const { return running_; }

  private:
    void run(int64_t periodNum, int64_t periodDen);

    std::function<bool(uint64_t)> step_;
    std::thread thread_;
    HANDLE stopEvent_ = nullptr;
    std::atomic<bool> running_{false};
};

}  // namespace kivo::boards
