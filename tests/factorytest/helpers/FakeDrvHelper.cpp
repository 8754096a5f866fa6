// A driver helper for tests: the three device-list functions, answering what the test sets through
// its own exports, and counting how it was loaded and unloaded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "KivoExport.h"
#include "OsHwInfo.h"

namespace {

std::vector<tag_HardwareID> g_devices;
// What getAllDevicePresent answers; -1 answers the number of records it wrote.
int g_answer = -1;
int g_loads = 0;
int g_unloads = 0;
int g_lastCapacity = 0;

}  // namespace

KIVO_EXPORT void fakeDrvHelper_setDevices(const tag_HardwareID* records, int count, int answer) {
    g_devices.assign(records, records + std::max(count, 0));
    g_answer = answer;
}

KIVO_EXPORT void fakeDrvHelper_getCalls(int* loads, int* unloads, int* lastCapacity) {
    *loads = g_loads;
    *unloads = g_unloads;
    *lastCapacity = g_lastCapacity;
}

KIVO_EXPORT void _LoadDrvMgr() {
    ++g_loads;
}

#ifndef FAKE_DRVHELPER_WITHOUT_UNLOAD
KIVO_EXPORT void _UnloadDrvMgr() {
    ++g_unloads;
}
#endif

KIVO_EXPORT int _getAllDevicePresent(tag_HardwareID* records, int capacity) {
    g_lastCapacity = capacity;
    const int n = std::min(static_cast<int>(g_devices.size()), capacity);
    if (n > 0) std::memcpy(records, g_devices.data(), sizeof(tag_HardwareID) * static_cast<size_t>(n));
    return g_answer == -1 ? n : g_answer;
}
