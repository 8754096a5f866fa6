// The pull filters' process-wide buffer, opened in a file of the test's own (each buffer library in its own
// unit, as both export the same entry name).
#include <dlfcn.h>

#include "ICAsyncIo.h"
#include "LiveSupport.h"
#include "kivotest/TestEnv.h"

namespace playtest {

void* openPullRing(const std::string& file, int megabytes) {
    void* lib = dlopen((kivo::test::binDir() + "/libringio2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto get = lib ? reinterpret_cast<ringio2::TdGetISyncIoFn>(dlsym(lib, "Td_get_ISyncIo")) : nullptr;
    ringio2::ICAsyncIo* ring = get ? get() : nullptr;
    if (ring == nullptr) return nullptr;
    ring->open(file.c_str(), megabytes);
    return ring->isOpened() ? ring : nullptr;
}

void closePullRing(void* ring) {
    if (ring != nullptr) static_cast<ringio2::ICAsyncIo*>(ring)->close();
}

}  // namespace playtest
