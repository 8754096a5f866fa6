// The one clock: tick counts, performance counter, system and local time, FILETIME conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/error.h"

namespace {

using namespace kivo::win::testing;

// Checks the clock functions against a virtual clock that the tests set and advance by hand, and
// the file-time conversions against Python. The virtual clock and TZ belong to the whole process
// and would outlive a test, so teardown clears both; the real-clock test depends on that. The
// virtual clock starts from a tick count in milliseconds and, where given, a wall time in
// microseconds since 1970.
class ClockTest : public ::testing::Test {
  protected:
    void TearDown() override {
        removeVirtualClock();
        unsetenv("TZ");
    }
};

// Joins the halves into one count of 100 ns units. The cast must come before the shift, as
// shifting a 32-bit value by 32 bits is undefined.
uint64_t value(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST_F(ClockTest, TickCountWrapsAt32BitsWhileTheLongCountGoesOn) {
    // Starts at 0xFFFFFFFA, six ticks before the wrap: ten more give 0x100000004, whose low 32
    // bits are 4.
    installVirtualClock(0xFFFFFFFFull - 5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFAu);
    advanceVirtualClock(10);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(timeGetTime(), 4u);
    EXPECT_EQ(GetTickCount64(), 0x100000004ull);
    // Unsigned differences across the wrap stay right, as callers compare them.
    EXPECT_EQ(GetTickCount() - 0xFFFFFFFAu, 10u);
}

TEST_F(ClockTest, EveryReadingFollowsTheVirtualClock) {
    installVirtualClock(5000, 1767225600000000LL);  // 2026-01-01 00:00:00 UTC
    LARGE_INTEGER f, c0, c1;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&c0));
    SYSTEMTIME st0;
    GetSystemTime(&st0);
    EXPECT_EQ(st0.wYear, 2026);
    EXPECT_EQ(st0.wMonth, 1);
    EXPECT_EQ(st0.wDay, 1);
    EXPECT_EQ(st0.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(st0.wHour, 0);
    advanceVirtualClock(90061001);  // 1 day, 1 h, 1 min, 1 s, 1 ms
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    // The frequency is in counts per second and the advance in milliseconds, hence the division by
    // 1000, done last to lose no precision.
    EXPECT_EQ(c1.QuadPart - c0.QuadPart, 90061001LL * f.QuadPart / 1000);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wMinute, 1);
    EXPECT_EQ(st.wSecond, 1);
    EXPECT_EQ(st.wMilliseconds, 1);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // The first number is 1970-01-01 as a FILETIME, which counts from 1601; a millisecond has
    // 10000 units of 100 ns.
    EXPECT_EQ(value(ft), 116444736000000000ull + (1767225600000ull + 90061001ull) * 10000);
    // Moves the wall time alone, back to 1970; the tick count checked below must not follow.
    setVirtualWallMicros(0);
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(GetTickCount(), 5000u + 90061001u);  // the tick count is not wall time
}

