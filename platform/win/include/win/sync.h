// Threads, events, mutexes, critical sections and waits with Win32 names and semantics.
//
// Threads end cooperatively: TerminateThread only asks the thread to stop. The thread sees
// the request through kivo::win::threadStopRequested() (or waits on threadStopEvent()),
// returns, and its exit code becomes the one given to TerminateThread. The caller joins it
// with WaitForSingleObject on the thread handle, with its own bound.
//
// Named semaphores are found by name within the process. Named events and mutexes are also
// shared with the user's other processes through a file in the runtime folder
// ($XDG_RUNTIME_DIR/kivo, else /tmp/kivo-<uid>): a named event lives while any process holds a
// handle to it (a dead holder's handles close with it), and waits in other processes see SetEvent
// within a few milliseconds; PulseEvent reaches only this process's waiters. When a mutex's owner
// dies, the next wait gets WAIT_ABANDONED. "Global\" and "Local\" prefixes name the same
// (one-session) name space.
#pragma once

#include <pthread.h>

#include <memory>

#include "win/kernel_object.h"
#include "win/types.h"

#define STILL_ACTIVE 259
#define MAXIMUM_WAIT_OBJECTS 64

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define THREAD_ALL_ACCESS 0x1FFFFFu

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// A process-local, recursive lock. Must be initialised before use and deleted after.
typedef struct _RTL_CRITICAL_SECTION {
    LONG RecursionCount;  // read by the owner only
    DWORD OwningThread;   // thread id of the owner, 0 when free
    ULONG_PTR SpinCount;
    pthread_mutex_t kivoMutex;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// Threads
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
DWORD WINAPI GetCurrentThreadId();
// A pseudo-handle meaning "the calling thread" (DuplicateHandle turns it into a real one).
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetThreadId(HANDLE Thread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Ends a thread made by CreateThread (its stack unwinds); other threads end through pthread_exit.
[[noreturn]] void WINAPI ExitThread(DWORD dwExitCode);
// Asks the thread to stop (see the top of this file); never kills it.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
DWORD WINAPI ResumeThread(HANDLE hThread);
// Only a thread that has not started yet can be suspended; otherwise (DWORD)-1 and ERROR_NOT_SUPPORTED.
DWORD WINAPI SuspendThread(HANDLE hThread);
// Priorities are recorded and answered; the scheduler is not changed.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);

// Handles
BOOL WINAPI CloseHandle(HANDLE hObject);
// Within this process only: both process handles must be GetCurrentProcess()'s pseudo-handle.
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle,
                            DWORD dwOptions);

// Events (named events are shared with the user's processes)
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName);
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName);
HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
BOOL WINAPI PulseEvent(HANDLE hEvent);
#define CreateEvent CreateEventA
#define OpenEvent OpenEventA

// Mutexes (named mutexes are shared with the user's other processes)
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA

// Semaphores (named ones are found by name within the process)
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCSTR lpName);
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCWSTR lpName);
HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Fails with ERROR_TOO_MANY_POSTS (count unchanged) when the count would pass the maximum.
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
#define CreateSemaphore CreateSemaphoreA
#define OpenSemaphore OpenSemaphoreA

// Critical sections
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Waits (time-outs on the one clock)
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL bAlertable);

namespace kivo::win {

// True once TerminateThread was called for the calling thread.
bool threadStopRequested();
// A manual-reset event that TerminateThread sets for the calling thread, so that a stop
// also ends the thread's waits when it adds this handle to them. Owned by the thread
// object: do not close it. Null on threads not made by CreateThread.
HANDLE threadStopEvent();

namespace detail {
// A thread has ended: mutexes it still owns become abandoned.
void abandonMutexesOwnedBy(DWORD threadId);
// Makes sure the calling thread runs the end-of-thread work (abandoning its mutexes,
// signalling its thread object) even when CreateThread did not make it.
void ensureThreadExitHook();
// The calling thread's waitable object (what GetCurrentThread stands for).
std::shared_ptr<KernelObject> currentThreadObject();
}  // namespace detail

}  // namespace kivo::win
