// Threads: CreateThread on POSIX threads, waitable thread objects, cooperative stop requests.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "win/clock.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/sync.h"

namespace kivo::win {

namespace {

// Runs Win32 threads on detached POSIX threads. Each thread has one shared ThreadObject, which
// handles refer to and which the thread itself holds through a thread-local hook until it ends.
// State changes are made under waitMutex() and followed by notifyWaiters(), so that blocked waits
// look again. Stopping is cooperative: TerminateThread records a request, and the thread's own
// code has to notice it through the flag or the event. However a thread ends, finishThread settles
// its exit code and marks the object signalled.
class ThreadObject : public KernelObject {
  public:
    bool isSignaled(DWORD) const override { return exited; }

    // Guarded by waitMutex().
    DWORD id = 0;
    // Never reset once set, so an ended thread stays signalled for later waits too.
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    // Set when the thread passes the suspension gate in threadMain; from then on SuspendThread
    // refuses.
    bool started = false;
    int priority = THREAD_PRIORITY_NORMAL;
    DWORD stopCode = 0;
    // Set by ExitThread, since the exit hook has no other way to learn the code.
    bool hasPendingExitCode = false;
    DWORD pendingExitCode = 0;

    // Atomic because threadStopRequested reads it without taking waitMutex().
    std::atomic<bool> stopRequested{false};
    HANDLE stopEvent = nullptr;  // made by CreateThread
    bool ours = false;           // made by CreateThread
};

// Ends the thread's object: mutexes first, so a waiter woken by the thread's end sees them abandoned.
void finishThread(const std::shared_ptr<ThreadObject>& t, DWORD code) {
    detail::abandonMutexesOwnedBy(t->id);
    HANDLE stopEvent;
    {
        // A thread that returns from threadMain comes here twice, first directly and then from its
        // exit hook. The second call stops at the exited check, and taking the event out under the
        // lock means it is closed once.
        std::lock_guard<std::mutex> lock(waitMutex());
        if (t->exited) return;
        stopEvent = t->stopEvent;
        t->stopEvent = nullptr;
    }
    // Before the thread counts as ended, so that a joiner finds no handle of it left.
    if (stopEvent) closeHandleEntry(stopEvent);
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // Later lines win: ExitThread's code replaces the passed one, and a stop request replaces
        // both. A routine returning 5 after TerminateThread(h, 9) ends with 9.
        if (t->hasPendingExitCode) code = t->pendingExitCode;
        if (t->stopRequested.load()) code = t->stopCode;
        t->exitCode = code;
        t->exited = true;
    }
    notifyWaiters();
}

// Its destructor runs as the thread ends, including after pthread_exit. The 0 it passes is only a
// default, which a code stored by ExitThread replaces.
struct ThreadExitHook {
    std::shared_ptr<ThreadObject> self;
    ~ThreadExitHook() {
        if (self)
            finishThread(self, 0);
        else
            detail::abandonMutexesOwnedBy(currentThreadId());
    }
};

thread_local ThreadExitHook t_hook;

// Makes the object on first use for threads that CreateThread did not start, such as the main
// thread. Those have no stop event, so threadStopEvent returns null on them.
std::shared_ptr<ThreadObject> currentThread() {
    if (!t_hook.self) {
        auto t = std::make_shared<ThreadObject>();
        t->id = currentThreadId();
        t->started = true;
        t_hook.self = t;
    }
    return t_hook.self;
}

// Heap-allocated by CreateThread; ownership passes to threadMain once pthread_create succeeds.
struct StartArgs {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void* threadMain(void* raw) {
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(raw));
    std::shared_ptr<ThreadObject> self = args->thread;
    t_hook.self = self;
    {
        std::unique_lock<std::mutex> lock(waitMutex());
        self->id = currentThreadId();
        // The id is announced before the wait for resumption. CreateThread blocks until it sees an
        // id, so with CREATE_SUSPENDED the other order would leave both threads waiting.
        notifyWaiters();
        while (self->suspendCount > 0) waitForNotifyUntil(lock, UINT64_MAX);
        self->started = true;
    }
    // A thread asked to stop before it ran never runs.
    DWORD code = self->stopRequested.load() ? 0 : args->routine(args->parameter);
    // The start arguments are freed before waiters can see the thread as ended; self keeps the
    // object alive.
    args.reset();
    finishThread(self, code);
    return nullptr;
}

// Resolves the pseudo handle to the calling thread and looks up other handles by type. On null the
// last error is already set, so callers just return their failure value.
std::shared_ptr<ThreadObject> threadOf(HANDLE h) {
    if (h == GetCurrentThread()) return currentThread();
    auto t = lookupHandleAs<ThreadObject>(h);
    if (!t) SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

}  // namespace

bool threadStopRequested() {
    return t_hook.self && t_hook.self->stopRequested.load();
}

// Needs no lock: the handle is written before the thread starts and cleared only by the thread
// itself.
HANDLE threadStopEvent() {
    return t_hook.self ? t_hook.self->stopEvent : nullptr;
}

namespace detail {

void ensureThreadExitHook() {
    (void)currentThread();
}

std::shared_ptr<KernelObject> currentThreadObject() {
    return currentThread();
}

}  // namespace detail

}  // namespace kivo::win

