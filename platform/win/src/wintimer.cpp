// Window and thread timers on the one clock, and the watcher that wakes queue descriptors for them.
#include <algorithm>
#include <condition_variable>
#include <thread>

#include "message_internal.h"
#include "win/error.h"

namespace kivo::win::detail {

namespace {

// Makes queue wake-up descriptors readable when a timer comes due while nobody reads the queue
// (the GUI's event loop watches the descriptor, not the clock).
struct TimerWatcher {
    std::mutex mutex;  // start and stop
    std::thread thread;
    bool running = false;
    bool stop = false;  // under waitMutex()
};

TimerWatcher& watcher() {
    static TimerWatcher* w = new TimerWatcher;
    return *w;
}

void watch() {
    TimerWatcher& tw = watcher();
    std::unique_lock<std::mutex> lock(waitMutex());
    while (!tw.stop) {
        uint64_t next = UINT64_MAX;
        uint64_t now = clockNowMs();
        for (auto& [tid, q] : state().queues) {
            if (q->wakeFd < 0) continue;
            updateWakeFdLocked(*q);
            for (const Timer& t : q->timers)
                if (t.due > now) next = std::min(next, t.due);
        }
        waitForNotifyUntil(lock, next);
    }
}

}  // namespace

void wakeTimerWatcher() {
    // Called without waitMutex() held (stopTimerWatcher takes it under the watcher's lock).
    TimerWatcher& tw = watcher();
    std::lock_guard<std::mutex> lock(tw.mutex);
    if (tw.running) return;
    tw.stop = false;
    tw.running = true;
    tw.thread = std::thread(watch);
}

void stopTimerWatcher() {
    TimerWatcher& tw = watcher();
    std::lock_guard<std::mutex> lock(tw.mutex);
    if (!tw.running) return;
    {
        std::lock_guard<std::mutex> wait(waitMutex());
        tw.stop = true;
    }
    notifyWaiters();
    tw.thread.join();
    tw.running = false;
}

}  // namespace kivo::win::detail

using namespace kivo::win;
using namespace kivo::win::detail;

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    UINT interval = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    if (hWnd) {
        auto w = findWindowLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->threadId != currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    const uint64_t due = clockNowMs() + interval;
    UINT_PTR result = 0;
    auto same = std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) {
        return t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent != 0);
    });
    if (same != q.timers.end()) {
        // The same timer again: new interval (and procedure), counted from now.
        same->interval = interval;
        same->due = due;
        same->proc = lpTimerFunc;
        result = hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
    } else {
        Timer t;
        t.hwnd = hWnd;
        t.interval = interval;
        t.due = due;
        t.proc = lpTimerFunc;
        if (hWnd) {
            t.id = nIDEvent;
            result = nIDEvent ? nIDEvent : 1;
        } else {
            // A thread timer gets an id of its own; nIDEvent only names an existing one.
            WinState& st = state();
            t.id = st.nextThreadTimer++;
            if (st.nextThreadTimer == 0) st.nextThreadTimer = 1;
            result = t.id;
        }
        q.timers.push_back(t);
    }
    updateWakeFdLocked(q);
    notifyWaiters();
    return result;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == q.timers.end()) {
        SetLastError(hWnd && !findWindowLocked(hWnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q.timers.erase(it);
    updateWakeFdLocked(q);
    notifyWaiters();
    return TRUE;
}
