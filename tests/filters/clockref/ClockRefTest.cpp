// The rate-controllable reference clock on the virtual clock: rates without jumps, advises, the server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ClockRefInterfaces.h"
#include "com/server.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/registry.h"
#include "win/sync.h"

using kivo::com::ComPtr;

namespace {

// Loads the built library and creates the clock through COM, as an application would. clock_ and
// rated_ are two interfaces of one object, so both must be released before it can go away.
class ClockRef : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Installed before the object is created, because the clock takes its starting time at
        // construction.
        kivo::win::testing::installVirtualClock();
        lib_ = dlopen((kivo::test::binDir() + "/libclockref.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib_);
        getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(lib_, "DllGetClassObject"));
        // CoCreateInstance finds the library through the registry, so the server has to register
        // itself first.
        auto reg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib_, "DllRegisterServer"));
        ASSERT_EQ(S_OK, reg());
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KivoRefClock, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IReferenceClock, &clock_));
        ASSERT_EQ(S_OK, clock_->QueryInterface(IID_IKivoRefClock, &rated_));
    }
    void TearDown() override {
        // Interfaces are released while COM and the virtual clock are still there.
        rated_ = nullptr;
        clock_ = nullptr;
        kivo::win::testing::removeVirtualClock();
        CoUninitialize();
    }
    // Reference time counts in units of 100 ns, so 10000 units are one millisecond throughout
    // these tests.
    REFERENCE_TIME now() {
        REFERENCE_TIME t = 0;
        clock_->GetTime(&t);
        return t;
    }
    void* lib_ = nullptr;
    LPFNGETCLASSOBJECT getClassObject_ = nullptr;
    ComPtr<IReferenceClock> clock_;
    ComPtr<IKivoRefClock> rated_;
};

TEST_F(ClockRef, RateChangesContinueWithoutAJump) {
    using kivo::win::testing::advanceVirtualClock;
    REFERENCE_TIME t0 = now();
    advanceVirtualClock(200);
    REFERENCE_TIME t1 = now();
    EXPECT_EQ(t1 - t0, 200 * 10000);
    ASSERT_EQ(S_OK, rated_->setRate(90));
    int rate = 0;
    rated_->getRate(&rate);
    EXPECT_EQ(90, rate);
    // The first time after the change goes on from the last one (one tick on, as in the same tick).
    REFERENCE_TIME t2 = now();
    // No virtual time has passed since t1. The clock still has to move forward, so it adds one
    // millisecond.
    EXPECT_EQ(t2, t1 + 10000);
    advanceVirtualClock(1000);
    // 90 % of the second that passed, counted from the last time computed before the change.
    REFERENCE_TIME t3 = now();
    // Measured from t1, not t2: 1000 ms at 90 % give 900 ms. The extra millisecond handed out in
    // t2 is not added on top.
    EXPECT_EQ(t3 - t1, 900 * 10000);
    ASSERT_EQ(S_OK, rated_->setRate(100));
    EXPECT_EQ(now(), t3 + 10000);
    advanceVirtualClock(50);
    // Again the added millisecond is absorbed: 50 ms after the change the clock shows t3 plus 50
    // ms, not 51.
    EXPECT_EQ(now(), t3 + 50 * 10000);
}

TEST_F(ClockRef, RateSetBeforeAnyReadContinuesFromTheConstructionTime) {
    ASSERT_EQ(S_OK, rated_->setRate(50));
    REFERENCE_TIME start = now();
    // Exact equality works because virtual time stands still between the two reads. The first read
    // gets no added millisecond, as no time was handed out before it.
    EXPECT_EQ(start, static_cast<REFERENCE_TIME>(timeGetTime()) * 10000);
    kivo::win::testing::advanceVirtualClock(400);
    // 400 ms at 50 % are 200 ms of clock time.
    EXPECT_EQ(now() - start, 200 * 10000);
}

// Readers on several threads while the clock moves: a time handed out is never followed by a lower one.
TEST_F(ClockRef, ThreadsReadingAtOnceAreNeverHandedAnEarlierTime) {
    // The highest time that a reader has received and published so far.
    std::atomic<REFERENCE_TIME> highest{0};
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::thread ticker([&] {
        while (!stop) {
            kivo::win::testing::advanceVirtualClock(1);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int n = 0; n < 20000; ++n) {
                // Loaded before the clock is read, and the order matters. The other way round,
                // another reader could publish a later time in between and make a correct t look
                // like a step back.
                REFERENCE_TIME before = highest.load();
                REFERENCE_TIME t = now();
                if (t < before) ++backwards;
                REFERENCE_TIME h = highest.load();
                // Raises highest to t unless it is already there. A failed exchange reloads h, so
                // the loop ends as soon as another thread has stored something as high.
                while (h < t && !highest.compare_exchange_weak(h, t)) {
                }
            }
        });
    // The readers finish before the ticker is told to stop, so the clock keeps moving during all
    // 80000 reads.
    for (auto& t : readers) t.join();
    stop = true;
    ticker.join();
    EXPECT_EQ(0, backwards.load());
    EXPECT_GE(now(), highest.load());
}

