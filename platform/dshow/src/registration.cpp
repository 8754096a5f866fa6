// The filter and device registrations and the mapper's matching rules.
#include "dshow/registration.h"

#include <algorithm>
#include <mutex>

#include "dshow/uuids.h"
#include "win/devices.h"

namespace kivo::dshow {

namespace {
// Keeps the filters and devices registered at run time in two process-wide lists behind one mutex,
// and answers queries with copies of the records. A filter query layers the run-time list over the
// stored registrations and the system table, and matchingFilters() then narrows that result by
// merit and pin types. A device query puts what the installed machine provider returns ahead of
// the run-time devices. Code outside this unit is called without the mutex where it could register
// something itself.
std::mutex& regMutex() {
    static std::mutex m;
    return m;
}
// The list is returned by reference, so callers hold regMutex() for as long as they use it.
std::vector<FilterRecord>& runtimeFilters() {
    static std::vector<FilterRecord> v;
    return v;
}
std::vector<DeviceRecord>& runtimeDevices() {
    static std::vector<DeviceRecord> v;
    return v;
}
// A null category and the legacy category count as the same one. Both sides of each filter
// comparison go through here, so a record stored with either is found by the other.
CLSID normalCategory(const CLSID& c) {
    return c == GUID_NULL ? CLSID_LegacyAmFilterCategory : c;
}

// GUID_NULL is a wildcard on either side: a pin type with a set major and a null subtype accepts
// any requested subtype of that major.
bool typeMatches(const PinTypes& t, const GUID& major, const GUID& sub) {
    bool majorOk = major == GUID_NULL || t.major == GUID_NULL || t.major == major;
    bool subOk = sub == GUID_NULL || t.sub == GUID_NULL || t.sub == sub;
    return majorOk && subOk;
}

bool pinMatches(const FilterPinRecord& p, const GUID& major, const GUID& sub) {
    // A pin that lists no types matches only a request that leaves both major and subtype open.
    if (p.types.empty()) return major == GUID_NULL && sub == GUID_NULL;
    return std::any_of(p.types.begin(), p.types.end(),
                       [&](const PinTypes& t) { return typeMatches(t, major, sub); });
}
}  // namespace

void registerFilter(const FilterRecord& record) {
    std::lock_guard<std::mutex> g(regMutex());
    auto& v = runtimeFilters();
    CLSID cat = normalCategory(record.category);
    auto it = std::find_if(v.begin(), v.end(), [&](const FilterRecord& r) {
        return r.clsid == record.clsid && normalCategory(r.category) == cat;
    });
    // Registering the same class again in the same category replaces the record in place, so it
    // keeps its position in the list.
    if (it != v.end())
        *it = record;
    else
        v.push_back(record);
}

bool unregisterFilter(const CLSID& category, const CLSID& clsid) {
    std::lock_guard<std::mutex> g(regMutex());
    auto& v = runtimeFilters();
    CLSID cat = normalCategory(category);
    auto it = std::remove_if(v.begin(), v.end(), [&](const FilterRecord& r) {
        return r.clsid == clsid && normalCategory(r.category) == cat;
    });
    // remove_if only moves the kept records forward, so whether something was found must be read
    // before the erase. Only run-time records are affected.
    bool found = it != v.end();
    v.erase(it, v.end());
    return found;
}

std::vector<FilterRecord> registeredFilters(const CLSID& category) {
    CLSID cat = normalCategory(category);
    std::vector<FilterRecord> out;
    for (const FilterRecord& r : systemFilterTable())
        if (normalCategory(r.category) == cat) out.push_back(r);
    std::vector<FilterRecord> later = storedFilterRegistrations(cat);
    {
        std::lock_guard<std::mutex> g(regMutex());
        for (const FilterRecord& r : runtimeFilters())
            if (normalCategory(r.category) == cat) later.push_back(r);
    }
    // Later sources win: a run-time record replaces a stored one, which replaces a system one with
    // the same clsid. The replacement takes the old position, which later decides ties in merit.
    for (const FilterRecord& r : later) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const FilterRecord& o) { return o.clsid == r.clsid; });
        if (it != out.end())
            *it = r;
        else
            out.push_back(r);
    }
    return out;
}

