// SetupDi* over the machine's device tree: snapshots by setup class or interface class.
#include "win/setupapi.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "win/error.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

using kivo::win::DeviceNode;

// One snapshot, whose address serves as the HDEVINFO handle. Callers refer to devices by their
// index in the vector, so its order and size must not change once the set is handed out.
struct DeviceInfoSet {
    std::vector<DeviceNode> devices;
    // (device index, interface index) of the interfaces of the class the set was made for.
    GUID interfaceClass{};
    // Tells makeSet whether to compare the class GUID with a device's interfaces or with its setup
    // class.
    bool byInterface = false;
};

// Allocated once and not freed, so it stays usable for calls made while static objects are being
// destroyed at exit. It guards liveSets().
std::mutex& setsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Holds the sets that were created and not yet destroyed. Hold setsMutex() while using it.
std::set<DeviceInfoSet*>& liveSets() {
    static auto* s = new std::set<DeviceInfoSet*>;
    return *s;
}

// The set behind a handle; shared snapshots are never changed after creation.
DeviceInfoSet* lookup(HDEVINFO h) {
    // The handle is compared by address and not dereferenced, so a stale or made-up one gives
    // nullptr. The lock covers only this test; the returned pointer is valid until the set is
    // destroyed.
    std::lock_guard<std::mutex> l(setsMutex());
    auto* s = static_cast<DeviceInfoSet*>(h);
    return liveSets().count(s) ? s : nullptr;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && kivo::win::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Builds a snapshot of the devices that pass the presence, enumerator and class filters, in that
// order. A class GUID is required unless DIGCF_ALLCLASSES is given. If nothing matches, the result
// is still a valid, empty set.
HDEVINFO makeSet(const GUID* classGuid, const std::string& enumerator, DWORD flags) {
    if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<DeviceInfoSet>();
    set->byInterface = (flags & DIGCF_DEVICEINTERFACE) != 0;
    if (classGuid) set->interfaceClass = *classGuid;
    for (DeviceNode& d : kivo::win::machineDevices()) {
        if ((flags & DIGCF_PRESENT) && !d.present) continue;
        // The enumerator must match whole path parts: "USB" accepts USB\X\1 but not USBSTOR\X\1,
        // because the character after the prefix has to be a backslash. A full instance ID matches
        // too.
        if (!enumerator.empty() &&
            !(startsWithNoCase(d.instanceId, enumerator) &&
              (d.instanceId.size() == enumerator.size() || d.instanceId[enumerator.size()] == '\\')))
            continue;
        if (!(flags & DIGCF_ALLCLASSES)) {
            if (set->byInterface) {
                bool has = false;
                // One interface of the wanted class is enough; the device is then kept with its
                // other interfaces as well.
                for (auto& i : d.interfaces) has = has || i.interfaceClass == *classGuid;
                if (!has) continue;
            } else if (d.classGuid != *classGuid) {
                continue;
            }
        }
        set->devices.push_back(std::move(d));
    }
    std::lock_guard<std::mutex> l(setsMutex());
    // Registered while the unique_ptr still owns the set, so a failed insert frees it. Only then
    // does ownership pass to the handle.
    liveSets().insert(set.get());
    SetLastError(ERROR_SUCCESS);
    return set.release();
}

// Turns a handle and the caller's SP_DEVINFO_DATA into a node, setting the last error when it
// returns nullptr. The pointer leads into the set and ends with it.
const DeviceNode* deviceOf(HDEVINFO h, PSP_DEVINFO_DATA data, DeviceInfoSet** setOut = nullptr) {
    DeviceInfoSet* s = lookup(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    // DevInst is the index that SetupDiEnumDeviceInfo or interfaceDetail wrote. It has meaning
    // only for the set it came from.
    if (data->DevInst >= s->devices.size()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return nullptr;
    }
    if (setOut) *setOut = s;
    return &s->devices[data->DevInst];
}

// Copies `bytes` out with the required size; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL answer(const std::vector<uint8_t>& bytes, PBYTE buffer, DWORD size, PDWORD required) {
    // Written before the buffer is checked, so a first call with a null buffer learns how much to
    // allocate.
    if (required) *required = static_cast<DWORD>(bytes.size());
    if (!buffer || size < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The result includes the terminator, so its size can be reported as the required size: "AB" takes
// three narrow bytes or three wide units.
std::vector<uint8_t> textBytes(const std::string& s, bool wide) {
    std::vector<uint8_t> out;
    if (wide) {
        std::wstring w = kivo::win::toWide(s);
        w.push_back(L'\0');
        out.resize(w.size() * sizeof(WCHAR));
        std::memcpy(out.data(), w.data(), out.size());
    } else {
        out.assign(s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

// Builds a REG_MULTI_SZ block: a terminator after each string and one more after the last. {"A",
// "BC"} becomes A\0BC\0\0, six bytes in narrow form.
std::vector<uint8_t> multiBytes(const std::vector<std::string>& list, bool wide) {
    std::vector<uint8_t> out;
    for (const std::string& s : list) {
        auto b = textBytes(s, wide);
        out.insert(out.end(), b.begin(), b.end());
    }
    auto end = textBytes("", wide);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The setup class's name; empty for a class we do not name.
std::string className(const GUID& c) {
    constexpr GUID hidClass = {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
    if (c == GUID_DEVCLASS_MEDIA) return "MEDIA";
    if (c == GUID_DEVCLASS_IMAGE) return "Image";
    if (c == hidClass) return "HIDClass";
    return "";
}

// Shared by the A and W calls. Sizes are in bytes for both, terminators included. A property the
// device lacks, or one not listed here, fails with ERROR_INVALID_DATA.
BOOL registryProperty(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD regType, PBYTE buffer,
                      DWORD size, PDWORD required, bool wide) {
    const DeviceNode* d = deviceOf(set, data);
    if (!d) return FALSE;
    auto text = [&](const std::string& s) -> BOOL {
        // An empty string stands for a missing property, so no empty text is returned.
        if (s.empty()) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        // Set before answer() runs, so a call that only asks for the size still learns the type.
        if (regType) *regType = REG_SZ;
        return answer(textBytes(s, wide), buffer, size, required);
    };
    // Needs a separate flag because 0 is a real number and cannot mark a missing one.
    auto number = [&](bool has, DWORD v) -> BOOL {
        if (!has) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        if (regType) *regType = REG_DWORD;
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return answer(b, buffer, size, required);
    };
    switch (property) {
        case SPDRP_DEVICEDESC:
            return text(d->description);
        case SPDRP_FRIENDLYNAME:
            return text(d->friendlyName);
        case SPDRP_MFG:
            return text(d->manufacturer);
        case SPDRP_SERVICE:
            return text(d->service);
        case SPDRP_LOCATION_INFORMATION:
            return text(d->location);
        case SPDRP_DRIVER:
            return text(d->driver);
        case SPDRP_CLASS:
            return text(className(d->classGuid));
        case SPDRP_ENUMERATOR_NAME:
            // Takes the part before the first backslash, so USB\X\1 gives USB. An ID without a
            // backslash is returned whole.
            return text(d->instanceId.substr(0, d->instanceId.find('\\')));
        case SPDRP_CLASSGUID: {
            // The braced text is 38 characters, 39 with its terminator.
            char g[40];
            std::snprintf(g, sizeof g, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                          d->classGuid.Data1, d->classGuid.Data2, d->classGuid.Data3, d->classGuid.Data4[0],
                          d->classGuid.Data4[1], d->classGuid.Data4[2], d->classGuid.Data4[3],
                          d->classGuid.Data4[4], d->classGuid.Data4[5], d->classGuid.Data4[6],
                          d->classGuid.Data4[7]);
            return text(g);
        }
        case SPDRP_HARDWAREID:
            if (d->hardwareIds.empty()) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            if (regType) *regType = REG_MULTI_SZ;
            return answer(multiBytes(d->hardwareIds, wide), buffer, size, required);
        case SPDRP_UI_NUMBER:
            return number(d->hasUiNumber, d->uiNumber);
        case SPDRP_BUSNUMBER:
            return number(true, d->busNumber);
        case SPDRP_ADDRESS:
            return number(true, d->address);
        default:
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
    }
}

// Unlike registryProperty, size and required count characters, not bytes. USB\1 needs 6 in both
// forms, though the wide copy moves more bytes.
BOOL instanceId(HDEVINFO set, PSP_DEVINFO_DATA data, void* out, DWORD size, LPDWORD required, bool wide) {
    const DeviceNode* d = deviceOf(set, data);
    if (!d) return FALSE;
    std::vector<uint8_t> b = textBytes(d->instanceId, wide);
    DWORD unit = wide ? sizeof(WCHAR) : 1;
    if (required) *required = static_cast<DWORD>(b.size() / unit);
    if (!out || size < b.size() / unit) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, b.data(), b.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The (device, interface) of index `index` among the set's interfaces of `cls`.
bool findInterface(DeviceInfoSet* s, const DeviceNode* only, const GUID& cls, DWORD index, size_t* dev,
                   size_t* itf) {
    // Counts matches across devices, in device order. If device 0 has two matching interfaces and
    // device 1 has one, index 2 is the one on device 1.
    DWORD n = 0;
    for (size_t i = 0; i < s->devices.size(); ++i) {
        // Compared by address, so only must point into this same set.
        if (only && &s->devices[i] != only) continue;
        for (size_t j = 0; j < s->devices[i].interfaces.size(); ++j) {
            if (s->devices[i].interfaces[j].interfaceClass != cls) continue;
            // itf is the position among all interfaces of the device, not just the matching ones,
            // because interfaceDetail indexes the full list with it.
            if (n++ == index) {
                *dev = i;
                *itf = j;
                return true;
            }
        }
    }
    return false;
}

// One body for both forms: Detail is the A or W structure and Char the type of its path
// characters.
template <class Detail, class Char>
BOOL interfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA itfData, Detail* detail, DWORD size,
                     PDWORD required, PSP_DEVINFO_DATA deviceData) {
    DeviceInfoSet* s = lookup(set);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!itfData || itfData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Undoes the packing done by SetupDiEnumDeviceInterfaces: 0x00020001 means device 2, interface
    // 1. The range check below catches values that do not fit this set.
    size_t dev = itfData->Reserved >> 16, itf = itfData->Reserved & 0xFFFF;
    if (dev >= s->devices.size() || itf >= s->devices[dev].interfaces.size()) {
        SetLastError(ERROR_NO_SUCH_DEVICE_INTERFACE);
        return FALSE;
    }
    const std::string& path = s->devices[dev].interfaces[itf].path;
    std::basic_string<Char> p;
    if constexpr (sizeof(Char) == 1)
        p = path;
    else
        p = kivo::win::toWide(path);
    // Counts bytes from the start of the structure through the path's terminator. A path of 10
    // characters needs the offset of DevicePath plus 11 characters.
    DWORD need = static_cast<DWORD>(offsetof(Detail, DevicePath) + (p.size() + 1) * sizeof(Char));
    if (required) *required = need;
    // Filled before detail is looked at, so a call that only asks for the size already gets the
    // device.
    if (deviceData) {
        if (deviceData->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        deviceData->ClassGuid = s->devices[dev].classGuid;
        deviceData->DevInst = static_cast<DWORD>(dev);
    }
    if (!detail) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the size of the fixed structure, not of the buffer; the buffer's length comes
    // in size.
    if (detail->cbSize != sizeof(Detail)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, p.c_str(), (p.size() + 1) * sizeof(Char));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// A null enumerator becomes an empty string, which makeSet treats as no filter.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags) {
    return makeSet(classGuid, enumerator ? enumerator : "", flags);
}

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags) {
    return makeSet(classGuid, enumerator ? kivo::win::toUtf8(enumerator) : "", flags);
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    // Declared outside the locked block so that the set is freed after the mutex is released.
    std::unique_ptr<DeviceInfoSet> owned;
    {
        std::lock_guard<std::mutex> l(setsMutex());
        auto* s = static_cast<DeviceInfoSet*>(set);
        // Removal and the test are one step under the lock, so a second destroy of the same handle
        // fails with ERROR_INVALID_HANDLE and does not free it twice.
        if (!liveSets().erase(s)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        owned.reset(s);
    }
    return TRUE;
}

// Callers count index up from 0 until ERROR_NO_MORE_ITEMS. The snapshot is fixed, so the same
// index gives the same device each time.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    DeviceInfoSet* s = lookup(set);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (index >= s->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = s->devices[index].classGuid;
    // This index is what deviceOf later uses to find the device again.
    data->DevInst = index;
    data->Reserved = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA data, LPSTR id, DWORD size,
                                        LPDWORD required) {
    return instanceId(set, data, id, size, required, false);
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, LPWSTR id, DWORD size,
                                        LPDWORD required) {
    return instanceId(set, data, id, size, required, true);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                              PDWORD regType, PBYTE buffer, DWORD size, PDWORD required) {
    return registryProperty(set, data, property, regType, buffer, size, required, false);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                              PDWORD regType, PBYTE buffer, DWORD size, PDWORD required) {
    return registryProperty(set, data, property, regType, buffer, size, required, true);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA data, const GUID* interfaceClass,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
    DeviceInfoSet* s = lookup(set);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!interfaceClass || !interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DeviceNode* only = nullptr;
    // A null data searches the whole set. Otherwise the search stays within one device, and
    // deviceOf has already set the error if that device is invalid.
    if (data && !(only = deviceOf(set, data))) return FALSE;
    size_t dev = 0, itf = 0;
    if (!findInterface(s, only, *interfaceClass, index, &dev, &itf)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    interfaceData->InterfaceClassGuid = *interfaceClass;
    interfaceData->Flags = s->devices[dev].present ? SPINT_ACTIVE : SPINT_REMOVED;
    // Device index in the upper part, interface index in the low 16 bits, so the interface index
    // must stay below 65536. Device 2, interface 1 gives 0x00020001.
    interfaceData->Reserved = (dev << 16) | itf;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA deviceData) {
    return interfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(set, interfaceData, detail, size,
                                                                    required, deviceData);
}

// size and required are in bytes here too, although the path is written as wide characters.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA deviceData) {
    return interfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, wchar_t>(set, interfaceData, detail, size,
                                                                       required, deviceData);
}
