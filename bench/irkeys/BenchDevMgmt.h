// The benchmark's receiver: one device that gives a code when armed and stamps when it did.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/types.h"

namespace kbmbench {
extern std::atomic<DWORD> g_armedCode;
extern std::atomic<int64_t> g_deliveredNs;
int64_t nowNs();
}  // namespace kbmbench
