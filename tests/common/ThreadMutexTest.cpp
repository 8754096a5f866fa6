// Thread mutex and guard: exclusion under contention, re-entrance and balanced leaving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ThreadMutex.h"

namespace {

// Starts a thread that takes the mutex through a guard and reports when it has it.
struct Contender {
    // Atomic, because the contender's thread writes it while the test's thread reads it.
    std::atomic<bool> acquired{false};
    std::thread thread;
    // The thread uses this object, so the object must stay in place, and finish must run before it
    // is destroyed: destroying an unjoined std::thread ends the program.
    explicit Contender(ThreadMutex* mutex) {
        thread = std::thread([this, mutex] {
            ThreadMutexGuard guard(mutex);
            acquired = true;
        });
    }
    // The contender must still be waiting; a short pause gives a broken lock the chance to show.
    void expectBlocked() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(acquired.load());
    }
    void finish() {
        // Returns only once the contender got the mutex, so a mutex that is never released shows
        // as a hanging test.
        thread.join();
        EXPECT_TRUE(acquired.load());
    }
};

}  // namespace

TEST(ThreadMutexGuard, KeepsCountersExactUnderContention) {
    ThreadMutex mutex;
    long counter = 0;  // deliberately not atomic
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Created anew in each round, so the mutex is released and fought over 5000 times
                // per thread.
                ThreadMutexGuard guard(&mutex);
                // fetch_add returns the count before adding; anything but 0 means that another
                // thread is inside as well.
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // 8 threads times 5000 rounds must give exactly 40000; a lost update would leave less.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_FALSE(overlap.load());
}

TEST(ThreadMutexGuard, DestroyedGuardLetsTheWaitingThreadIn) {
    ThreadMutex mutex;
    auto guard = std::make_unique<ThreadMutexGuard>(&mutex);
    EXPECT_TRUE(guard->isLocked());
    // Waiting has to be tested from a second thread, because the owner may enter again without
    // blocking.
    Contender other(&mutex);
    other.expectBlocked();
    guard.reset();
    other.finish();
}

TEST(ThreadMutexGuard, NestedGuardsInOneThreadDoNotBlockAndBothRelease) {
    ThreadMutex mutex;
    {
        ThreadMutexGuard outer(&mutex);
        ThreadMutexGuard inner(&mutex);
        EXPECT_TRUE(inner.isLocked());
    }
    Contender other(&mutex);
    other.finish();
}

TEST(ThreadMutexGuard, UnlockTwiceLeavesTheMutexOnlyOnce) {
    ThreadMutex mutex;
    auto outer = std::make_unique<ThreadMutexGuard>(&mutex);
    {
        ThreadMutexGuard inner(&mutex);
        inner.unlock();
        // If this second call left the mutex again, it would use up the outer guard's entry and
        // let the contender in.
        inner.unlock();
        EXPECT_FALSE(inner.isLocked());
    }
    // The outer guard still holds the mutex.
    Contender other(&mutex);
    other.expectBlocked();
    outer.reset();
    other.finish();
}

TEST(ThreadMutexGuard, LockOnAHeldGuardDoesNotEnterTwice) {
    ThreadMutex mutex;
    {
        ThreadMutexGuard guard(&mutex);
        // Has no effect on a guard that already holds the mutex. Were it counted, the single
        // unlock and the destructor would leave one entry behind and the contender would never
        // finish.
        guard.lock();
        guard.unlock();
        guard.lock();
    }
    Contender other(&mutex);
    other.finish();
}

TEST(ThreadMutexGuard, EarlyUnlockReleasesBeforeTheEndOfTheBlock) {
    ThreadMutex mutex;
    ThreadMutexGuard guard(&mutex);
    // The guard lives on to the end of the test, so its destructor must also cope with having
    // nothing to release.
    guard.unlock();
    Contender other(&mutex);
    other.finish();
}

TEST(ThreadMutex, IsReentrantForItsOwner) {
    ThreadMutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    // Two locks and one unlock leave one entry, so the contender must still wait until the second
    // unlock.
    Contender other(&mutex);
    other.expectBlocked();
    mutex.unlock();
    other.finish();
}
