// Events, mutexes, critical sections and waits of several handles, on real and virtual clocks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/sync.h"

namespace {

using kivo::win::testing::advanceVirtualClock;
using kivo::win::testing::installVirtualClock;
using kivo::win::testing::removeVirtualClock;
using kivo::win::testing::waitForVirtualClockWaiters;

// Checks the Win32 style waits and the objects they work on: events, mutexes, semaphores, threads
// and critical sections. startThread puts a std::function on the heap, runFunction takes it over,
// runs it and frees it, and join waits for the thread, reads its exit code and closes its handle,
// so threads hand back wait results as exit codes. Timing tests install the virtual clock before
// starting a thread, wait until the thread is blocked on it and then advance it by exact amounts.
// Where there is no such signal, the tests poll in real time.
DWORD WINAPI runFunction(LPVOID p) {
    std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(p));
    return (*f)();
}

// A thread made by CreateThread running `body`; its exit code is body's result.
HANDLE startThread(std::function<DWORD()> body, DWORD flags = 0) {
    // The function lives on the heap because startThread can return before the thread has begun.
    // Whatever the body captures by reference must outlast the thread, so callers join before
    // those variables go out of scope.
    HANDLE h =
        CreateThread(nullptr, 0, runFunction, new std::function<DWORD()>(std::move(body)), flags, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
}

// Closes the handle, so a thread can be joined once and its handle is invalid afterwards. The 60
// second limit turns a hang into a failed check.
DWORD join(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    CloseHandle(thread);
    return code;
}

// Real-time poll for a condition that another thread makes true soon.
bool eventually(const std::function<bool()>& condition) {
    // Up to about 30 seconds in steps of 5 ms, with one more look after the last sleep.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class SyncTest : public ::testing::Test {
  protected:
    // Also runs when an ASSERT ends a test early, so a virtual clock never carries over into the
    // next test.
    void TearDown() override { removeVirtualClock(); }
};

TEST_F(SyncTest, WaitAnyAnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
    HANDLE events[3];
    for (HANDLE& e : events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Set in reverse order, so that answering by index can be told apart from answering by which
    // event was set first.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // The auto-reset event 1 was consumed; event 2 was not touched.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(SyncTest, ManualResetStaysSignalledAndWakesEveryWaiter) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(startThread([ev] { return WaitForSingleObject(ev, INFINITE); }));
    // Some threads may not have reached their wait yet. That does not matter here, since a
    // manual-reset event stays set and late arrivals pass straight through.
    SetEvent(ev);
    // Waiting on a thread handle does not consume it, so join can wait on the same handles again
    // below.
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 60000),
              WAIT_OBJECT_0);
    for (HANDLE t : threads) EXPECT_EQ(join(t), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    ResetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST_F(SyncTest, AutoResetReleasesExactlyOneWaiterPerSet) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i)
        threads.push_back(startThread([ev, &woken] {
            DWORD r = WaitForSingleObject(ev, INFINITE);
            ++woken;
            return r;
        }));
    SetEvent(ev);
    ASSERT_TRUE(eventually([&] { return woken.load() == 1; }));
    // The poll proves that at least one waiter woke. The pause then gives a second one, released
    // by mistake, time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 1);
    // An auto-reset event holds one set, not a count: wait for each set to be taken.
    SetEvent(ev);
    ASSERT_TRUE(eventually([&] { return woken.load() == 2; }));
    SetEvent(ev);
    for (HANDLE t : threads) EXPECT_EQ(join(t), WAIT_OBJECT_0);
    EXPECT_EQ(woken.load(), 3);
    // Every set was consumed by a waiter.
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST_F(SyncTest, WaitAllTakesEverythingAtOnceOrNothing) {
    HANDLE ev = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE owned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The handles are captured by value. The thread keeps the mutex until release is set, which
    // lets the test choose when the wait-all can succeed.
    HANDLE owner = startThread([=] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(owned);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(mutex);
        return DWORD(0);
    });
    // Without this wait the main thread could reach the mutex before the owner does, and the
    // wait-all below would succeed.
    ASSERT_EQ(WaitForSingleObject(owned, 60000), WAIT_OBJECT_0);
    HANDLE both[2] = {ev, mutex};
    // The event is ready but the mutex belongs to the other thread, so the wait as a whole times
    // out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    // The auto-reset event was not consumed by the failed wait-all.
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    // The check just above consumed the event, so it has to be set again before the second
    // wait-all.
    SetEvent(ev);
    SetEvent(release);
    // The owner may not have released the mutex yet, hence the long limit. This time the event is
    // consumed along with it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));  // the wait made this thread the owner
    join(owner);
    for (HANDLE h : {ev, mutex, release, owned}) CloseHandle(h);
}

