// Test support: the calls of one strategy operation, merged in order.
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

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "win/clock.h"

namespace strategytest {

namespace {

// The scheduler's state letter of one thread of this process ('S' while it blocks), '?' once it is gone.
// Read with plain reads: the thread may end between the open and the read, which fails then (a file
// stream would throw).
char threadState(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return '?';
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof(buf));
    ::close(fd);
    if (n <= 0) return '?';
    std::string text(buf, static_cast<size_t>(n));
    size_t name = text.rfind(')');  // the end of the thread's name, which may hold anything
    return name != std::string::npos && name + 2 < text.size() ? text[name + 2] : '?';
}

}  // namespace

void runOnVirtualClock(const std::function<void()>& work) {
    namespace vc = kivo::win::testing;
    vc::installVirtualClock();
    const size_t background = vc::virtualClockWaiters();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::exception_ptr failed;
    std::thread worker([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        try {
            work();
        } catch (...) {
            failed = std::current_exception();
        }
        done = true;
    });
    auto asleep = [&] {
        return tid != 0 && vc::virtualClockWaiters() > background && threadState(tid) == 'S';
    };
    std::exception_ptr driving;
    try {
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
    } catch (...) {
        // The worker must end before anything leaves here: its sleeps pass at once now.
        driving = std::current_exception();
        while (!done) {
            vc::advanceVirtualClock(1000);
            std::this_thread::yield();
        }
    }
    worker.join();
    vc::removeVirtualClock();
    if (driving) std::rethrow_exception(driving);
    if (failed) std::rethrow_exception(failed);
}

}  // namespace strategytest
