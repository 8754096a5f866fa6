// The IR receivers KeyBeam reads: the device base and its four kinds.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "KbmPlugin.h"
#include "com/unknown.h"

// Posted to the owner window by a departing device: wParam the notification, lParam the file handle.
#define WM_KBM_DEVICE_GONE 1040

// One property call on a device's filter.
class CDevice;
struct KsPropertyRequest {
    const CDevice* device = nullptr;  // named in the removal signal
    IUnknown* filter = nullptr;
    const GUID* set = nullptr;
    DWORD id = 0;
    void* instance = nullptr;
    DWORD instanceSize = 0;
    void* value = nullptr;
    DWORD valueSize = 0;
};

class CDevice {
  public:
    CDevice(IUnknown* filter, const std::wstring& path, const std::wstring& name, HWND owner);
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    BOOLEAN IsSupported() const { return supported; }
    virtual DWORD GetSKey() = 0;
    virtual BOOLEAN Flush() { return TRUE; }
    virtual BOOLEAN Start() { return TRUE; }
    virtual BOOLEAN Stop() { return TRUE; }
    virtual BOOLEAN Enable(BOOLEAN enable) {
        enabled = enable ? 1 : 0;
        return TRUE;
    }
    BOOLEAN IsEnabled() const { return enabled; }
    virtual ~CDevice();

    const std::wstring& Path() const { return path; }
    // The window's half of WM_KBM_DEVICE_GONE: true, once, only for a pair a device posted.
    static bool TakeGoneHandles(HDEVNOTIFY notify, HANDLE file);
    const std::wstring& Name() const { return name; }

    static BOOLEAN KsQuerySupported(const KsPropertyRequest& request, BOOLEAN forGet);
    // Both raise EXCEPTION_DEVICE_REMOVAL when the filter no longer answers QuerySupported.
    static BOOLEAN KsGet(const KsPropertyRequest& request);
    static BOOLEAN KsSet(const KsPropertyRequest& request);

  protected:
    // A request on this device's filter.
    KsPropertyRequest Request(const GUID& set, DWORD id) const {
        KsPropertyRequest r;
        r.device = this;
        r.filter = filter;
        r.set = &set;
        r.id = id;
        return r;
    }

    std::wstring path;
    std::wstring name;
    IUnknown* filter;
    HANDLE fileHandle = nullptr;
    HWND ownerWnd;
    HDEVNOTIFY notifyHandle = nullptr;
    BYTE supported = 0;
    BYTE enabled = 1;
};

// The IR chip of the SAA713x cards, read over the driver's I2C property.
class CDevPh713x : public CDevice {
  public:
    CDevPh713x(IUnknown* filter, const std::wstring& path, const std::wstring& name, HWND owner);
    DWORD GetSKey() override;

  private:
    DWORD GetIrData();
    BOOLEAN ReadChip(BYTE registerCount, BYTE reg, BYTE* value);
    DWORD lastCustom = 0;
};

// The maker's IR receiver driver on a capture filter.
class CDevKeyBeam2Drv : public CDevice {
  public:
    CDevKeyBeam2Drv(IUnknown* filter, const std::wstring& path, const std::wstring& name, HWND owner);
    ~CDevKeyBeam2Drv() override;
    DWORD GetSKey() override;
    BOOLEAN Flush() override;
    BOOLEAN Start() override;
    BOOLEAN Stop() override;

  private:
    BOOLEAN SendControl(DWORD command);
    BYTE controlSupported = 0;
    DWORD lastCode = 0;
};

// A capture-filter plug-in's receiver.
class CDevPlugin : public CDevice {
  public:
    CDevPlugin(IUnknown* filter, const std::wstring& path, const std::wstring& name, HWND owner, HMODULE module);
    ~CDevPlugin() override;
    DWORD GetSKey() override;
    BOOLEAN Flush() override;
    BOOLEAN Start() override;
    BOOLEAN Stop() override;
    BOOLEAN Enable(BOOLEAN enable) override;
    // The plug-in's display name, always terminated; FALSE without the export.
    BOOLEAN GetPluginName(std::wstring* out);

  private:
    bool GetAllFunctionPt();
    BOOLEAN Control(PFN_KBM_CONTROL fn, const wchar_t* what);

    PFN_KBM_GETPLUGINNAME pGetPluginName = nullptr;
    PFN_KBM_ISSUPPORTED pIsSupported = nullptr;
    PFN_KBM_GETSKEY pGetSKey = nullptr;
    PFN_KBM_CONTROL pFlush = nullptr;
    PFN_KBM_CONTROL pStart = nullptr;
    PFN_KBM_CONTROL pStop = nullptr;
    BYTE hasControl = 0;
    HMODULE module;
    // The user's Enable never stops the plug-in inside a poll.
    std::mutex callLock;
};

// A HID plug-in's receiver.
class CHIDDevPlugin : public CDevice {
  public:
    CHIDDevPlugin(const std::wstring& hidPath, const std::wstring& path, const std::wstring& name, HWND owner,
                  HMODULE module);
    ~CHIDDevPlugin() override;
    DWORD GetSKey() override;
    BOOLEAN Flush() override;
    BOOLEAN Start() override;
    BOOLEAN Stop() override;
    BOOLEAN Enable(BOOLEAN enable) override;
    BOOLEAN GetPluginName(std::wstring* out);

  private:
    BOOLEAN StartLocked();
    BOOLEAN StopLocked();

    PFN_KBM_HIDGETPLUGINNAME pGetPluginName = nullptr;
    PFN_KBM_HIDISSUPPORTED pIsSupported = nullptr;
    PFN_KBM_HIDGETSKEY pGetSKey = nullptr;
    PFN_KBM_HIDFLUSH pFlush = nullptr;
    PFN_KBM_HIDSTART pStart = nullptr;
    PFN_KBM_HIDSTOP pStop = nullptr;
    BYTE hasAll = 0;
    HMODULE module;
    void* context = nullptr;
    HANDLE queryHandle = nullptr;
    std::wstring hidPath;
    // The handle this device opened for the plug-in to read; closed here, once.
    HANDLE readHandle = nullptr;
    std::mutex callLock;
};