TEST_F(SyncTest, WaitAllOnAThreadAndAnEventNeedsBoth) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A thread handle becomes signalled when its thread ends, and this one cannot end before go is
    // set.
    HANDLE t = startThread([go] { return WaitForSingleObject(go, INFINITE); });
    HANDLE both[2] = {t, ev};
    SetEvent(ev);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
    join(t);
    CloseHandle(ev);
    CloseHandle(go);
}

TEST_F(SyncTest, TryTakeObjectsServesWaitsBuiltElsewhere) {
    HANDLE ev = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The order matters for the results below: never is index 0, ev is 1 and mutex is 2.
    std::vector<std::shared_ptr<kivo::win::KernelObject>> objects = {
        kivo::win::lookupHandle(never), kivo::win::lookupHandle(ev), kivo::win::lookupHandle(mutex)};
    const DWORD tid = kivo::win::currentThreadId();
    // tryTakeObjects is called with this lock held, so that testing and taking happen as one step.
    // It is dropped again before the ordinary wait and release calls.
    std::unique_lock<std::mutex> lock(kivo::win::waitMutex());
    // One unsignalled object blocks the wait-all, and nothing may be taken. The next two calls
    // rely on that, as they still find ev and mutex free.
    EXPECT_EQ(kivo::win::tryTakeObjects(objects, true, tid), WAIT_TIMEOUT);
    // The first wait-any takes the auto-reset event at index 1, so the second one moves on to the
    // mutex at index 2 and makes tid its owner.
    EXPECT_EQ(kivo::win::tryTakeObjects(objects, false, tid), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(kivo::win::tryTakeObjects(objects, false, tid), WAIT_OBJECT_0 + 2);
    lock.unlock();
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);  // consumed
    EXPECT_TRUE(ReleaseMutex(mutex));                     // taken by the call
    for (HANDLE h : {ev, mutex, never}) CloseHandle(h);
}

