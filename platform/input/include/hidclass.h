// The HID class: its device interface class and the requests a HID device's handle answers.
#pragma once

#include "com/guid.h"
#include "win/types.h"

DEFINE_GUID(GUID_DEVINTERFACE_HID, 0x4D1E55B2, 0xF16F, 0x11CF, 0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00,
            0x30);
// The setup class HID devices are listed under.
DEFINE_GUID(GUID_DEVCLASS_HIDCLASS, 0x745A17A0, 0x74D3, 0x11D0, 0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57,
            0xDA);

// Device requests (DeviceIoControl) of HID devices; the strings come back as wide text.
#define HID_CTL_CODE(id) ((0x0000000Bu << 16) | ((id) << 2) | 3u)
#define IOCTL_HID_GET_PRODUCT_STRING HID_CTL_CODE(111)
#define IOCTL_HID_GET_MANUFACTURER_STRING HID_CTL_CODE(110)

#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996L
#endif