TEST_F(ClockRef, TimeNeverRepeatsAndOutOfRangeValuesAreRefused) {
    // Both reads fall in the same virtual millisecond, so b can only be greater through the added
    // step.
    REFERENCE_TIME a = now(), b = now();
    EXPECT_GT(b, a);
    EXPECT_EQ(E_POINTER, clock_->GetTime(nullptr));
    // A rate of 0 would freeze every advise, a negative one run time backwards.
    EXPECT_EQ(E_INVALIDARG, rated_->setRate(0));
    EXPECT_EQ(E_INVALIDARG, rated_->setRate(-10));
    int rate = 0;
    rated_->getRate(&rate);
    // The refused calls left the rate as it was.
    EXPECT_EQ(100, rate);

    // A value other than 0 shows that the failed call clears the cookie.
    DWORD_PTR cookie = 99;
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(E_INVALIDARG, clock_->AdviseTime(0, 0, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_EQ(0u, cookie);
    // The start time is valid here; the period of 0 is what gets refused.
    EXPECT_EQ(E_INVALIDARG, clock_->AdvisePeriodic(now(), 0, reinterpret_cast<HSEMAPHORE>(ev), &cookie));
    // The time of 1 is valid, so the missing cookie pointer alone decides the result.
    EXPECT_EQ(E_POINTER, clock_->AdviseTime(1, 0, reinterpret_cast<HEVENT>(ev), nullptr));
    CloseHandle(ev);
}

TEST_F(ClockRef, AdvisesFireOnTheClocksOwnTime) {
    using kivo::win::testing::advanceVirtualClock;
    // At half rate an advise 100 ms of clock time ahead comes due after 200 ms of real time.
    ASSERT_EQ(S_OK, rated_->setRate(50));
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, clock_->AdviseTime(now(), 100 * 10000, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_NE(0u, cookie);
    // 150 ms at half rate are 75 ms of clock time, short of the 100 asked for. The next 50 ms
    // bring it to exactly 100.
    advanceVirtualClock(150);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));
    advanceVirtualClock(50);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, INFINITE));
    ASSERT_EQ(S_OK, rated_->setRate(100));

    HANDLE sem = CreateSemaphoreA(nullptr, 0, 100, nullptr);
    ASSERT_EQ(S_OK,
              clock_->AdvisePeriodic(now() + 10000, 50 * 10000, reinterpret_cast<HSEMAPHORE>(sem), &cookie));
    advanceVirtualClock(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sem, INFINITE));
        advanceVirtualClock(50);
    }
    // The periodic advise is ended before its semaphore is closed, so the clock has no closed
    // handle left to release.
    EXPECT_EQ(S_OK, clock_->Unadvise(cookie));
    CloseHandle(ev);
    CloseHandle(sem);
}

TEST_F(ClockRef, UnloadQuestionIsTracedWithLocksAndLiveObjects) {
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(lib_, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, canUnload);
    std::vector<std::string> lines;
    // The callback keeps a reference to the local lines, so it is taken out again below before the
    // vector goes away.
    kivo::win::testing::setDebugCapture([&](const std::string& text) { lines.push_back(text); });
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject_(CLSID_KivoRefClock, IID_IClassFactory, &factory));
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    // The factory is released so that the count shows the clock object alone: clock_ and rated_
    // together make one active object.
    factory = nullptr;
    EXPECT_EQ(S_FALSE, canUnload());
    rated_ = nullptr;
    clock_ = nullptr;
    EXPECT_EQ(S_FALSE, canUnload());  // the server lock alone keeps it
    // The lock belongs to the server, not to a factory, so a newly fetched factory can undo it.
    ASSERT_EQ(S_OK, getClassObject_(CLSID_KivoRefClock, IID_IClassFactory, &factory));
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    factory = nullptr;
    EXPECT_EQ(S_OK, canUnload());
    kivo::win::testing::setDebugCapture({});
    // Has to hold before the three entries are read by index.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("DLLCanUnloadNow called - IsLocked = 1, Active objects = 1", lines[0]);
    EXPECT_EQ("DLLCanUnloadNow called - IsLocked = 1, Active objects = 0", lines[1]);
    EXPECT_EQ("DLLCanUnloadNow called - IsLocked = 0, Active objects = 0", lines[2]);
}

TEST_F(ClockRef, ServerHandsOutItsFactoryAndRegistersItsProgId) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, getClassObject_(CLSID_KivoRefClock, IID_IClassFactory, &factory));
    EXPECT_TRUE(factory);
    void* other = nullptr;
    // An interface id is no registered class, so the server must turn it down.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject_(IID_IKivoRefClock, IID_IClassFactory, &other));

    char text[256] = {};
    LONG size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, "kivo.KivoRefClock.1\\CLSID", text, &size));
    // The registered text mixes upper and lower case, so the comparison ignores case.
    EXPECT_STRCASEEQ("{FE672F7D-F9D2-4b3c-8F94-6764A25E1229}", text);
    // The call replaces size with the length it wrote, so the full buffer size is set again before
    // the next query.
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT,
                                            "CLSID\\{FE672F7D-F9D2-4B3C-8F94-6764A25E1229}", text, &size));
    EXPECT_STREQ("KivoRefClock", text);

    // Aggregated: only IUnknown may be asked for.
    ComPtr<IUnknown> inner;
    // The running clock serves as the outer object.
    EXPECT_EQ(S_OK, factory->CreateInstance(clock_.get(), IID_IUnknown, &inner));
}

}  // namespace
