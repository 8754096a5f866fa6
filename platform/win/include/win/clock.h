// The one clock: tick counts, wall time, sleeps, wait time-outs and window timers all read it.
//
// It is the real clock unless a test installs a virtual one, which stands still until the
// test advances it; advancing wakes every timed wait and timer that has come due.
#pragma once

#include <cstdint>
#include <mutex>

#include "win/types.h"

namespace kivo::win {

// Milliseconds on a monotonic clock (GetTickCount is its low 32 bits).
uint64_t clockNowMs();
// Microseconds of wall time since 1970-01-01 UTC (GetSystemTime, GetLocalTime).
int64_t clockWallMicros();
// Higher resolution monotonic nanoseconds (QueryPerformanceCounter).
uint64_t clockNowNs();

// Blocks on waitMutex()'s condition until notifyWaiters() runs or the clock reaches
// deadlineMs (real or virtual). `lock` holds waitMutex(). Returns false on time-out.
// Callers loop and re-check their condition; INFINITE deadlines are UINT64_MAX.
bool waitForNotifyUntil(std::unique_lock<std::mutex>& lock, uint64_t deadlineMs);
// As above, and also returns after pollRealMs of real time (0: no poll), so that waits
// on objects that change outside this process re-check them even on a virtual clock.
bool waitForNotifyUntil(std::unique_lock<std::mutex>& lock, uint64_t deadlineMs, DWORD pollRealMs);

namespace testing {
// Replaces the real clock; tick count starts at startMs, wall time at wallMicros.
void installVirtualClock(uint64_t startMs = 1000000, int64_t wallMicros = 1767225600000000LL);
// Moves the virtual clock on and wakes waits and timers that came due.
void advanceVirtualClock(uint64_t ms);
// Sets the virtual wall time (local time follows from TZ).
void setVirtualWallMicros(int64_t wallMicros);
void removeVirtualClock();
bool virtualClockInstalled();
// Threads now blocked in a timed wait (finite deadline) on the virtual clock.
size_t virtualClockWaiters();
// Blocks (in real time, up to realTimeoutMs) until at least `count` threads are in a
// timed wait on the virtual clock, so that a test advances only after they started.
bool waitForVirtualClockWaiters(size_t count, uint64_t realTimeoutMs = 10000);
}  // namespace testing

}  // namespace kivo::win

// ---- Win32 time functions (all read the one clock) ----

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
#define TIME_MS 0x0001

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// As on Windows, both use the time zone's bias at the current time, not at the converted one.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// Sleeps on the one clock: on a virtual clock until the test has advanced it far enough.
void WINAPI Sleep(DWORD dwMilliseconds);
// No asynchronous procedure calls exist here, so an alertable sleep is a plain one (returns 0).
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
