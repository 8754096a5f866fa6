// The present-device snapshot from the driver helper, loaded by name, and the product match.
#include "OsHwInfo.h"

#include <algorithm>

#include "win/module.h"

OsHwInfo::OsHwInfo() {
    module_ = LoadLibraryA(DRV_HELPER_MODULE);
    if (module_ == nullptr) return;
    auto load = reinterpret_cast<VoidFn>(GetProcAddress(module_, "_LoadDrvMgr"));
    auto getAll = reinterpret_cast<GetAllFn>(GetProcAddress(module_, "_getAllDevicePresent"));
    unload_ = reinterpret_cast<VoidFn>(GetProcAddress(module_, "_UnloadDrvMgr"));
    if (load == nullptr || getAll == nullptr || unload_ == nullptr) {
        unload_ = nullptr;
        FreeLibrary(module_);
        module_ = nullptr;
        return;
    }
    load();
    std::vector<tag_HardwareID> buffer(OS_HW_INFO_CAPACITY, tag_HardwareID{});
    // A helper that answers more than it was given room for, or a negative count, is not believed.
    const int n = std::clamp(getAll(buffer.data(), OS_HW_INFO_CAPACITY), 0, OS_HW_INFO_CAPACITY);
    devices_.assign(buffer.begin(), buffer.begin() + n);
}

OsHwInfo::~OsHwInfo() {
    if (unload_) unload_();
    if (module_) FreeLibrary(module_);
}

bool OsHwInfo::hasAnyDevice(const VidPidEntry* wishes, int count) const {
    if (wishes == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        const VidPidEntry& wish = wishes[i];
        if (wish.vendorId == 0 || wish.productId == 0) continue;
        for (const tag_HardwareID& device : devices_) {
            // Only USB with USB and PCI with PCI: other bus kinds match no wish.
            const bool sameBus = (wish.bus == 1 && device.bus == 1) || (wish.bus == 0 && device.bus == 0);
            if (sameBus && device.vendorId == static_cast<uint32_t>(wish.vendorId) &&
                device.productId == static_cast<uint32_t>(wish.productId))
                return true;
        }
    }
    return false;
}
