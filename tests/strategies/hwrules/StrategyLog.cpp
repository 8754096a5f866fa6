#include "StrategyLog.h"

#include <windows.h>

namespace strategytest {

void RecordingSoundCard::note(std::string text) {
    events_.push_back({hw_.calls().size(), GetTickCount(), std::move(text)});
}

std::vector<std::string> RecordingSoundCard::log() const {
    std::vector<std::string> out;
    unsigned long last = 0;
    bool first = true;
    auto emit = [&](unsigned long time, std::string text) {
        if (!first && time > last) out.push_back("wait " + std::to_string(time - last));
        first = false;
        last = time;
        out.push_back(std::move(text));
    };
    size_t e = 0;
    const auto& calls = hw_.calls();
    for (size_t i = 0; i <= calls.size(); ++i) {
        for (; e < events_.size() && events_[e].position <= i; ++e) emit(events_[e].time, events_[e].text);
        if (i == calls.size()) break;
        const kivo::test::HwCall& c = calls[i];
        if (c.name.rfind("get", 0) == 0) continue;
        std::string text = c.name;
        // Arguments that are values, not the pointers of the graphs or the outputs.
        if (c.name != "detectVideoSignal" && c.name != "initTuner" && !c.args.empty()) {
            text += "(";
            for (size_t a = 0; a < c.args.size(); ++a) text += (a ? "," : "") + std::to_string(c.args[a]);
            text += ")";
        }
        emit(c.time, text);
    }
    return out;
}

}  // namespace strategytest

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "win/clock.h"

namespace strategytest {

namespace {

// The scheduler's state letter of one thread of this process ('S' while it blocks).
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

}  // namespace

void runOnVirtualClock(const std::function<void()>& work) {
    namespace vc = kivo::win::testing;
    vc::installVirtualClock();
    const size_t background = vc::virtualClockWaiters();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        work();
        done = true;
    });
    auto asleep = [&] {
        return tid != 0 && vc::virtualClockWaiters() > background && threadState(tid) == 'S';
    };
    while (!done) {
        // Twice, a moment apart: a thread that only waits for a lock is not taken for a sleeper.
        if (asleep()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (asleep() && !done) {
                vc::advanceVirtualClock(10);
                continue;
            }
        }
        std::this_thread::yield();
    }
    worker.join();
    vc::removeVirtualClock();
}

}  // namespace strategytest
