// What a device page shows beside the device list: the setup classes' image list, and the device
// manager's properties entry (devmgr.dll, which records each call for tests).
#pragma once

#include <string>
#include <vector>

#include "win/setupapi.h"

struct KivoImageList;
typedef KivoImageList* HIMAGELIST;

typedef struct _SP_CLASSIMAGELIST_DATA {
    DWORD cbSize;
    HIMAGELIST ImageList;
    ULONG_PTR Reserved;
} SP_CLASSIMAGELIST_DATA, *PSP_CLASSIMAGELIST_DATA;

// cbSize must be sizeof(SP_CLASSIMAGELIST_DATA). With the GUI layer loaded the list is one of its
// image lists (16x16, one image per known class); without it an opaque list.
BOOL WINAPI SetupDiGetClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData);
// The image of a setup class; classes without their own image share the unknown device's (0).
BOOL WINAPI SetupDiGetClassImageIndex(PSP_CLASSIMAGELIST_DATA ClassImageListData, const GUID* ClassGuid,
                                      int* ImageIndex);
BOOL WINAPI SetupDiDestroyClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData);

namespace kivo::input::testing {

// One call of devmgr.dll's DeviceProperties_RunDLLW, in any of the user's processes.
struct DevicePropertiesCall {
    uintptr_t owner = 0;
    std::wstring command;
    int show = 0;
};
std::vector<DevicePropertiesCall> devicePropertiesCalls();
void clearDevicePropertiesCalls();

}  // namespace kivo::input::testing
