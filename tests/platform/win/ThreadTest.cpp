// Threads: exit codes, suspended starts, cooperative stop requests, thread handles and ids.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win/error.h"
#include "win/kernel_object.h"
#include "win/sync.h"

namespace {

// Runs threads through the CreateThread family and checks what their handles report before, during
// and after a run. The routines get a pointer to state owned by the test, so a test has to wait
// for its thread to end before that state is destroyed. The event in Shared is manual-reset and
// works in both directions: waitThenReturn blocks on it until the test sets it, while
// loopsUntilStopped sets it to tell the test it is running. Waits on thread handles are bounded,
// so a hung thread cannot block them for good.
struct Shared {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<int> runs{0};
    ~Shared() { CloseHandle(go); }
};

// The id and the run count are stored before the wait, so a test can check them once the thread
// has ended. If the event is already set, the routine passes straight through and returns 42 as
// its exit code.
DWORD WINAPI waitThenReturn(LPVOID p) {
    auto* s = static_cast<Shared*>(p);
    s->seenId = GetCurrentThreadId();
    ++s->runs;
    WaitForSingleObject(s->go, INFINITE);
    return 42;
}

void leaveEarly(DWORD code) {
    ExitThread(code);
}

// The exit happens one call deeper, so unwinding has to cross leaveEarly and then reach this
// frame's guard. Code 7 rather than 1 shows that the return below was not reached.
DWORD WINAPI exitsThroughExitThread(LPVOID p) {
    auto* flag = static_cast<std::atomic<bool>*>(p);
    struct Guard {
        std::atomic<bool>* flag;
        ~Guard() { *flag = true; }  // the stack unwinds on ExitThread
    } guard{flag};
    leaveEarly(7);
    return 1;
}

DWORD WINAPI loopsUntilStopped(LPVOID p) {
    auto* s = static_cast<Shared*>(p);
    HANDLE stop = kivo::win::threadStopEvent();
    if (!stop) return 99;
    // Set after the stop event has been obtained, so a test that sees this signal can ask for a
    // stop at once. The 99 path leaves it unset, which makes the test's own wait time out.
    SetEvent(s->go);
    // A worker's loop: waits on its stop event among its own.
    while (WaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0) {
    }
    // Neither value should surface: the test expects the code passed to TerminateThread to win
    // over the routine's return value.
    return kivo::win::threadStopRequested() ? 0 : 98;
}

TEST(ThreadTest, ExitCodeIsStillActiveUntilTheRoutineReturns) {
    Shared s;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, waitThenReturn, &s, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    // The routine is still blocked on the event here, so this does not depend on timing.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(s.go);
    EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(s.seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(CloseHandle(t));
    EXPECT_FALSE(GetExitCodeThread(t, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    Shared s;
    // Set in advance, so that suspension is the one thing holding the thread back.
    SetEvent(s.go);
    HANDLE t = CreateThread(nullptr, 0, waitThenReturn, &s, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SuspendThread(t), 1u);  // not started yet: the count grows
    // Both calls return the count from before the change. Creation leaves 1, the suspend returns 1
    // and makes it 2, this resume returns 2 and leaves 1, so the thread is still held. The later
    // resume returns 1 and reaches 0, which starts it.
    EXPECT_EQ(ResumeThread(t), 2u);
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_EQ(s.runs.load(), 0);
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(s.runs.load(), 1);
    EXPECT_EQ(ResumeThread(t), 0u);
    EXPECT_EQ(SuspendThread(t), static_cast<DWORD>(-1));  // a started thread is never frozen
    CloseHandle(t);
}

TEST(ThreadTest, ExitThreadUnwindsAndSetsTheCode) {
    std::atomic<bool> unwound{false};
    HANDLE t = CreateThread(nullptr, 0, exitsThroughExitThread, &unwound, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(unwound.load());
    CloseHandle(t);
}

TEST(ThreadTest, TerminateAsksTheThreadToStopAndItsCodeIsTheGivenOne) {
    Shared s;
    HANDLE t = CreateThread(nullptr, 0, loopsUntilStopped, &s, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(s.go, 60000), WAIT_OBJECT_0);
    EXPECT_FALSE(kivo::win::threadStopRequested());  // not for the calling thread
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateThread(t, 0xDEAD));
    EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0xDEADu);
    EXPECT_TRUE(TerminateThread(t, 1));  // already ended: nothing changes
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0xDEADu);
    CloseHandle(t);
}

TEST(ThreadTest, ASuspendedThreadAskedToStopNeverRuns) {
    Shared s;
    HANDLE t = CreateThread(nullptr, 0, waitThenReturn, &s, CREATE_SUSPENDED, nullptr);
    TerminateThread(t, 5);
    // The event is never set, so had the routine started it would block and this wait would time
    // out.
    ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(s.runs.load(), 0);
    CloseHandle(t);
}

TEST(ThreadTest, PrioritiesAreRecordedAndCheckedLikeWindows) {
    Shared s;
    HANDLE t = CreateThread(nullptr, 0, waitThenReturn, &s, 0, nullptr);
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(SetThreadPriority(t, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    SetEvent(s.go);
    WaitForSingleObject(t, 60000);
    CloseHandle(t);
}

TEST(ThreadTest, AThreadNotMadeByCreateThreadCanBeWaitedOnThroughDuplicateHandle) {
    HANDLE handle = nullptr;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    std::thread worker([&] {
        // GetCurrentThread yields a pseudo-handle that means whichever thread uses it, so the
        // worker has to duplicate it itself to give the test a real handle. The handle and id are
        // written before the ready event is set and read after the wait on it.
        DuplicateHandle(INVALID_HANDLE_VALUE, GetCurrentThread(), INVALID_HANDLE_VALUE, &handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        id = GetCurrentThreadId();
        SetEvent(ready);
        WaitForSingleObject(finish, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetThreadId(handle), id);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    SetEvent(finish);
    worker.join();
    // The duplicate outlives the joined std::thread and still reports its end.
    EXPECT_EQ(WaitForSingleObject(handle, 60000), WAIT_OBJECT_0);
    for (HANDLE h : {handle, ready, finish}) CloseHandle(h);
}

TEST(ThreadTest, ClosingEveryHandleLeavesNoneBehind) {
    const size_t before = kivo::win::openHandleCount();
    // Allocated on the heap so that its event can be closed by the delete before the second count.
    // The first count is taken before that event exists.
    Shared* s = new Shared;
    SetEvent(s->go);
    HANDLE t = CreateThread(nullptr, 0, waitThenReturn, s, 0, nullptr);
    WaitForSingleObject(t, 60000);
    CloseHandle(t);
    delete s;
    // The thread's own stop event went with it.
    EXPECT_EQ(kivo::win::openHandleCount(), before);
}

TEST(ThreadTest, NullStartRoutineFails) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

}  // namespace
