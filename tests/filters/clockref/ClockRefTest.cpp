// The rate-controllable reference clock on the virtual clock: rates without jumps, advises, the server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ClockRefInterfaces.h"
#include "com/server.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/registry.h"
#include "win/sync.h"

using kivo::com::ComPtr;

namespace {

class ClockRef : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        lib_ = dlopen((kivo::test::binDir() + "/libclockref.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib_);
        getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(lib_, "DllGetClassObject"));
        auto reg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib_, "DllRegisterServer"));
        ASSERT_EQ(S_OK, reg());
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KivoRefClock, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IReferenceClock, &clock_));
        ASSERT_EQ(S_OK, clock_->QueryInterface(IID_IKivoRefClock, &rated_));
    }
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
    REFERENCE_TIME t0 = now();
    Sleep(200);
    REFERENCE_TIME t1 = now();
    EXPECT_GE(t1 - t0, 200 * 10000);
    ASSERT_EQ(S_OK, rated_->setRate(90));
    int rate = 0;
    rated_->getRate(&rate);
    EXPECT_EQ(90, rate);
    // The first time after the change goes on from the last one.
    REFERENCE_TIME t2 = now();
    EXPECT_GT(t2, t1);
    DWORD tickBefore = timeGetTime();
    Sleep(1000);
    DWORD realMs = timeGetTime() - tickBefore;
    REFERENCE_TIME t3 = now();
    // 90 % of the real time that passed (both read on the one clock), within a few ticks.
    EXPECT_NEAR(static_cast<double>(t3 - t2), realMs * 9000.0, 3 * 10000.0);
    ASSERT_EQ(S_OK, rated_->setRate(100));
    REFERENCE_TIME t4 = now();
    EXPECT_GT(t4, t3);
    EXPECT_LT(t4 - t3, 20 * 10000);
}

TEST_F(ClockRef, TimeNeverRepeatsAndOutOfRangeValuesAreRefused) {
    REFERENCE_TIME a = now(), b = now();
    EXPECT_GT(b, a);
    EXPECT_EQ(E_POINTER, clock_->GetTime(nullptr));
    // A rate of 0 would freeze every advise, a negative one run time backwards.
    EXPECT_EQ(E_INVALIDARG, rated_->setRate(0));
    EXPECT_EQ(E_INVALIDARG, rated_->setRate(-10));
    int rate = 0;
    rated_->getRate(&rate);
    EXPECT_EQ(100, rate);

    DWORD_PTR cookie = 99;
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(E_INVALIDARG, clock_->AdviseTime(0, 0, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(E_INVALIDARG, clock_->AdvisePeriodic(now(), 0, reinterpret_cast<HSEMAPHORE>(ev), &cookie));
    EXPECT_EQ(E_POINTER, clock_->AdviseTime(1, 0, reinterpret_cast<HEVENT>(ev), nullptr));
    CloseHandle(ev);
}

TEST_F(ClockRef, AdvisesFireOnTheClocksOwnTime) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, clock_->AdviseTime(now(), 100 * 10000, reinterpret_cast<HEVENT>(ev), &cookie));
    EXPECT_NE(0u, cookie);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, 5000));

    HANDLE sem = CreateSemaphoreA(nullptr, 0, 100, nullptr);
    ASSERT_EQ(S_OK,
              clock_->AdvisePeriodic(now() + 10000, 50 * 10000, reinterpret_cast<HSEMAPHORE>(sem), &cookie));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sem, 5000));
    EXPECT_EQ(S_OK, clock_->Unadvise(cookie));
    CloseHandle(ev);
    CloseHandle(sem);
}

TEST_F(ClockRef, ServerHandsOutItsFactoryAndRegistersItsProgId) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, getClassObject_(CLSID_KivoRefClock, IID_IClassFactory, &factory));
    EXPECT_TRUE(factory);
    void* other = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject_(IID_IKivoRefClock, IID_IClassFactory, &other));

    char text[256] = {};
    LONG size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, "kivo.KivoRefClock.1\\CLSID", text, &size));
    EXPECT_STRCASEEQ("{FE672F7D-F9D2-4b3c-8F94-6764A25E1229}", text);
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT,
                                            "CLSID\\{FE672F7D-F9D2-4B3C-8F94-6764A25E1229}", text, &size));
    EXPECT_STREQ("KivoRefClock", text);

    // Aggregated: only IUnknown may be asked for.
    ComPtr<IUnknown> inner;
    EXPECT_EQ(S_OK, factory->CreateInstance(clock_.get(), IID_IUnknown, &inner));
}

}  // namespace
