// A receiver plug-in for tests, steered through its probe exports: it takes every filter, fills its
// whole name buffer unterminated, and can hold GetSKey until released or raise removal at every poll.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "KbmPlugin.h"
#include "KbmResults.h"

namespace {
// Atomic because a test sets it from its own thread while a receiver thread polls.
std::atomic<int> g_mode{0};  // 0 a key, 1 held until released, 2 removal
// g_inside is true only while a poll is held in mode 1. g_stoppedInside turns true when Start or
// Stop arrives during that time, and nothing here turns it back.
std::atomic<bool> g_inside{false}, g_stoppedInside{false};
std::atomic<int> g_polls{0}, g_starts{0}, g_stops{0};
std::mutex g_lock;
std::condition_variable g_wake;
// Guarded by g_lock, as the condition variable's predicate reads it.
bool g_released = false;

BOOLEAN control(std::atomic<int>& count) {
    ++count;
    if (g_inside) g_stoppedInside = true;
    return TRUE;
}
}  // namespace

KBM_PLUGIN_EXPORT BOOLEAN WINAPI GetPluginName(wchar_t* buffer, UINT characters) {
    for (UINT i = 0; buffer && i < characters; ++i) buffer[i] = L'P';
    return TRUE;
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI IsSupported(IUnknown* filter) {
    return filter != nullptr;
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI GetSKey(IUnknown*, DWORD* key) {
    return KbmPluginGuard([&]() -> BOOLEAN {
        ++g_polls;
        if (g_mode == 2) {
            const ULONG_PTR params[2] = {0, 0x8007048F};
            RaiseException(EXCEPTION_DEVICE_REMOVAL, EXCEPTION_NONCONTINUABLE, 2, params);
        }
        if (g_mode == 1) {
            g_inside = true;
            std::unique_lock<std::mutex> l(g_lock);
            // The predicate is tested before sleeping, so a release that comes after g_inside
            // turned true but before this wait is not missed.
            g_wake.wait(l, [] { return g_released; });
            g_inside = false;
        }
        *key = 0x42;
        return TRUE;
    });
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI Flush(IUnknown*) {
    return TRUE;
}
KBM_PLUGIN_EXPORT BOOLEAN WINAPI Start(IUnknown*) {
    return control(g_starts);
}
KBM_PLUGIN_EXPORT BOOLEAN WINAPI Stop(IUnknown*) {
    return control(g_stops);
}

// Clearing the release makes the next held poll wait again. A poll already waiting is not woken by
// a mode change, only by KbmProbeRelease.
KBM_PLUGIN_EXPORT void KbmProbeSetMode(int mode) {
    g_mode = mode;
    std::lock_guard<std::mutex> l(g_lock);
    g_released = false;
}
KBM_PLUGIN_EXPORT void KbmProbeRelease() {
    std::lock_guard<std::mutex> l(g_lock);
    // Stays set until the next KbmProbeSetMode, so further mode 1 polls pass straight through.
    g_released = true;
    g_wake.notify_all();
}
KBM_PLUGIN_EXPORT bool KbmProbeInside() {
    return g_inside;
}
KBM_PLUGIN_EXPORT void KbmProbeCounts(int* polls, int* starts, int* stops, bool* stoppedInside) {
    *polls = g_polls;
    *starts = g_starts;
    *stops = g_stops;
    *stoppedInside = g_stoppedInside;
}
