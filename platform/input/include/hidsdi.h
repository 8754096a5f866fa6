// The HID library's calls on a HID device's handle.
#pragma once

#include "hidclass.h"

typedef unsigned char BOOLEAN;

extern "C" {
void WINAPI HidD_GetHidGuid(GUID* HidGuid);
// The product string as wide text, cut to the buffer (BufferLength bytes) and always terminated.
BOOLEAN WINAPI HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
BOOLEAN WINAPI HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
}
