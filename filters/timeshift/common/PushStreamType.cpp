// One record per process, in a library of its own so that the sink's and the source's modules share it.
#include "PushStreamType.h"

#include <mutex>

namespace timeshift {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
const void* owner_ = nullptr;
GUID subtype_ = GUID_NULL;

}  // namespace

void notePushStreamType(const void* owner, const GUID& subtype) {
    std::lock_guard<std::mutex> g(lock());
    owner_ = owner;
    subtype_ = subtype;
}

void forgetPushStreamType(const void* owner) {
    std::lock_guard<std::mutex> g(lock());
    if (owner_ != owner) return;
    owner_ = nullptr;
    subtype_ = GUID_NULL;
}

GUID pushStreamType() {
    std::lock_guard<std::mutex> g(lock());
    return subtype_;
}

}  // namespace timeshift
