// What the graph benchmarks share: a private machine for the run (registry, drives, runtime and
// config folders of its own, the boards the caller names), the registration of COM servers and the
// median of timed rounds.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "win/module.h"

namespace graphbench {

// The first picture at the video renderer: the frame sink sets it, a measured run clears and waits.
class FirstFrameLatch {
  public:
    void set() {
        std::lock_guard<std::mutex> g(lock_);
        shown_ = true;
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        shown_ = false;
    }
    bool wait(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, bound, [this] { return shown_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool shown_ = false;
};

// The libraries read the machine's settings when they load, so the program runs again inside a
// private machine. In the first process: sets it up, runs the program again, removes it, and answers
// the child's exit code. In the second: answers -1 and the machine's folder is KIVO_BENCH_DIR.
// `boards` is the KIVO_BOARDS value (empty: the default board).
inline int runInPrivateMachine(char** argv, const char* prefix, const std::string& boards) {
    if (std::getenv("KIVO_BENCH_DIR")) return -1;
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    const std::string d = pattern;
    setenv("KIVO_BENCH_DIR", d.c_str(), 1);
    setenv("KIVO_REGISTRY", (d + "/registry.db").c_str(), 1);
    setenv("KIVO_DEBUG_OUTPUT", (d + "/debug.log").c_str(), 1);
    if (boards.empty())
        unsetenv("KIVO_BOARDS");
    else
        setenv("KIVO_BOARDS", boards.c_str(), 1);
    for (const char* name : {"KIVO_DRIVE_C", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}) {
        const std::string sub = d + "/" + name;
        mkdir(sub.c_str(), 0700);
        setenv(name, sub.c_str(), 1);
    }
    int status = 1;
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv);
        _exit(126);
    }
    if (child > 0) waitpid(child, &status, 0);
    std::system(("rm -rf '" + d + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Registers the COM server module of the programs' folder.
inline bool registerServer(const std::string& binDir, const char* module) {
    HMODULE lib = LoadLibraryA((binDir + "/lib" + module + ".so").c_str());
    auto reg = lib ? reinterpret_cast<HRESULT (*)()>(
                         reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")))
                   : nullptr;
    return reg && SUCCEEDED(reg());
}

// The median wall time of `rounds` runs of `work`, in milliseconds.
inline double medianMs(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto a = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace graphbench
