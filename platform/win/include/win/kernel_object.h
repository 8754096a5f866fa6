// Waitable kernel objects and the process's handle table, shared by every platform area.
//
// One process-wide mutex guards the state of every waitable object, and one condition
// variable wakes every waiter when any state changes; waits re-check their objects.
// That keeps WaitForMultipleObjects exact (all-or-nothing acquisition, lowest index wins)
// at the modest object counts of this system.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace kivo::win {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
  public:
    virtual ~KernelObject() = default;

    // The three calls below run with waitMutex() held.
    // True when a wait by thread `threadId` would be satisfied now.
    virtual bool isSignaled(DWORD threadId) const = 0;
    // The wait of `threadId` was satisfied by this object: auto-reset events reset,
    // mutexes and semaphores are taken. Returns true when the object was abandoned
    // (a mutex whose owner died), so that the wait answers WAIT_ABANDONED_0 + i.
    virtual bool acquire(DWORD threadId) {
        (void)threadId;
        return false;
    }
    // Objects whose state changes outside this process (a mutex shared between
    // processes) cannot wake waiters: waits on them re-check at this interval.
    virtual DWORD pollIntervalMs() const { return 0; }

    // Takes the object for `threadId` if it is signalled now (wait-any and wait-all use
    // this). Objects shared with other processes override it, because their state can
    // change between isSignaled and acquire. Runs with waitMutex() held.
    virtual bool tryAcquire(DWORD threadId, bool* abandoned) {
        if (!isSignaled(threadId)) return false;
        *abandoned = acquire(threadId);
        return true;
    }
    // Undoes a tryAcquire when a wait-all could not take every object at once.
    virtual void unacquire(DWORD threadId) { (void)threadId; }

    // Called once when the last handle to the object is closed (without waitMutex()).
    virtual void onLastHandleClosed() {}
};

// The lock around every waitable object's state.
std::mutex& waitMutex();
// Wakes every waiting thread so that it re-checks its objects. Call after changing
// an object's state, with or without waitMutex() held.
void notifyWaiters();

// Takes objects the way WaitForMultipleObjects does, for waits built elsewhere
// (MsgWaitForMultipleObjects): wait-any takes the lowest signalled index, wait-all takes
// every object at once or none (giving back what an object shared with another process
// refused). Runs with waitMutex() held. Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i,
// or WAIT_TIMEOUT while the wait is not satisfied.
DWORD tryTakeObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD threadId);

// Handle table. Handles are process-local, never 0 or INVALID_HANDLE_VALUE, and a
// closed handle's value is not reused soon.
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(lookupHandle(h));
}
// Removes the handle; when it was the object's last handle, onLastHandleClosed runs.
bool closeHandleEntry(HANDLE h);
// A second handle to the same object (DuplicateHandle within the process).
HANDLE duplicateHandleEntry(HANDLE h);

// The calling thread's id as GetCurrentThreadId answers it.
DWORD currentThreadId();

// Number of open handles in the table (leak checks in tests).
size_t openHandleCount();

}  // namespace kivo::win
