// Test support: the virtual clock moved on only while the watched threads wait on it.
#include "kivotest/ScanClock.h"

#include <chrono>

#include "win/clock.h"

namespace kivo::test {

namespace {

// Waits until the number of waiting threads has not changed for 300 us (5 ms at most).
void settle() {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    auto still = start;
    size_t seen = kivo::win::testing::virtualClockWaiters();
    while (steady_clock::now() - start < std::chrono::milliseconds(5)) {
        std::this_thread::yield();
        size_t now = kivo::win::testing::virtualClockWaiters();
        if (now != seen) {
            seen = now;
            still = steady_clock::now();
        } else if (steady_clock::now() - still > std::chrono::microseconds(300)) {
            return;
        }
    }
}

}  // namespace

ScanClock::ScanClock(uint64_t stepMs, bool exact) {
    kivo::win::testing::installVirtualClock();
    rebase();
    thread_ = std::thread([this, stepMs, exact] {
        auto lastStep = std::chrono::steady_clock::now();
        while (!stop_) {
            size_t waiting = kivo::win::testing::virtualClockWaiters();
            auto now = std::chrono::steady_clock::now();
            if (waiting > background_ || (waiting > 0 && now - lastStep > std::chrono::milliseconds(500))) {
                kivo::win::testing::advanceVirtualClock(stepMs);
                lastStep = now;
                if (exact) settle();
            } else {
                std::this_thread::yield();
            }
        }
    });
}

ScanClock::~ScanClock() {
    stop_ = true;
    thread_.join();
    kivo::win::testing::removeVirtualClock();
}

void ScanClock::rebase() {
    // Threads just started settle into their waits first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    background_ = kivo::win::testing::virtualClockWaiters();
}

uint64_t ScanClock::now() const {
    return kivo::win::clockNowMs();
}

}  // namespace kivo::test