TEST_F(SyncTest, BadArgumentsFailTheWait) {
    HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE mixed[2] = {ev, closed};
    SetLastError(0);
    // The first handle is signalled and could satisfy a wait-any, but one invalid handle in the
    // array fails the call before any result is given.
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // One more than the limit. The same handle may be repeated in a wait-any, so the full array
    // works at the limit and fails one above it.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, ev);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
    // The same object twice in a wait-all is refused, as on Windows.
    EXPECT_EQ(WaitForMultipleObjects(2, many.data(), TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(ev);
}

TEST_F(SyncTest, TimeOutEndsOnlyWhenTheVirtualClockReachesIt) {
    installVirtualClock();
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = startThread([ev] { return WaitForSingleObject(ev, 5000); });
    // The clock may move only after the thread has blocked. If it moved earlier, the 5000 ms would
    // be counted from a later start and the exact boundary would be lost.
    ASSERT_TRUE(waitForVirtualClockWaiters(1));
    advanceVirtualClock(4999);
    // Real time passes here, so that a thread woken one millisecond too early could finish and be
    // noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // 4999 + 1 reaches the limit of 5000 exactly, and reaching it is enough to end the wait.
    advanceVirtualClock(1);
    EXPECT_EQ(join(t), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST_F(SyncTest, SetBeforeTheTimeOutWinsOnTheVirtualClock) {
    installVirtualClock();
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                        CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    // The array is captured by reference, so the thread must be joined before this function
    // returns.
    HANDLE t = startThread([&events] { return WaitForMultipleObjects(2, events, FALSE, 350); });
    ASSERT_TRUE(waitForVirtualClockWaiters(1));
    // One millisecond of the 350 remains and the clock is not moved again, so only the event can
    // end the wait.
    advanceVirtualClock(349);
    SetEvent(events[1]);
    EXPECT_EQ(join(t), WAIT_OBJECT_0 + 1);
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(SyncTest, SleepOnTheVirtualClockLastsUntilAdvanced) {
    installVirtualClock();
    std::atomic<bool> done{false};
    HANDLE t = startThread([&done] {
        Sleep(2000);
        done = true;
        return DWORD(0);
    });
    ASSERT_TRUE(waitForVirtualClockWaiters(1));
    // Half of the 2000 ms: the sleeper has to be found waiting again and not finished.
    advanceVirtualClock(1000);
    ASSERT_TRUE(waitForVirtualClockWaiters(1));
    EXPECT_FALSE(done.load());
    advanceVirtualClock(1000);
    join(t);
    EXPECT_TRUE(done.load());
}

TEST_F(SyncTest, NamedEventsAreOneObjectWithinTheProcess) {
    // A stale error value that must be replaced by ERROR_SUCCESS, because callers use the last
    // error to tell a new object from an existing one.
    SetLastError(1234);
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "kivoTestEvent");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, L"kivoTestEvent");  // existing: arguments ignored
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Two handle values stand for one object, and each has to be closed separately.
    EXPECT_NE(a, b);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still manual-reset
    HANDLE c = OpenEventA(EVENT_ALL_ACCESS, FALSE, "kivoTestEvent");
    ASSERT_NE(c, nullptr);
    ResetEvent(c);
    // A reset made through the third handle is seen through the first.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    // Names are case-sensitive; a mutex cannot take an event's name.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "KIVOTESTEVENT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "kivoTestEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE h : {a, b, c}) CloseHandle(h);
    // With every handle closed the object is gone.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "kivoTestEvent"), nullptr);
    // With the old object gone these arguments count again: the event starts signalled, whereas
    // the first one did not.
    HANDLE d = CreateEventA(nullptr, TRUE, TRUE, "kivoTestEvent");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(d, 0), WAIT_OBJECT_0);
    CloseHandle(d);
}

TEST_F(SyncTest, PulseReleasesOnlyTheWaitersPresent) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Without waiters a pulse leaves the event unsignalled and changes nothing.
    PulseEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    // Installed so that the test can learn when the threads are blocked, and so that their long
    // timeouts pass only when it says so.
    installVirtualClock();
    std::vector<HANDLE> threads;
    for (int i = 0; i < 2; ++i)
        threads.push_back(startThread([manual] { return WaitForSingleObject(manual, 100000); }));
    // A pulse reaches threads that are already waiting and is lost on those that come later, so
    // both must be blocked first.
    ASSERT_TRUE(waitForVirtualClockWaiters(2));
    PulseEvent(manual);
    for (HANDLE t : threads) EXPECT_EQ(join(t), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    HANDLE autoEv = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    threads.clear();
    for (int i = 0; i < 2; ++i)
        threads.push_back(startThread([autoEv, &woken] {
            DWORD r = WaitForSingleObject(autoEv, 100000);
            if (r == WAIT_OBJECT_0) ++woken;
            return r;
        }));
    ASSERT_TRUE(waitForVirtualClockWaiters(2));
    PulseEvent(autoEv);
    ASSERT_TRUE(eventually([&] { return woken.load() == 1; }));
    // Ends the wait of the thread that the pulse did not release; without it, the join below would
    // run into its own limit.
    advanceVirtualClock(100000);
    DWORD results[2] = {join(threads[0]), join(threads[1])};
    EXPECT_EQ(woken.load(), 1);
    // The inequality acts as an exclusive or: exactly one of the two timed out, whichever it was.
    EXPECT_TRUE((results[0] == WAIT_TIMEOUT) != (results[1] == WAIT_TIMEOUT));
    CloseHandle(manual);
    CloseHandle(autoEv);
}

TEST_F(SyncTest, MutexIsRecursiveAndOwnedByOneThread) {
    // Created as owned, which counts as the first level. The wait below adds a second, so two
    // releases are needed.
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
    HANDLE t = startThread([m] {
        DWORD first = WaitForSingleObject(m, 0);
        BOOL released = ReleaseMutex(m);
        // Read inside the thread, since the last error belongs to the thread that made the failing
        // call.
        DWORD error = GetLastError();
        // Three checks are folded into one exit code: 1 if the wait timed out and the release was
        // refused with ERROR_NOT_OWNER, else 0.
        return first == WAIT_TIMEOUT && !released && error == ERROR_NOT_OWNER ? DWORD(1) : DWORD(0);
    });
    EXPECT_EQ(join(t), 1u);
    EXPECT_TRUE(ReleaseMutex(m));
    t = startThread([m] { return WaitForSingleObject(m, 0); });
    EXPECT_EQ(join(t), WAIT_TIMEOUT);  // one level still held
    EXPECT_TRUE(ReleaseMutex(m));
    // Both levels are gone after the previous line, so a third release has nothing to give back.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    t = startThread([m] {
        DWORD r = WaitForSingleObject(m, 0);
        // The thread lets go before it ends, as otherwise the mutex would be left abandoned.
        ReleaseMutex(m);
        return r;
    });
    EXPECT_EQ(join(t), WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST_F(SyncTest, MutexOfAnEndedThreadIsAbandonedOnce) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE t = startThread([m] { return WaitForSingleObject(m, 0); });  // ends while owning
    EXPECT_EQ(join(t), WAIT_OBJECT_0);
    // The unset event at index 0 puts the mutex at index 1, which shows that the index is added to
    // WAIT_ABANDONED_0 just as it is to WAIT_OBJECT_0.
    HANDLE waits[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), m};
    EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(m));
    // The abandoned state was reported by the previous wait and is not repeated.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(waits[0]);
    CloseHandle(m);
}

