// Kernel-streaming requests on a board filter's interface path: CreateFile opens the filter, and
// DeviceIoControl's property and event requests reach the same handlers as IKsPropertySet.
#pragma once

#include <memory>
#include <string>

#include "win/files.h"

namespace kivo::boards::ks {

inline constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;
inline constexpr DWORD IOCTL_KS_ENABLE_EVENT = 0x002F0007;
inline constexpr DWORD IOCTL_KS_DISABLE_EVENT = 0x002F000B;
inline constexpr DWORD IOCTL_KS_METHOD = 0x002F000F;

// The opener for "\\?\<interface path>" names of plugged boards' filters.
std::shared_ptr<win::IoObject> openKsInterface(const std::string& name, DWORD* error);

// Completes an overlapped request at once: status, count and its event, as the system does.
void completeOverlapped(OVERLAPPED* ov, DWORD error, DWORD transferred);

}  // namespace kivo::boards::ks
