// A second load on the machine for benchmarks: a process per core that spins until stopped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace kivobench {

class Spinners {
  public:
    explicit Spinners(bool on = true) {
        if (!on) return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            pid_t pid = fork();
            if (pid == 0)
                for (;;) asm volatile("");
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Spinners() {
        for (pid_t p : pids_) kill(p, SIGKILL);
        for (pid_t p : pids_) waitpid(p, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

  private:
    std::vector<pid_t> pids_;
};

}  // namespace kivobench
