// Access to the USB DVB-T box's driver: its device interface, opened through SetupAPI, and the box's
// messages, reads, tuning, transport and PID table as kernel-streaming requests on that handle.
#pragma once

#include <string>

#include <dshow.h>

#include "MyDebug.h"
#include "com/comptr.h"

// {0F7DF92B-70AA-4F83-8DD8-440C9F331DCB}
KIVO_DEFINE_GUID_TEXT(GUID_DEVINTERFACE_VN527, "{0F7DF92B-70AA-4F83-8DD8-440C9F331DCB}");

typedef unsigned char uchar;

class DriverInterfaceVn527 {
  public:
    // The box's capture filter (not owned) and the instance part of the selected box's device entry
    // (the listing's text, "#" for "\"): the interface whose path names that instance is opened.
    DriverInterfaceVn527(IBaseFilter* captureFilter, const std::string& instancePart);
    virtual ~DriverInterfaceVn527();
    DriverInterfaceVn527(const DriverInterfaceVn527&) = delete;
    DriverInterfaceVn527& operator=(const DriverInterfaceVn527&) = delete;

    // The present interface of the class whose path holds instancePart (without case); null when none
    // or when it cannot be opened. An empty instancePart matches none.
    static HANDLE openDeviceInterface(const GUID& interfaceClass, const std::string& instancePart);

    bool i2cWrite(const uchar* message, int n);
    bool i2cRead(int address, uchar* out, int n);
    bool enableEvent(KSEVENT* request, HANDLE event);
    void resetTransport();
    // 128: every packet (scanning); 0: off; otherwise only the loaded PIDs.
    void setTransport(int mode);
    // True when the box reported a lock within the first 10 status reads.
    bool tune(int bandwidth, int frequencyHz);
    bool loadPidTable(int unused, int count, const int* pids);

    bool isOpen() const { return device_ != nullptr; }
    const char* driverVersion() const { return driverVersion_.c_str(); }
    const char* firmwareVersion() const { return firmwareVersion_.c_str(); }

  private:
    bool property(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size, ULONG* returned);

    IBaseFilter* capture_;
    kivo::com::ComPtr<IKsPropertySet> ks_;
    std::string driverVersion_ = "Not Get", firmwareVersion_ = "Not Get";
    MyDebug setDebug_{"Vn527\\DriverInterfaceVn527", "SetProperty"};
    MyDebug getDebug_{"Vn527\\DriverInterfaceVn527", "GetProperty"};
    HANDLE device_ = nullptr;
};
