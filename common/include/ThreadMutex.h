// Thread mutex and its scoped guard: the one process-local, re-entrant lock of the system's code.
#pragma once

#include "win/sync.h"

class ThreadMutex {
  public:
    ThreadMutex();
    ~ThreadMutex();
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    // Blocks until free or already held by the calling thread (re-entrant).
    void lock();
    // Leaves once.
    void unlock();

  private:
    CRITICAL_SECTION section_;
};

// Holds the mutex from construction to destruction, or until an early unlock.
class ThreadMutexGuard {
  public:
    explicit ThreadMutexGuard(ThreadMutex* mutex);
    ~ThreadMutexGuard();
    ThreadMutexGuard(const ThreadMutexGuard&) = delete;
    ThreadMutexGuard& operator=(const ThreadMutexGuard&) = delete;

    // Enters the mutex unless this guard already holds it, so the destructor's single leave balances it.
    void lock();
    // Leaves only while this guard holds the mutex.
    void unlock();
    bool isLocked() const { return locked_ == 1; }

  private:
    ThreadMutex* mutex_;
    int locked_;
};
