// The machine's device tree: the provider the boards library sets, loaded on first use.
#include "win/devices.h"

#include <dlfcn.h>

#include <mutex>

#include "win/module.h"

namespace kivo::win {

namespace {
// Answers what devices and which sound card the machine has by calling provider functions that
// other code installs through the setters. ensureMachineLoaded looks for the boards library's
// attach function and runs it at most once per process, and both queries go through it before they
// read a provider. One mutex guards both provider slots; without a provider the answer is an empty
// result.
std::mutex& providerMutex() {
    static auto* m = new std::mutex;
    return *m;
}
DeviceTreeProvider& provider() {
    static auto* p = new DeviceTreeProvider;
    return *p;
}
SoundCardProvider& soundProvider() {
    static auto* p = new SoundCardProvider;
    return *p;
}
}  // namespace

void setSoundCardProvider(SoundCardProvider p) {
    std::lock_guard<std::mutex> l(providerMutex());
    soundProvider() = std::move(p);
}

SoundCardNode machineSoundCard() {
    ensureMachineLoaded();
    SoundCardProvider p;
    {
        // Only the copy is made under the lock. The provider runs after it is released, so it may
        // call the setters without deadlocking.
        std::lock_guard<std::mutex> l(providerMutex());
        p = soundProvider();
    }
    return p ? p() : SoundCardNode{};
}

void setDeviceTreeProvider(DeviceTreeProvider p) {
    std::lock_guard<std::mutex> l(providerMutex());
    provider() = std::move(p);
}

// The outcome of the first attempt is final. Attached code must not call back into this function,
// since call_once would wait for itself.
bool ensureMachineLoaded() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        // The boards library sits beside this one; it attaches its hooks when asked.
        using Attach = void (*)();
        void* self = dlopen(nullptr, RTLD_NOW);
        auto attach = self ? reinterpret_cast<Attach>(dlsym(self, "kivoBoards_attach")) : nullptr;
        if (!attach) {
            std::string here = modulePathOf(reinterpret_cast<const void*>(&ensureMachineLoaded));
            // "/opt/lib/x.so" gives "/opt/lib/"; a path without a slash gives an empty folder,
            // because npos + 1 is 0.
            std::string folder = here.substr(0, here.find_last_of('/') + 1);
            void* lib = dlopen((folder + "libkivoboards.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (lib) attach = reinterpret_cast<Attach>(dlsym(lib, "kivoBoards_attach"));
        }
        if (self) dlclose(self);
        if (attach) {
            attach();
            loaded = true;
        }
    });
    return loaded;
}

std::vector<DeviceNode> machineDevices() {
    ensureMachineLoaded();
    DeviceTreeProvider p;
    {
        std::lock_guard<std::mutex> l(providerMutex());
        p = provider();
    }
    return p ? p() : std::vector<DeviceNode>{};
}

}  // namespace kivo::win
