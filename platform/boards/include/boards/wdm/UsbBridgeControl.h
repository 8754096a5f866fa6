// The USB 28xx bridge driver's private control interface, as its driver package declares it.
#pragma once

#include <objbase.h>

// Three IUnknown methods, one unused, then the set and get requests.
struct IUsbBridgeControl : IUnknown {
    STDMETHOD(Unused)() = 0;
    STDMETHOD(SetRequest)(DWORD code, void* data) = 0;
    STDMETHOD(GetRequest)(DWORD code, void* data) = 0;
};
KIVO_INTERFACE_IID(IUsbBridgeControl, "{BE0AB5D2-3B9A-4E42-A05E-4A178B566C7C}")

// Request codes: 0x100B keeps a bus address; 0x1007 keeps a read request (an 8-bit bus address in bits
// 16..23, a byte count in bits 0..7; 0 resets it); 0x1008 reads it.
enum : DWORD {
    USB_BRIDGE_REQUEST = 0x1007,
    USB_BRIDGE_READ = 0x1008,
    USB_BRIDGE_BUS_ADDRESS = 0x100B,
};
