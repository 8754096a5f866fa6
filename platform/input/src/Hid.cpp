// The HID library: the class GUID and the strings a HID device's handle answers.
#include <hidsdi.h>

#include <vector>

#include "win/error.h"
#include "win/files.h"
#include "win/setupapi.h"

namespace {

// Length counts bytes, not characters. An answer too long for the buffer is cut and still returns
// TRUE, so callers cannot tell.
BOOLEAN deviceString(HANDLE device, DWORD request, PVOID buffer, ULONG length) {
    // Room for one wchar_t is the minimum, which also keeps the unsigned subtraction for room
    // below from wrapping.
    if (!buffer || length < sizeof(wchar_t)) return SetLastError(ERROR_INVALID_USER_BUFFER), FALSE;
    // The device answers the whole string; the caller's buffer takes what fits.
    std::vector<wchar_t> text(256);
    DWORD got = 0;
    if (!DeviceIoControl(device, request, nullptr, 0, text.data(),
                         static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr))
        return FALSE;
    // Trailing terminators are dropped first so they do not count against the room.
    size_t chars = got / sizeof(wchar_t);
    while (chars > 0 && text[chars - 1] == L'\0') --chars;
    // One place is kept for the terminator: a buffer of 8 wchar_t takes at most 7 characters.
    size_t room = length / sizeof(wchar_t) - 1;
    if (chars > room) chars = room;
    auto* out = static_cast<wchar_t*>(buffer);
    for (size_t i = 0; i < chars; ++i) out[i] = text[i];
    out[chars] = L'\0';
    return TRUE;
}

}  // namespace

// A null pointer is ignored, as there is no result to report it.
extern "C" void WINAPI HidD_GetHidGuid(GUID* HidGuid) {
    if (HidGuid) *HidGuid = GUID_DEVINTERFACE_HID;
}

extern "C" BOOLEAN WINAPI HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return deviceString(HidDeviceObject, IOCTL_HID_GET_PRODUCT_STRING, Buffer, BufferLength);
}

// Differs from the product query only in the control code.
extern "C" BOOLEAN WINAPI HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer,
                                                     ULONG BufferLength) {
    return deviceString(HidDeviceObject, IOCTL_HID_GET_MANUFACTURER_STRING, Buffer, BufferLength);
}
