// One receiver for the benchmark: the armed code is given once, with the moment it left the device.
#include "BenchDevMgmt.h"

#include <time.h>

#include "DevMgmt.h"

namespace kbmbench {
std::atomic<DWORD> g_armedCode{0};
std::atomic<int64_t> g_deliveredNs{0};

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace kbmbench

CDevMgmt::CDevMgmt() = default;
CDevMgmt::~CDevMgmt() = default;

int CDevMgmt::GetDeviceCount() const {
    return 1;
}

BOOL CDevMgmt::GetIrCode(DWORD codes[KBM_MAX_POLLED_DEVICES]) {
    codes[0] = kbmbench::g_armedCode.exchange(0);
    if (codes[0] == 0) return TRUE;
    kbmbench::g_deliveredNs = kbmbench::nowNs();
    return FALSE;
}

HRESULT CDevMgmt::RefreshDeviceList() {
    return 0;
}
