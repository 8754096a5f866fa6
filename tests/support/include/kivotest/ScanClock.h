// Test support: the virtual clock moved on only while the threads a test watches wait on it. Threads
// that already wait on the clock when the count is taken (construction, or rebase() once the test's
// own threads are idle) are the background; the clock moves in steps of stepMs while more threads than
// that wait. A background thread that stops waiting could leave the watched ones waiting for ever:
// after 500 ms of real time without a step the clock steps anyway.
//
// Exact: after each step the clock waits (in real time) until the woken threads have gone back to
// their waits or on with their work, so that the clock's time is the sum of the watched threads'
// sleeps and waits (at the price of about a third of a millisecond a step).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kivo::test {

class ScanClock {
  public:
    explicit ScanClock(uint64_t stepMs = 10, bool exact = false);
    ~ScanClock();
    ScanClock(const ScanClock&) = delete;
    ScanClock& operator=(const ScanClock&) = delete;

    // Takes the threads waiting now as the background.
    void rebase();
    uint64_t now() const;

  private:
    std::atomic<size_t> background_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kivo::test
