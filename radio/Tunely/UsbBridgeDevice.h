// Access to the USB 28xx bridge's private driver interface: register requests by the box's capture filter.
#pragma once

#include "TunelyCommon.h"

// {BE0AB5D2-3B9A-4E42-A05E-4A178B566C7C}
struct IUsbBridgeControl : IUnknown {
    STDMETHOD(Unused)() = 0;
    STDMETHOD(SetRequest)(DWORD code, void* data) = 0;
    STDMETHOD(GetRequest)(DWORD code, void* data) = 0;
};
KIVO_INTERFACE_IID(IUsbBridgeControl, "{BE0AB5D2-3B9A-4E42-A05E-4A178B566C7C}")

enum : DWORD {
    USB_BRIDGE_REQUEST = 0x1007,
    USB_BRIDGE_READ = 0x1008,
    USB_BRIDGE_BUS_ADDRESS = 0x100B,
};

int ReadTwainDsName(char* ansi, WCHAR* wide);
IBaseFilter* FindDeviceInCategory(const GUID& category, const char* name, HRESULT* lastResult = nullptr);
IBaseFilter* FindCaptureDeviceByName(const char* name, HRESULT* lastResult = nullptr);

class UsbBridgeDevice {
  public:
    UsbBridgeDevice() = default;
    ~UsbBridgeDevice() { Close(); }
    UsbBridgeDevice(const UsbBridgeDevice&) = delete;
    UsbBridgeDevice& operator=(const UsbBridgeDevice&) = delete;

    UINT_PTR Open();
    UINT_PTR OpenByName(const char* name);
    IBaseFilter* FindKnownDevice();
    bool SetBusAddress(DWORD value);
    bool ReadValue(BYTE first, BYTE second, DWORD* out);
    void Close();
    HRESULT GetLastResult() const { return m_hrLast; }

  private:
    IUsbBridgeControl* m_pControl = nullptr;
    DWORD m_dwReserved[4] = {};
    HRESULT m_hrLast = S_OK;
};
