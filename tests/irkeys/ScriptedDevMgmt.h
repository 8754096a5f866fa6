// A device manager whose devices a test scripts: their count, each poll's codes, the rebuild results.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace kivo::test {

struct ScriptedDevices {
    // The device count as of the last rebuild.
    int count = 1;
    // Codes per poll, taken from the front (an empty queue: no code). A poll's vector is copied
    // into the first slots.
    std::deque<std::vector<DWORD>> polls;
    // Runs inside GetIrCode (after the codes are taken), e.g. to raise an exception.
    std::function<void()> during;
    // Rebuild results, taken from the front (empty: success).
    std::deque<HRESULT> refreshResults;

    int pollCalls = 0;
    int refreshCalls = 0;
};

// The one script of the process, under its lock; waits see every change.
ScriptedDevices& scriptedDevices();
std::unique_lock<std::mutex> lockScript();
// Waits (real time, up to 20 s) until pred holds for the script; false on time-out.
bool waitForScript(const std::function<bool(const ScriptedDevices&)>& pred);
void resetScript();

}  // namespace kivo::test
