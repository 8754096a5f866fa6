// Device lookup over the system device enumerator and the SetupAPI device lists.
#include "Gendevice.h"

#include <cstring>
#include <functional>

#include "FilterTools.h"
#include "com/propbag.h"
#include "com/runtime.h"
#include "com/variant.h"
#include "win/msgbox.h"
#include "win/setupapi.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// The class context the lookups create the enumerator with (in-process server and handler, local
// and remote server).
constexpr DWORD kEnumContext = 23;
// SetupAPI reads go into buffers of this size.
constexpr DWORD kSetupBufferSize = 2096;

// Changes only ASCII letters, independent of the locale; other bytes pass through and still
// compare exactly.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Walks the category's monikers; `matches` reads the bag and says whether to bind. True after a bind.
bool bindFirst(const GUID& category, const std::function<bool(IPropertyBag*)>& matches, IBaseFilter** out,
               IMoniker** boundMoniker = nullptr) {
    // Refused before the walk starts, because a bound filter would have nowhere to go.
    if (out == nullptr) return false;
    return visitDevices(category, kEnumContext, [&](IMoniker* moniker, IPropertyBag* bag) {
        // A device that matches but cannot be bound returns false below, just like one that does
        // not match.
        if (!matches(bag)) return false;
        IBaseFilter* filter = nullptr;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                         reinterpret_cast<void**>(&filter))) ||
            !filter)
            return false;
        *out = filter;
        if (boundMoniker) {
            // The caller gets a reference of its own, to be released by it, because the moniker
            // belongs to the walk.
            moniker->AddRef();
            *boundMoniker = moniker;
        }
        return true;
    });
}

bool byName(const GUID& category, const std::string& name, IBaseFilter** out) {
    const std::string wanted = upper(name);
    return bindFirst(
        category,
        [&](IPropertyBag* bag) {
            std::string text;
            // The whole name must match, ignoring case; byPath accepts a part instead.
            return readBagText(bag, L"FriendlyName", &text) && upper(text) == wanted;
        },
        out);
}

bool byPath(const GUID& category, const std::string& pathPart, IBaseFilter** out,
            std::string* lastPath = nullptr, IMoniker** boundMoniker = nullptr) {
    const std::string wanted = upper(pathPart);
    return bindFirst(
        category,
        [&](IPropertyBag* bag) {
            std::string text;
            if (!readBagText(bag, L"DevicePath", &text)) return false;
            // Recorded before the test, so after a failed search it holds the last path read, not
            // a matching one.
            if (lastPath) *lastPath = text;
            return upper(text).find(wanted) != std::string::npos;
        },
        out, boundMoniker);
}

// attach takes over the reference that the bind produced, so none is added here. When nothing was
// bound, out keeps what it held.
bool intoPtr(bool bound, IBaseFilter* filter, FilterPtr& out) {
    if (!bound) return false;
    out.attach(filter);
    return true;
}

bool byNameInto(const GUID& category, const std::string& name, FilterPtr& out) {
    IBaseFilter* filter = nullptr;
    const bool bound = byName(category, name, &filter);
    return intoPtr(bound, filter, out);
}

bool byPathInto(const GUID& category, const std::string& pathPart, FilterPtr& out) {
    IBaseFilter* filter = nullptr;
    const bool bound = byPath(category, pathPart, &filter);
    return intoPtr(bound, filter, out);
}

// Fills one fixed-size entry per present device whose instance id contains hardwareId, ignoring
// case, and returns how many were filled. The buffer must hold capacity times DEVICE_ENTRY_SIZE
// bytes.
int listDevices(const GUID& deviceClass, const std::string& hardwareId, char* entries, int capacity) {
    if (entries == nullptr || capacity <= 0) return 0;
    HDEVINFO set = SetupDiGetClassDevsA(&deviceClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE || set == nullptr) return 0;
    const std::string wanted = upper(hardwareId);
    int count = 0;
    SP_DEVINFO_DATA info{};
    // SetupAPI rejects the structure unless its size is set before the first call.
    info.cbSize = sizeof info;
    // index moves past skipped devices while count moves only on a match, so entries stay
    // contiguous. A full buffer ends the walk.
    for (DWORD index = 0; count < capacity && SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        char id[kSetupBufferSize] = {};
        if (!SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr)) continue;
        const std::string instance = id;
        if (upper(instance).find(wanted) == std::string::npos) continue;

        char* entry = entries + static_cast<size_t>(count) * DEVICE_ENTRY_SIZE;
        std::memset(entry, 0, DEVICE_ENTRY_SIZE);
        // The strict comparison keeps a closing zero. An id that is too long leaves this part
        // zeroed, yet the entry still counts.
        if (instance.size() < static_cast<size_t>(DEVICE_ENTRY_ID_SIZE)) {
            // Device paths write '#' where instance ids have a backslash, so PCI\VEN_1234 becomes
            // PCI#VEN_1234 and can be searched for in a DevicePath.
            for (size_t i = 0; i < instance.size(); ++i) entry[i] = instance[i] == '\\' ? '#' : instance[i];
        }
        char* bus = entry + DEVICE_ENTRY_ID_SIZE;
        // PCI devices get the slot number Windows reports for them; if it cannot be read, this
        // part stays empty.
        if (instance.find("PCI\\") != std::string::npos) {
            BYTE slot[kSetupBufferSize] = {};
            DWORD type = 0;
            if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_UI_NUMBER, &type, slot, sizeof slot,
                                                  nullptr)) {
                std::string text = std::to_string(static_cast<int>(static_cast<signed char>(slot[0])));
                if (text.size() >= static_cast<size_t>(DEVICE_ENTRY_ID_SIZE))
                    MessageBoxA(nullptr, "Error", "DevPathBufNotEnought", MB_OK);
                else
                    std::memcpy(bus, text.c_str(), text.size());
            }
        } else {
            // Other devices get their position in the list, counted before the increment: the
            // third entry gets "2".
            std::string text = std::to_string(count);
            std::memcpy(bus, text.c_str(), text.size());
        }
        ++count;
    }
    // The list handle is released here for every path out of the loop, so a new exit from the loop
    // must still reach this line.
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

}  // namespace

