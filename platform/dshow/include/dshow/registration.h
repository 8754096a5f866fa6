// What the streaming layer knows is installed: the filter mapper's registrations (name, merit, pins with
// media types, category) and the devices of each category that other areas (the simulated boards) add.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <objbase.h>

#include "dshow/types.h"

namespace kivo::dshow {

struct PinTypes {
    GUID major;
    GUID sub;
};

struct FilterPinRecord {
    std::wstring name;
    bool output = false;
    bool rendered = false;
    bool zero = false;
    bool many = false;
    std::vector<PinTypes> types;
    GUID category = GUID_NULL;
    std::vector<REGPINMEDIUM> mediums;
};

struct FilterRecord {
    CLSID clsid;
    std::wstring name;
    DWORD merit = MERIT_NORMAL;
    CLSID category = GUID_NULL;  // GUID_NULL: CLSID_LegacyAmFilterCategory
    std::vector<FilterPinRecord> pins;
};

// The system filters of this layer, one constant table (also listed in the class table).
const std::vector<FilterRecord>& systemFilterTable();

// Registrations made at run time (IFilterMapper2::RegisterFilter, tests, simulated outside filters).
// A second registration of the same CLSID in the same category replaces the first.
void registerFilter(const FilterRecord& record);
bool unregisterFilter(const CLSID& category, const CLSID& clsid);
// Every registration of a category (GUID_NULL: the legacy filter category): the system table, then the
// registry's, then the run-time ones (a later one of the same CLSID replaces an earlier).
std::vector<FilterRecord> registeredFilters(const CLSID& category = GUID_NULL);
// Registrations whose pins match, highest merit first (IFilterMapper::EnumMatchingFilters rules:
// GUID_NULL matches any type on either side).
std::vector<FilterRecord> matchingFilters(DWORD minMerit, bool inputNeeded, const GUID& inMajor,
                                          const GUID& inSub, bool render, bool outputNeeded,
                                          const GUID& outMajor, const GUID& outSub);

// Registrations kept in the registry (HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{CLSID}), where
// IFilterMapper2::RegisterFilter puts them so that every process sees them. registeredFilters includes them.
HRESULT storeFilterRegistration(const FilterRecord& record);
bool eraseFilterRegistration(const CLSID& category, const CLSID& clsid);
std::vector<FilterRecord> storedFilterRegistrations(const CLSID& category);

// One device in a category of the system device enumerator.
struct DeviceRecord {
    CLSID category;
    std::wstring friendlyName;
    CLSID clsid = GUID_NULL;      // bound with CoCreateInstance when there is no creator
    com::CreatorFunction create;  // optional: makes the device's filter
    std::wstring devicePath;      // "\\?\usb#vid_…#{guid}\…" as Windows gives interface paths
    std::vector<std::pair<std::wstring, std::wstring>> extraStrings;  // more property-bag strings
};
// Adds a device (in enumeration order); a device of the same category and device path (or, without a
// path, the same friendly name) is replaced.
void registerDevice(const DeviceRecord& device);
bool unregisterDevice(const CLSID& category, const std::wstring& friendlyNameOrPath);
std::vector<DeviceRecord> devicesOf(const CLSID& category);
// The simulated machine's devices of a category (set by the boards library when it loads); devicesOf
// lists them before the run-time ones.
using MachineDeviceProvider = std::function<std::vector<DeviceRecord>(const CLSID& category)>;
void setMachineDeviceProvider(MachineDeviceProvider provider);

namespace testing {
// Forgets run-time filter and device registrations.
void reset();
}  // namespace testing

}  // namespace kivo::dshow
