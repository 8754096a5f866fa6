// The devices present in the PC when the object was made, as the driver helper lists them, and the
// question whether a product's device is among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ProductTable.h"
#include "drvhelper.h"
#include "win/types.h"

// The driver helper's module name and the number of records a snapshot asks for.
inline constexpr const char* DRV_HELPER_MODULE = "drvhelper.dll";
inline constexpr int OS_HW_INFO_CAPACITY = 256;

class OsHwInfo {
  public:
    // Without the helper, or with one that lacks a function, the list stays empty.
    OsHwInfo();
    ~OsHwInfo();
    OsHwInfo(const OsHwInfo&) = delete;
    OsHwInfo& operator=(const OsHwInfo&) = delete;

    // True when a wish with two non-zero ids names a present device of its bus (USB or PCI).
    bool hasAnyDevice(const VidPidEntry* wishes, int count) const;
    const std::vector<tag_HardwareID>& devices() const { return devices_; }

  private:
    using VoidFn = void (*)();
    using GetAllFn = int (*)(tag_HardwareID*, int);

    HMODULE module_ = nullptr;
    VoidFn unload_ = nullptr;
    std::vector<tag_HardwareID> devices_;
};
