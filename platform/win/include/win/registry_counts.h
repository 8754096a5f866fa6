// How much this process has written to the registry database, for benchmarks and tests.
#pragma once

#include <cstdint>

namespace kivo::win::testing {

// Write transactions this process has committed to the registry database (a batch counts once).
uint64_t registryWriteTransactions();

}  // namespace kivo::win::testing
