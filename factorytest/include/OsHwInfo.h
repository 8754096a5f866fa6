// The devices present in the PC when the object was made, as the driver helper lists them, and the
// question whether a product's device is among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ProductTable.h"
#include "win/types.h"

// One device as the driver helper lists it (the caller zeroes it first).
struct tag_HardwareID {
    int32_t bus;         // 0 PCI, 1 USB, 3 STREAM
    char deviceId[128];  // id text, zero-terminated
    uint32_t vendorId;
    uint32_t productId;
    uint8_t reserved1[4];
    uint16_t interfaceNo;  // 0 whole device, 0x1000 + n interface n
    uint8_t reserved2[2];
};
static_assert(sizeof(tag_HardwareID) == 148);
static_assert(offsetof(tag_HardwareID, vendorId) == 132);
static_assert(offsetof(tag_HardwareID, productId) == 136);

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
