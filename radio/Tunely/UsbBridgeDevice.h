// Access to the USB 28xx bridge's private driver interface: register requests by the box's capture filter.
#pragma once

#include "TunelyCommon.h"
#include "boards/wdm/UsbBridgeControl.h"

// Declares the device searches and the class that holds the bridge's control interface; a search
// returns a filter the caller must release, while the class releases its own interface.
int ReadTwainDsName(char* ansi, WCHAR* wide);
IBaseFilter* FindDeviceInCategory(const GUID& category, const char* name, HRESULT* lastResult = nullptr);
IBaseFilter* FindCaptureDeviceByName(const char* name, HRESULT* lastResult = nullptr);

class UsbBridgeDevice {
  public:
    UsbBridgeDevice() = default;
    ~UsbBridgeDevice() { Close(); }
    // Not copyable, since two objects would release the same reference.
    UsbBridgeDevice(const UsbBridgeDevice&) = delete;
    UsbBridgeDevice& operator=(const UsbBridgeDevice&) = delete;

    UINT_PTR Open();
    UINT_PTR OpenByName(const char* name);
    IBaseFilter* FindKnownDevice();
    bool SetBusAddress(DWORD value);
    bool ReadValue(BYTE first, BYTE second, DWORD* out);
    void Close();
    // Calls refused for lack of an interface leave this unchanged.
    HRESULT GetLastResult() const { return m_hrLast; }

  private:
    IUsbBridgeControl* m_pControl = nullptr;
    DWORD m_dwReserved[4] = {};
    HRESULT m_hrLast = S_OK;
};
