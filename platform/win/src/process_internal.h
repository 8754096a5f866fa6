// Process objects behind process and thread handles, and the spawn shared by the start calls.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "win/kernel_object.h"
#include "win/process.h"

namespace kivo::win {

// A process: a child started here (its end seen by a reaper thread), or another process
// opened by pid (its end seen on a pidfd, polled).
class ProcessObject final : public KernelObject {
  public:
    ProcessObject(pid_t pid, bool child);
    ~ProcessObject() override;
    bool isSignaled(DWORD threadId) const override;
    DWORD pollIntervalMs() const override;
    pid_t pid() const { return pid_; }
    // STILL_ACTIVE while it runs.
    bool exitCode(DWORD* code);
    // SIGKILL; the exit code reads `code` afterwards. False when it has ended already.
    bool terminate(UINT code);
    void startReaper(std::shared_ptr<ProcessObject> self);
    static std::shared_ptr<ProcessObject> forPid(pid_t pid);

  private:
    pid_t pid_;
    bool child_;
    int pidfd_ = -1;
    // Guarded by waitMutex().
    bool exited_ = false;
    bool terminated_ = false;
    DWORD terminateCode_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
};

// The main thread of a started process: signalled when the process ends.
class ProcessThreadObject final : public KernelObject {
  public:
    explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
    bool isSignaled(DWORD threadId) const override { return process_->isSignaled(threadId); }
    DWORD pollIntervalMs() const override { return process_->pollIntervalMs(); }

  private:
    std::shared_ptr<ProcessObject> process_;
};

namespace detail {
// Starts `exe` with `argv` (argv[0] as given) in `cwd` (empty: ours) with `env` (null: ours)
// and the standard handles (file handles, or null). Returns a Win32 error or ERROR_SUCCESS.
DWORD spawnProcess(const std::string& exe, const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>* env, const HANDLE stdHandles[3], PROCESS_INFORMATION* pi);
}  // namespace detail

}  // namespace kivo::win
