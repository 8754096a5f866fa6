// A display layer's view of the windows: told when windows come, change and go, and given the
// chance to run its own events while a thread waits in its message queue.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace kivo::win {

// What changed (bits of windowChanged's `what`).
constexpr unsigned kWindowShown = 0x01;  // visibility, minimised or maximised
constexpr unsigned kWindowGeometry = 0x02;
constexpr unsigned kWindowText = 0x04;
constexpr unsigned kWindowEnabled = 0x08;
constexpr unsigned kWindowStyle = 0x10;
constexpr unsigned kWindowParent = 0x20;

class WindowObserver {
  public:
    virtual ~WindowObserver() = default;
    // Called on the thread that made the change, without any of the layer's locks held.
    virtual void windowCreated(HWND) {}
    virtual void windowDestroyed(HWND) {}
    virtual void windowChanged(HWND, unsigned /*what*/) {}
    // True when this thread's waits in its queue go through waitForEvents (the UI thread).
    virtual bool runsEventsOnThisThread() { return false; }
    // Runs the display's events until one arrives, the queue's wake descriptor turns readable
    // or deadlineMs (the one clock) passes; returns soon either way, the caller re-checks.
    virtual void waitForEvents(uint64_t /*deadlineMs*/) {}
    // The same while the thread waits for a window of another thread to answer a sent message:
    // the display keeps drawing and running what was queued for it, but holds the user's input.
    virtual void waitForEventsWhileSending(uint64_t deadlineMs) { waitForEvents(deadlineMs); }
};

// One observer per process (null removes it).
void setWindowObserver(WindowObserver* observer);
WindowObserver* windowObserver();

namespace detail {
void notifyWindowCreated(HWND h);
void notifyWindowDestroyed(HWND h);
void notifyWindowChanged(HWND h, unsigned what);
}  // namespace detail

}  // namespace kivo::win