TEST_F(SyncTest, SemaphoreCountsWaitsAndRefusesPostsPastItsMaximum) {
    // Starts with a count of 1 and a maximum of 2. The first wait takes the count to 0.
    HANDLE sem = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(sem, nullptr);
    HANDLE pair[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), sem};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // Raises the count from 0 to 2, the maximum, and returns the value from before the post.
    EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
    EXPECT_EQ(previous, 0);
    // 2 + 1 would pass the maximum, so the post is refused whole. The two successful waits below
    // show that the count stayed at 2.
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
    // A thread blocked on it is released by a post.
    HANDLE t = startThread([sem] { return WaitForSingleObject(sem, INFINITE); });
    // The thread need not be waiting yet: unlike a pulse, a post stays in the count until a wait
    // takes it.
    EXPECT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
    EXPECT_EQ(join(t), WAIT_OBJECT_0);
    // The starting count of 3 is above the maximum of 2.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE named = CreateSemaphoreA(nullptr, 0, 5, "kivoTestSemaphore");
    HANDLE again = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "kivoTestSemaphore");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(ReleaseSemaphore(named, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    for (HANDLE h : {sem, pair[0], named, again}) CloseHandle(h);
}

TEST_F(SyncTest, CriticalSectionIsRecursiveAndTryEnterFailsElsewhere) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Answers 1 if another thread could enter, 0 if not. It leaves again after a successful try,
    // so asking does not change the state of the section.
    auto tryFromOtherThread = [&cs] {
        HANDLE t = startThread([&cs] {
            if (!TryEnterCriticalSection(&cs)) return DWORD(0);
            LeaveCriticalSection(&cs);
            return DWORD(1);
        });
        return join(t);
    };
    EXPECT_EQ(tryFromOtherThread(), 0u);
    // Goes from two levels to one; the owner needs a second leave before others get in.
    LeaveCriticalSection(&cs);
    EXPECT_EQ(tryFromOtherThread(), 0u);  // still entered once
    // A leave by a thread that does not hold it must not unlock the owner's section.
    HANDLE stray = startThread([&cs] {
        LeaveCriticalSection(&cs);
        return DWORD(0);
    });
    join(stray);
    EXPECT_EQ(tryFromOtherThread(), 0u);
    // The owner's last level: the section opens now, which also shows that the stray leave did not
    // upset the count.
    LeaveCriticalSection(&cs);
    EXPECT_EQ(tryFromOtherThread(), 1u);
    DeleteCriticalSection(&cs);
}

TEST_F(SyncTest, CriticalSectionExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    long counter = 0;  // guarded by cs only
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(startThread([&] {
            for (int n = 0; n < 20000; ++n) {
                // Entering twice in each round tests nesting while other threads compete. The
                // counter is safe only if the first leave does not open the section.
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
            return DWORD(0);
        }));
    for (HANDLE t : threads) join(t);
    // 4 threads × 20000 rounds. An increment lost to overlapping threads would make the total
    // smaller.
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

TEST_F(SyncTest, DuplicatedHandleKeepsTheObjectAfterTheOriginalCloses) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE dup = nullptr;
    // INVALID_HANDLE_VALUE has the same value as the pseudo handle for the current process, so
    // source and target are both this process.
    ASSERT_TRUE(DuplicateHandle(INVALID_HANDLE_VALUE, ev, INVALID_HANDLE_VALUE, &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(ev));  // closed by DUPLICATE_CLOSE_SOURCE
    // The object lives on through the duplicate although its first handle is closed.
    EXPECT_TRUE(SetEvent(dup));
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
    CloseHandle(dup);
}

}  // namespace