bool createFilterByFriendlyName(const GUID& category, const std::string& name, FilterPtr& out) {
    return byNameInto(category, name, out);
}

bool createFilterByFriendlyNameRaw(const GUID& category, const std::string& name, IBaseFilter** out) {
    return byName(category, name, out);
}

// accept sees the name in its original case and decides alone. boundName is written before the
// bind is tried, so it is meaningful only when the result is true.
bool createFilterByFriendlyNameMatching(const GUID& category,
                                        const std::function<bool(const std::string& name)>& accept,
                                        IBaseFilter** out, std::string* boundName) {
    return bindFirst(
        category,
        [&](IPropertyBag* bag) {
            std::string text;
            if (!readBagText(bag, L"FriendlyName", &text) || !accept(text)) return false;
            if (boundName) *boundName = text;
            return true;
        },
        out);
}

bool createFilterByDevicePath(const GUID& category, const std::string& pathPart, IBaseFilter** out) {
    return byPath(category, pathPart, out);
}

bool createFilterByDevicePathPtr(const GUID& category, const std::string& pathPart, FilterPtr& out) {
    return byPathInto(category, pathPart, out);
}

// Binds by a part of the path, then reads the friendly name from the same device's moniker.
// devicePath is written even on failure, with the last path read.
bool createFilterByDevicePathGetName(const GUID& category, const std::string& pathPart, FilterPtr& out,
                                     std::string* friendlyName, std::string* devicePath) {
    IBaseFilter* filter = nullptr;
    IMoniker* raw = nullptr;
    std::string last;
    bool bound = byPath(category, pathPart, &filter, &last, &raw);
    if (devicePath) *devicePath = last;
    ComPtr<IMoniker> moniker;
    // Attached before the result is tested, so the moniker's reference has an owner on both ways
    // out.
    moniker.attach(raw);
    if (!bound) return false;
    out.attach(filter);
    ComPtr<IPropertyBag> bag;
    // The name is an extra: if it cannot be read, friendlyName stays as it was and the call still
    // succeeds.
    if (friendlyName &&
        SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                         reinterpret_cast<void**>(bag.getAddressOf()))) &&
        bag) {
        std::string name;
        if (readBagText(bag.get(), L"FriendlyName", &name)) *friendlyName = name;
    }
    return true;
}

// Matches the whole friendly name, whereas createCrossbarFilter looks for a part of the device
// path.
bool createCrossbarByFriendlyName(IBaseFilter** out, const std::string& name) {
    return byName(KSCATEGORY_CROSSBAR, name, out);
}

// The raw-pointer form hands the caller a reference to release; the FilterPtr form below keeps it
// in the pointer.
bool createTvTunerFilter(IBaseFilter** out, const std::string& pathPart) {
    return byPath(KSCATEGORY_TVTUNER, pathPart, out);
}
bool createTvTunerFilterPtr(FilterPtr& out, const std::string& pathPart) {
    return createFilterByDevicePathPtr(KSCATEGORY_TVTUNER, pathPart, out);
}
bool createCrossbarFilter(IBaseFilter** out, const std::string& pathPart) {
    return byPath(KSCATEGORY_CROSSBAR, pathPart, out);
}
bool createCrossbarFilterPtr(FilterPtr& out, const std::string& pathPart) {
    return createFilterByDevicePathPtr(KSCATEGORY_CROSSBAR, pathPart, out);
}
bool createTvAudioFilter(IBaseFilter** out, const std::string& pathPart) {
    return byPath(KSCATEGORY_TVAUDIO, pathPart, out);
}
bool createTvAudioFilterPtr(FilterPtr& out, const std::string& pathPart) {
    return createFilterByDevicePathPtr(KSCATEGORY_TVAUDIO, pathPart, out);
}

// Differs from listImageDevices only in the setup class searched; both fill entries in the same
// layout.
int listMediaDevices(const std::string& hardwareId, char* entries, int capacity) {
    return listDevices(GUID_DEVCLASS_MEDIA, hardwareId, entries, capacity);
}

int listImageDevices(const std::string& hardwareId, char* entries, int capacity) {
    return listDevices(GUID_DEVCLASS_IMAGE, hardwareId, entries, capacity);
}