using namespace kivo::win;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<ThreadObject>();
    t->ours = true;
    t->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // Manual reset and initially unsignalled, so once a stop is requested every later wait on it
    // succeeds.
    t->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attr, &defaultSize);
    // Only ever raises the size: with a default of 8 MiB, a request for 64 KiB is ignored.
    if (dwStackSize > defaultSize) pthread_attr_setstacksize(&attr, dwStackSize);
    auto* args = new StartArgs{t, lpStartAddress, lpParameter};
    pthread_t pt;
    int rc = pthread_create(&pt, &attr, threadMain, args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The new thread never ran, so the arguments and the event are still this function's to
        // release.
        delete args;
        closeHandleEntry(t->stopEvent);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The id is the new thread's own; wait until it has told it.
        std::unique_lock<std::mutex> lock(waitMutex());
        while (t->id == 0) waitForNotifyUntil(lock, UINT64_MAX);
    }
    if (lpThreadId) *lpThreadId = t->id;
    SetLastError(ERROR_SUCCESS);
    // Closing this handle does not end the thread, whose hook holds its own reference.
    return registerHandle(t);
}

DWORD WINAPI GetCurrentThreadId() {
    return currentThreadId();
}

HANDLE WINAPI GetCurrentThread() {
    // A constant meaning "the caller", so handed to another thread it names that other thread.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
    auto t = threadOf(Thread);
    if (!t) return 0;
    std::lock_guard<std::mutex> lock(waitMutex());
    return t->id;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto t = threadOf(hThread);
    if (!t) return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(waitMutex());
    *lpExitCode = t->exitCode;
    return TRUE;
}

void WINAPI ExitThread(DWORD dwExitCode) {
    auto t = currentThread();
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        t->hasPendingExitCode = true;
        t->pendingExitCode = dwExitCode;
    }
    // The stack unwinds; the thread's exit hook ends its object with this code.
    pthread_exit(nullptr);
}

// Returns once the request is recorded, not when the thread has ended; wait on the handle for
// that. On the calling thread it exits at once and does not return.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
    auto t = threadOf(hThread);
    if (!t) return FALSE;
    if (t.get() == currentThread().get()) ExitThread(dwExitCode);
    HANDLE stopEvent;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        if (t->exited) return TRUE;
        // The first request's code stays: calls with 7 and then 9 end the thread with 7.
        if (!t->stopRequested.load()) t->stopCode = dwExitCode;
        t->stopRequested.store(true);
        stopEvent = t->stopEvent;
        // Lets a suspended thread through its gate, where it sees the request and skips its
        // routine.
        t->suspendCount = 0;
    }
    if (stopEvent) SetEvent(stopEvent);
    notifyWaiters();
    return TRUE;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
    auto t = threadOf(hThread);
    if (!t) return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        previous = t->suspendCount;
        if (previous > 0) --t->suspendCount;
    }
    notifyWaiters();
    return previous;
}

// Works only before the thread has begun its routine. A thread created suspended has count 1, so
// this returns 1, leaves 2, and two ResumeThread calls are then needed.
DWORD WINAPI SuspendThread(HANDLE hThread) {
    auto t = threadOf(hThread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> lock(waitMutex());
    if (t->started || t->exited) {
        // A running thread cannot be frozen safely at an arbitrary point.
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    return t->suspendCount++;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    switch (nPriority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    auto t = threadOf(hThread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> lock(waitMutex());
    // The value is only stored for GetThreadPriority; scheduling of the POSIX thread is not
    // changed.
    t->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
    auto t = threadOf(hThread);
    if (!t) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> lock(waitMutex());
    return t->priority;
}