TEST_F(ClockTest, LocalTimeUsesTheTimeZone) {
    // POSIX offsets count westwards, so -1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    installVirtualClock(1000, 1782864000000000LL);  // 2026-07-01 00:00:00 UTC, summer time
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wHour, 2);
    EXPECT_EQ(st.wDay, 1);
    // One millisecond before the new year in UTC is 00:59:59.999 on 1 January in local winter
    // time.
    setVirtualWallMicros(1767225600000000LL - 1000);  // 2025-12-31 23:59:59.999 UTC
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 59);
    EXPECT_EQ(st.wMilliseconds, 999);
    // File-time conversions use the bias of now (winter), whatever the file time's season.
    SYSTEMTIME july = {2026, 7, 0, 1, 12, 0, 0, 0};
    FILETIME utc, local, back;
    ASSERT_TRUE(SystemTimeToFileTime(&july, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // One hour in 100 ns units. The July date's own summer offset would give two.
    EXPECT_EQ(value(local) - value(utc), 3600ull * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(value(back), value(utc));
}

TEST_F(ClockTest, FileTimesAgreeWithPythonDatetime) {
    // The third field is the weekday, left at 0 here. The dates take in the first FILETIME day,
    // the leap day of 2000 and the March after a February without one in 2100.
    const SYSTEMTIME cases[] = {
        {1601, 1, 0, 1, 0, 0, 0, 0},        {1899, 12, 0, 30, 0, 0, 0, 0},   {1970, 1, 0, 1, 0, 0, 0, 0},
        {2000, 2, 0, 29, 23, 59, 59, 999},  {2026, 12, 0, 18, 18, 42, 1, 5}, {2100, 3, 0, 1, 12, 30, 0, 250},
        {9999, 12, 0, 31, 23, 59, 59, 999},
    };
    std::ostringstream script;
    script << "import datetime\nfor y,mo,d,h,mi,s,ms in [";
    for (const SYSTEMTIME& c : cases)
        script << "(" << c.wYear << "," << c.wMonth << "," << c.wDay << "," << c.wHour << "," << c.wMinute
               << "," << c.wSecond << "," << c.wMilliseconds << "),";
    // isoweekday() gives 7 for Sunday; the remainder turns it into 0, as in wDayOfWeek.
    script << "]:\n t=datetime.datetime(y,mo,d,h,mi,s,ms*1000)\n"
              " delta=t-datetime.datetime(1601,1,1)\n"
              " print((delta.days*86400+delta.seconds)*10000000+delta.microseconds*10, t.isoweekday()%7)\n";
    const std::string path = kivo::test::freshDir("py") + "/ft.py";
    kivo::test::writeFile(path, script.str());
    std::string out;
    ASSERT_EQ(kivo::test::runCommand("python3 " + path, &out), 0);
    std::istringstream lines(out);
    // The script prints one line per case in the same order, so both are read in step.
    for (const SYSTEMTIME& c : cases) {
        uint64_t expected;
        int weekday;
        ASSERT_TRUE(lines >> expected >> weekday);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c, &ft)) << c.wYear;
        EXPECT_EQ(value(ft), expected) << c.wYear << "-" << c.wMonth << "-" << c.wDay;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.wYear);
        EXPECT_EQ(back.wMonth, c.wMonth);
        EXPECT_EQ(back.wDay, c.wDay);
        EXPECT_EQ(back.wHour, c.wHour);
        EXPECT_EQ(back.wMinute, c.wMinute);
        EXPECT_EQ(back.wSecond, c.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.wMilliseconds);
        // The input's weekday was 0, so this value must have been worked out from the date.
        EXPECT_EQ(back.wDayOfWeek, weekday) << c.wYear;
    }
}

TEST_F(ClockTest, InvalidTimesAreRefused) {
    // Each entry breaks one limit: a date before 1601, 29 February in a common year, month 13, day
    // 0, hour 24, minute 60, second 60, millisecond 1000.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},   {2000, 13, 0, 1, 0, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 1, 24, 0, 0, 0},   {2000, 1, 0, 1, 0, 60, 0, 0},
        {2000, 1, 0, 1, 0, 0, 60, 0},  {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Sets the top bit of the 64-bit value, which is beyond what can be converted.
    FILETIME huge = {0, 0x80000000u};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

TEST_F(ClockTest, CompareFileTimeOrdersByTheWholeValue) {
    // As whole values a is 0x1FFFFFFFF and b is 0x200000000, so a is smaller although its low half
    // is larger.
    FILETIME a = {0xFFFFFFFFu, 1}, b = {0, 2};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST_F(ClockTest, TimerPeriodsAndCapabilities) {
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    // A size of 1 cannot hold the structure, so the call must refuse it.
    EXPECT_EQ(timeGetDevCaps(&caps, 1), static_cast<MMRESULT>(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

TEST_F(ClockTest, RealClockMovesForward) {
    ASSERT_FALSE(virtualClockInstalled());
    DWORD t0 = GetTickCount();
    Sleep(20);
    EXPECT_GE(GetTickCount() - t0, 20u);
    // Zero means that the time ran out, not that a completion routine ended the sleep.
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
}

}  // namespace
