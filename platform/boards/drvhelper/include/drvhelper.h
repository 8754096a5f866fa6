// The driver installer's helper library: the device record, listing the present devices, and
// installing and removing drivers, INF copies, services and class entries on the machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KivoExport.h"
#include "win/types.h"

// One device as the helper lists it and its callers name it (the caller zeroes it first).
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
static_assert(offsetof(tag_HardwareID, deviceId) == 4);
static_assert(offsetof(tag_HardwareID, vendorId) == 132);
static_assert(offsetof(tag_HardwareID, productId) == 136);
static_assert(offsetof(tag_HardwareID, reserved1) == 140);
static_assert(offsetof(tag_HardwareID, interfaceNo) == 144);

inline constexpr int HWID_BUS_PCI = 0;
inline constexpr int HWID_BUS_USB = 1;
inline constexpr int HWID_BUS_STREAM = 3;
inline constexpr uint16_t HWID_INTERFACE_BASE = 0x1000;

KIVO_DECLARE_EXPORT_TWICE(void, LoadDrvMgr, ())
KIVO_DECLARE_EXPORT_TWICE(void, UnloadDrvMgr, ())
KIVO_DECLARE_EXPORT_TWICE(int, getAllDevicePresent, (tag_HardwareID * records, int capacity))
KIVO_DECLARE_EXPORT_TWICE(bool, InstallDevice,
                          (HWND owner, tag_HardwareID* record, const char* infPath, int* reboot))
KIVO_DECLARE_EXPORT_TWICE(void, RefreshDevice, ())
KIVO_DECLARE_EXPORT_TWICE(bool, UninstallByID, (tag_HardwareID * record))
KIVO_DECLARE_EXPORT_TWICE(bool, IsDeviceInstalled, (tag_HardwareID * record))
KIVO_DECLARE_EXPORT_TWICE(int, DelInfFile, (tag_HardwareID * records, int count))
KIVO_DECLARE_EXPORT_TWICE(int, deleteInfFile__ByString, (const char* text))
KIVO_DECLARE_EXPORT_TWICE(bool, DelServiceRegKey, (const char* serviceName))
KIVO_DECLARE_EXPORT_TWICE(int, disableInfFileCopyFilesSection, (tag_HardwareID * record, int disable))
KIVO_DECLARE_EXPORT_TWICE(int, disableInfFileCopyFilesSectionByString, (const char* text))
KIVO_DECLARE_EXPORT_TWICE(int, removeRegClassGuidDataBaseByDriverName,
                          (const char* classGuid, const char* driverFile))
KIVO_DECLARE_EXPORT_TWICE(int, removeRegDeviceClass,
                          (const char* interfaceClassGuid, uint32_t vendorId, uint32_t productId))
