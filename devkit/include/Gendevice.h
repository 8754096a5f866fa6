// Finding a board's kernel-streaming filters and device instances: filters from the system device
// enumerator by friendly name or by a part of their device path, and device instances of the media
// and imaging classes by hardware id.
#pragma once

#include <functional>
#include <string>

#include "com/comptr.h"
#include "dshow.h"

// One entry of the device listings: the instance id with "#" for every "\", then the bus text (the
// PCI slot number, or the entry's index for other buses), each in its half, zero-terminated.
inline constexpr int DEVICE_ENTRY_SIZE = 2048;
inline constexpr int DEVICE_ENTRY_ID_SIZE = 1024;
// Room the callers give: 12 entries.
inline constexpr int DEVICE_ENTRY_COUNT = 12;

using FilterPtr = kivo::com::ComPtr<IBaseFilter>;

// Each binds the first device of the category whose "FriendlyName" equals `name` or whose
// "DevicePath" holds `pathPart` (both compared upper-cased); true when a filter was bound. A raw
// output gets a reference the caller owns; a smart pointer releases what it held.
bool createFilterByFriendlyName(const GUID& category, const std::string& name, FilterPtr& out);
bool createFilterByFriendlyNameRaw(const GUID& category, const std::string& name, IBaseFilter** out);
// Binds the first device whose "FriendlyName" the predicate accepts (it sees every name, in order);
// a device that fails to bind is passed over. The caller owns the reference.
bool createFilterByFriendlyNameMatching(const GUID& category,
                                        const std::function<bool(const std::string& name)>& accept,
                                        IBaseFilter** out, std::string* boundName = nullptr);
bool createFilterByDevicePath(const GUID& category, const std::string& pathPart, IBaseFilter** out);
bool createFilterByDevicePathPtr(const GUID& category, const std::string& pathPart, FilterPtr& out);
// Also gives the device path of every device examined (the last one after a failed search) and, after
// a bind, the friendly name (unchanged when it cannot be read).
bool createFilterByDevicePathGetName(const GUID& category, const std::string& pathPart, FilterPtr& out,
                                     std::string* friendlyName, std::string* devicePath);

bool createCrossbarByFriendlyName(IBaseFilter** out, const std::string& name);
bool createTvTunerFilter(IBaseFilter** out, const std::string& pathPart);
bool createTvTunerFilterPtr(FilterPtr& out, const std::string& pathPart);
bool createCrossbarFilter(IBaseFilter** out, const std::string& pathPart);
bool createCrossbarFilterPtr(FilterPtr& out, const std::string& pathPart);
bool createTvAudioFilter(IBaseFilter** out, const std::string& pathPart);
bool createTvAudioFilterPtr(FilterPtr& out, const std::string& pathPart);

// The present devices of the media (imaging) class whose instance id holds `hardwareId` (without
// case), one entry each from the start of `entries`, at most `capacity` entries; the count. Bytes
// past the entries written are left as they were.
int listMediaDevices(const std::string& hardwareId, char* entries, int capacity);
int listImageDevices(const std::string& hardwareId, char* entries, int capacity);
