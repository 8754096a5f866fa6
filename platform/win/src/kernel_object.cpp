// The process's handle table and the thread ids that GetCurrentThreadId answers.
#include "win/kernel_object.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo::win {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
    std::unordered_map<const KernelObject*, size_t> handleCounts;
    // Handle values grow and are never reused: a stale handle fails instead of
    // reaching a newer object.
    uintptr_t next = 0x1000;
};

// Never destroyed: detached threads may still close handles while the process exits.
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t value = t.next;
    t.next += 4;
    ++t.handleCounts[object.get()];
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE h) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.entries.end()) return nullptr;
    return it->second;
}

bool closeHandleEntry(HANDLE h) {
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        HandleTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
        if (it == t.entries.end()) return false;
        object = std::move(it->second);
        t.entries.erase(it);
        auto count = t.handleCounts.find(object.get());
        if (count != t.handleCounts.end() && --count->second == 0) {
            t.handleCounts.erase(count);
            last = true;
        }
    }
    if (last) object->onLastHandleClosed();
    return true;
}

HANDLE duplicateHandleEntry(HANDLE h) {
    std::shared_ptr<KernelObject> object = lookupHandle(h);
    if (!object) return nullptr;
    return registerHandle(std::move(object));
}

size_t openHandleCount() {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.entries.size();
}

DWORD currentThreadId() {
    // The kernel's thread id: unique among the live threads of the machine, never 0.
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

}  // namespace kivo::win
