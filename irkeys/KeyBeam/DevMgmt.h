// CDevMgmt: the IR receivers the engine polls. The engine uses three calls: the device count,
// GetIrCode and RefreshDeviceList; the program's windows use the rest.
#pragma once

#include <string>
#include <vector>

#include "KbmPlugin.h"
#include "win/setupapi.h"
#include "win/types.h"

struct KivoImageList;

constexpr int KBM_MAX_POLLED_DEVICES = 16;

class CDevice;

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

    // The window that receives the devices' notifications (set before the first build).
    void SetOwnerWindow(HWND owner);
    // Moves at every refresh; a window compares it with what it saw last.
    int GetChangeCount() const;
    // From the start of a refresh until its build succeeds.
    BOOLEAN IsBuildPending() const;
    BOOLEAN GetDeviceFromInstID(const std::wstring& instanceId, CDevice** out);
    // Only when the list's lock is free at once; on TRUE the caller holds it until LeaveDeviceLock.
    BOOLEAN TryGetDeviceFromInstID(const std::wstring& instanceId, CDevice** out);
    void LeaveDeviceLock();
    // Only when the lock is free at once; the caller leaves it with LeaveDeviceLock.
    BOOLEAN TryEnterDeviceLock();
    void EnterDeviceLock();
    // Read under the lock.
    const std::vector<CDevice*>& Devices() const;
    const std::vector<HMODULE>& Modules() const;

    // What the Hardware page shows of a receiver: its entry in the machine's device set and the
    // texts of that entry (empty when missing, unless the routine names its own default).
    BOOLEAN GetDeviceInfoData(const std::wstring& devicePath, SP_DEVINFO_DATA* out);
    std::wstring ConstructDeviceName(SP_DEVINFO_DATA* info);
    std::wstring GetManufacturer(SP_DEVINFO_DATA* info);
    std::wstring GetLocation(SP_DEVINFO_DATA* info);
    std::wstring GetDriverKey(SP_DEVINFO_DATA* info);
    // kind 0 "DriverVersion", 1 "DriverDate", 2 "InfPath", 3 "Driver" of the driver key's class entry.
    static std::wstring GetDriverValue(const std::wstring& driverKey, int kind);
    KivoImageList* GetClassImageList() const;
    int GetClassImageIndex(SP_DEVINFO_DATA* info);
    // The system's device properties dialog for an instance id; FALSE without its entry point.
    static BOOLEAN OpenDeviceProperties(HWND owner, const std::wstring& instanceId);
    // An interface path's instance id, upper-cased; empty when the path has none.
    static std::wstring InstanceIdOf(const std::wstring& path);

  private:
    HRESULT BuildDeviceList();
    HRESULT WalkCategory(const GUID& category, bool capture);
    bool TryPlugins(IUnknown* filter, const std::wstring& path, const std::wstring& name);
    HRESULT BuildHidDeviceList();
    HRESULT GetAllModule();
    BOOLEAN TryToAddModule(const std::wstring& file);
    static std::wstring PluginName(PFN_KBM_GETPLUGINNAME fn);
    std::wstring RegistryText(SP_DEVINFO_DATA* info, DWORD property);
    HRESULT FreeAllModule();
    HRESULT FreeAllListDevice();

    struct Impl;
    Impl* d = nullptr;
};
