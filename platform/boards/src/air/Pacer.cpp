// The stepping thread of the boards' paced streams.
#include "Pacer.h"

#include "win/clock.h"
#include "win/sync.h"

namespace kivo::boards {

// Runs a callback on its own thread at fixed periods until the callback returns false or stop() is
// called. After a run that ended by itself, stop() is still needed before start() succeeds again,
// because the thread remains joinable.
Pacer::~Pacer() {
    stop();
}

bool Pacer::start(int64_t periodNum, int64_t periodDen, std::function<bool(uint64_t)> step) {
    if (thread_.joinable() || periodNum <= 0 || periodDen <= 0) return false;
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent_) return false;
    step_ = std::move(step);
    running_ = true;
    thread_ = std::thread([this, periodNum, periodDen] { run(periodNum, periodDen); });
    return true;
}

void Pacer::stop() {
    // Signalling before the join cuts short a wait for the next step.
    if (stopEvent_) SetEvent(stopEvent_);
    if (thread_.joinable()) thread_.join();
    if (stopEvent_) CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
    running_ = false;
}

void Pacer::run(int64_t periodNum, int64_t periodDen) {
    uint64_t startMs = kivo::win::clockNowMs();
    for (uint64_t n = 0;; ++n) {
        // Counted from the start, so rounding does not build up: at 1001/30000 s, step 3 is due at
        // 100 ms.
        uint64_t due =
            startMs + static_cast<uint64_t>(static_cast<int64_t>(n) * periodNum * 1000 / periodDen);
        uint64_t now = kivo::win::clockNowMs();
        DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
        if (WaitForSingleObject(stopEvent_, wait) != WAIT_TIMEOUT) break;
        if (!step_(n)) break;
    }
    running_ = false;
}

}  // namespace kivo::boards