std::vector<FilterRecord> matchingFilters(DWORD minMerit, bool inputNeeded, const GUID& inMajor,
                                          const GUID& inSub, bool render, bool outputNeeded,
                                          const GUID& outMajor, const GUID& outSub) {
    std::vector<FilterRecord> out;
    for (const FilterRecord& r : registeredFilters()) {
        if (r.merit < minMerit) continue;
        // A side that is not needed starts out satisfied. The input and output conditions may be
        // met by different pins of the filter, and render adds the demand that the matching input
        // pin is a rendering one.
        bool inOk = !inputNeeded, outOk = !outputNeeded;
        for (const FilterPinRecord& p : r.pins) {
            if (!p.output && inputNeeded && pinMatches(p, inMajor, inSub) && (!render || p.rendered))
                inOk = true;
            if (p.output && outputNeeded && pinMatches(p, outMajor, outSub)) outOk = true;
        }
        if (inOk && outOk) out.push_back(r);
    }
    // The sort is stable, so filters of equal merit stay in the order registeredFilters() gave
    // them.
    std::stable_sort(out.begin(), out.end(),
                     [](const FilterRecord& a, const FilterRecord& b) { return a.merit > b.merit; });
    return out;
}

void registerDevice(const DeviceRecord& device) {
    std::lock_guard<std::mutex> g(regMutex());
    auto& v = runtimeDevices();
    auto it = std::find_if(v.begin(), v.end(), [&](const DeviceRecord& d) {
        if (d.category != device.category) return false;
        // A device path identifies a device within its category, so two devices with the same
        // friendly name but different paths are both kept. Without a path the friendly name
        // decides, and only among other records that have no path.
        if (!device.devicePath.empty()) return d.devicePath == device.devicePath;
        return d.devicePath.empty() && d.friendlyName == device.friendlyName;
    });
    if (it != v.end())
        *it = device;
    else
        v.push_back(device);
}

bool unregisterDevice(const CLSID& category, const std::wstring& key) {
    std::lock_guard<std::mutex> g(regMutex());
    auto& v = runtimeDevices();
    auto it = std::remove_if(v.begin(), v.end(), [&](const DeviceRecord& d) {
        // The key may be a path or a friendly name, so a shared name removes each run-time device
        // in the category that bears it.
        return d.category == category && (d.devicePath == key || d.friendlyName == key);
    });
    bool found = it != v.end();
    v.erase(it, v.end());
    return found;
}

namespace {
MachineDeviceProvider& machineProvider() {
    static MachineDeviceProvider p;
    return p;
}
}  // namespace

void setMachineDeviceProvider(MachineDeviceProvider provider) {
    std::lock_guard<std::mutex> g(regMutex());
    machineProvider() = std::move(provider);
}

std::vector<DeviceRecord> devicesOf(const CLSID& category) {
    // The simulated machine's boards come first, as the system lists its hardware before the rest.
    win::ensureMachineLoaded();
    MachineDeviceProvider machine;
    std::vector<DeviceRecord> out;
    {
        std::lock_guard<std::mutex> g(regMutex());
        // The provider is copied under the mutex and called after its release, because a provider
        // that registers devices would otherwise block on the mutex its own caller holds.
        machine = machineProvider();
    }
    if (machine) out = machine(category);
    std::lock_guard<std::mutex> g(regMutex());
    for (const DeviceRecord& d : runtimeDevices())
        if (d.category == category) out.push_back(d);
    return out;
}

namespace testing {
void reset() {
    // Only the run-time lists are emptied; the machine provider stays installed.
    std::lock_guard<std::mutex> g(regMutex());
    runtimeFilters().clear();
    runtimeDevices().clear();
}
}  // namespace testing

}  // namespace kivo::dshow
