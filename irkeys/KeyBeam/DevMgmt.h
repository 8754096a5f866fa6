// CDevMgmt: the IR receivers the engine polls. The engine uses three calls: the device count,
// GetIrCode and RefreshDeviceList; the device manager proper is built with the receivers.
#pragma once

#include "win/types.h"

constexpr int KBM_MAX_POLLED_DEVICES = 16;

class CDevMgmt {
  public:
    CDevMgmt();
    ~CDevMgmt();
    CDevMgmt(const CDevMgmt&) = delete;
    CDevMgmt& operator=(const CDevMgmt&) = delete;

    // The length of the device list as of the end of the last build (0 while a build runs).
    int GetDeviceCount() const;
    // Zeroes the entries of the devices and fills, in device-list order, the code of each device
    // that has one; TRUE when no device gave a code. May raise EXCEPTION_DEVICE_REMOVAL.
    BOOL GetIrCode(DWORD codes[KBM_MAX_POLLED_DEVICES]);
    // Rebuilds the device list; 0 or a failure code.
    HRESULT RefreshDeviceList();
};
