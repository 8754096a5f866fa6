// The device manager: the receiver plug-ins, the list of receivers found on the machine, and the poll.
#include "DevMgmt.h"

#include <dshow.h>
#include <hidsdi.h>
#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#include "Device.h"
#include "KbmStrings.h"
#include "KbmTrace.h"
#include "setupapi_ui.h"
#include "com/comptr.h"
#include "win/files.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/setupapi.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Keeps the list of IR receivers in step with the machine and polls it for key codes. A refresh
// runs under the list's lock: it deletes the old devices, reloads the plug-in modules, then walks
// the capture category, the BDA tuner category and the HID interfaces, keeping a new device object
// only when it reports itself supported. GetIrCode then asks the listed devices for their keys.
// Plug-in devices call into the loaded modules, so the devices go before the modules are unloaded.
// The Hardware page's texts come from a separate device set opened in the constructor.
constexpr HRESULT kNoEnumerator = static_cast<HRESULT>(0xE000000F);
constexpr HRESULT kUnloadFailed = static_cast<HRESULT>(0xE0000000);
constexpr int kFirstChangeCount = 63;

void traceFailure(const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    vswprintf(text, 1024, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in a device path or name is not read
    // as a format a second time.
    TracePrint(J_ERROR, L"%s", text);
}

// The plug-in folder beside the program, whatever the working directory.
std::string pluginFolder() {
    return kivo::win::programDirectory() + "\\PLUGIN";
}

// On the receive thread the box goes to the engine's relay, so the build does not wait for it.
void reportToUser(const std::wstring& text) {
    TracePrint(J_ERROR, L"%s", text.c_str());
    KbmMessageBox(nullptr, text, L"KeyBeam", MB_OK);
}

// Reads one text property of a moniker's bag. A failed read gives an empty string, and hr tells it
// apart from a property that is present but empty.
std::wstring readBagText(IPropertyBag* bag, const wchar_t* name, HRESULT* hr) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    *hr = bag->Read(name, &v, nullptr);
    // The text is copied before VariantClear frees the BSTR it came from.
    std::wstring s = SUCCEEDED(*hr) && v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return s;
}

}  // namespace

// The state behind the manager. The lock guards the device list through a rebuild and through the
// windows' lookups; being a critical section it can be entered again by the thread that holds it,
// which a refresh relies on. The list owns its devices, and each module handle holds one
// LoadLibrary reference.
struct CDevMgmt::Impl {
    CRITICAL_SECTION lock;
    std::vector<CDevice*> devices;
    int deviceCount = 0;
    std::vector<HMODULE> modules;
    SP_CLASSIMAGELIST_DATA imageList{};
    HDEVINFO allDevices = INVALID_HANDLE_VALUE;
    int changeCount = kFirstChangeCount;
    BYTE buildPending = 0;
    HWND owner = nullptr;
};

CDevMgmt::CDevMgmt() : d(new Impl) {
    d->imageList.cbSize = sizeof d->imageList;
    if (!SetupDiGetClassImageList(&d->imageList)) {
        TracePrint(J_ERROR, L"SetupDiGetClassImageList() failed.");
        // A null list marks the images as absent: the destructor then destroys nothing and
        // GetClassImageIndex answers 0.
        d->imageList.ImageList = nullptr;
    }
    // This set of present devices is taken once and kept until the destructor. The SP_DEVINFO_DATA
    // entries that GetDeviceInfoData gives out belong to it and mean nothing with another set.
    d->allDevices = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    InitializeCriticalSection(&d->lock);
}

CDevMgmt::~CDevMgmt() {
    if (d->allDevices != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(d->allDevices);
    if (d->imageList.ImageList) SetupDiDestroyClassImageList(&d->imageList);
    // Devices go before modules, because a plug-in device's destructor still calls the module's
    // stop export. The lock goes after both, since FreeAllListDevice enters it.
    FreeAllListDevice();
    FreeAllModule();
    DeleteCriticalSection(&d->lock);
    delete d;
}

// Each device takes the window when it is constructed, so a change here reaches only devices built
// afterwards. With a null window a device registers no notification.
void CDevMgmt::SetOwnerWindow(HWND owner) {
    d->owner = owner;
}

int CDevMgmt::GetDeviceCount() const {
    return d->deviceCount;
}

int CDevMgmt::GetChangeCount() const {
    return d->changeCount;
}

BOOLEAN CDevMgmt::IsBuildPending() const {
    return d->buildPending;
}

// A code's index is the device's place in the list, because i moves on for silent devices too.
// With three devices of which only the second gives 0x1E05, codes becomes 0, 0x1E05, 0 and the
// result is FALSE. Entries past the device count are not written, and devices beyond the sixteenth
// are not asked.
BOOL CDevMgmt::GetIrCode(DWORD codes[KBM_MAX_POLLED_DEVICES]) {
    const int n = d->deviceCount < KBM_MAX_POLLED_DEVICES ? d->deviceCount : KBM_MAX_POLLED_DEVICES;
    for (int i = 0; i < n; ++i) codes[i] = 0;
    BOOL none = TRUE;
    int i = 0;
    for (CDevice* dev : d->devices) {
        if (i >= KBM_MAX_POLLED_DEVICES) {
            TracePrint(J_ERROR, L"GetIrCode() failed. device execeed %d", d->deviceCount);
            break;
        }
        const DWORD code = dev->GetSKey();
        if (code) {
            codes[i] = code;
            none = FALSE;
        }
        ++i;
    }
    return none;
}

// The change count moves before the build and whatever its outcome, so windows notice a failed
// refresh as well. The pending flag is cleared only on success and therefore stays set after a
// failure until a later refresh succeeds.
HRESULT CDevMgmt::RefreshDeviceList() {
    EnterCriticalSection(&d->lock);
    TracePrint(J_DEVICE, L"Devices list has been changed.");
    ++d->changeCount;
    d->buildPending = 1;
    HRESULT hr = BuildDeviceList();
    if (SUCCEEDED(hr)) {
        d->buildPending = 0;
        // Any success code is turned into plain S_OK.
        hr = S_OK;
    } else {
        traceFailure(L"FAILED(eCode=0x%x) in BuildDeviceList()\n", static_cast<unsigned>(hr));
        TracePrint(J_ERROR, L"RefreshDeviceList() Failed");
    }
    LeaveCriticalSection(&d->lock);
    return hr;
}

// The order matters: old devices are deleted while their modules are still loaded, then the
// modules are replaced, then new devices are built on them. A failure ends the build at once, so a
// capture category that cannot be enumerated also keeps the BDA and HID walks from running.
HRESULT CDevMgmt::BuildDeviceList() {
    struct CountOnExit {
        Impl* d;
        // Runs on each return path, so the count matches the list even when a later step failed
        // and only some devices were added.
        ~CountOnExit() { d->deviceCount = static_cast<int>(d->devices.size()); }
    } countOnExit{d};
    HRESULT hr = FreeAllListDevice();
    if (FAILED(hr)) {
        traceFailure(L"FAILED(eCode=0x%x) in FreeAllListDevice()\n", static_cast<unsigned>(hr));
        return hr;
    }
    hr = GetAllModule();
    if (FAILED(hr)) {
        traceFailure(L"FAILED(eCode=0x%x) in GetAllModule()\n", static_cast<unsigned>(hr));
        return hr;
    }
    d->deviceCount = 0;
    hr = WalkCategory(CLSID_VideoInputDeviceCategory, true);
    if (FAILED(hr)) return hr;
    hr = WalkCategory(KSCATEGORY_BDA_NETWORK_TUNER, false);
    // An empty BDA category answers S_OK, so a machine without such tuners still goes on to the
    // HID devices.
    if (hr != S_OK) return hr;
    return BuildHidDeviceList();
}

// The capture walk tries plug-ins, the IR driver and the SAA713x chip; the BDA walk the first two.
HRESULT CDevMgmt::WalkCategory(const GUID& category, bool capture) {
    const wchar_t* where = capture ? L"BuildDeviceList" : L"BuildDeviceList2_BDA";
    ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    if (FAILED(hr)) {
        traceFailure(L"CDevMgmt::%s(void) failed - cannot create ICreateDevEnum hr=0x%08x", where,
                     static_cast<unsigned>(hr));
        return kNoEnumerator;
    }
    ComPtr<IEnumMoniker> en;
    hr = devEnum->CreateClassEnumerator(category, &en, 0);
    if (FAILED(hr)) {
        traceFailure(L"CDevMgmt::%s(void) failed - CreateClassEnumerator() hr=0x%08x", where,
                     static_cast<unsigned>(hr));
        return kNoEnumerator;
    }
    // For a category with no devices the system answers S_FALSE and gives no enumerator. That is a
    // normal machine state, not an error.
    if (hr != S_OK || !en) {
        TracePrint(J_DEVICE, capture ? L"CDevMgmt::BuildDeviceList(void) No device found"
                                     : L"CDevMgmt::BuildDeviceList2_BDA(void) No BDA found");
        return S_OK;
    }
    en->Reset();
    IMoniker* raw = nullptr;
    while (en->Next(1, &raw, nullptr) == S_OK) {
        ComPtr<IMoniker> m;
        // Next hands over a reference with the moniker, and m takes charge of it so that each way
        // out of the loop body releases it.
        m.attach(raw);
        ComPtr<IBaseFilter> filter;
        // An entry that cannot be bound or read is skipped, and the walk goes on with the next
        // one.
        if (FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &filter)) || !filter) continue;
        ComPtr<IPropertyBag> bag;
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag)) || !bag) continue;
        HRESULT readHr = S_OK;
        const std::wstring name = readBagText(bag.get(), L"FriendlyName", &readHr);
        if (FAILED(readHr)) {
            traceFailure(L"FAILED(hr=0x%x) in pProp->Read(L\"FriendlyName\", &varFriendlyName, 0)\n",
                         static_cast<unsigned>(readHr));
            continue;
        }
        const std::wstring path = readBagText(bag.get(), L"DevicePath", &readHr);
        // A path is required: the device opens it for its notifications, and GetDeviceFromInstID
        // derives the instance id from it.
        if (FAILED(readHr)) {
            traceFailure(L"FAILED(hr=0x%x) in pProp->Read(L\"DevicePath\", &varDevPath, 0)\n",
                         static_cast<unsigned>(readHr));
            continue;
        }
        TracePrint(J_DEVICE, L">>>[Friendly Name]:%s", name.c_str());
        TracePrint(J_DEVICE, L">>>[Device Name]  :%s", path.c_str());
        // Plug-ins come first, so a receiver that one of them takes is not also read by the
        // built-in classes, which would list it twice.
        if (TryPlugins(filter.get(), path, name)) continue;
        // The object is built first and asked afterwards, since its constructor does the probing.
        // It takes its own reference to the filter, so the filter outlives this loop pass.
        auto* drv = new CDevKeyBeam2Drv(filter.get(), path, name, d->owner);
        if (drv->IsSupported()) {
            TracePrint(J_DEVICE, L"<<<< Found a KeyBeam2Drv device >>>>");
            d->devices.push_back(drv);
            continue;
        }
        delete drv;
        if (!capture) continue;
        auto* saa = new CDevPh713x(filter.get(), path, name, d->owner);
        if (saa->IsSupported()) {
            TracePrint(J_DEVICE, L"<<<< Found a Ph713x device >>>>");
            d->devices.push_back(saa);
        } else {
            delete saa;
        }
    }
    return S_OK;
}

// Offers the filter to each loaded filter plug-in without stopping at the first match, so two
// plug-ins that both accept it give two devices. True when at least one was added.
bool CDevMgmt::TryPlugins(IUnknown* filter, const std::wstring& path, const std::wstring& name) {
    bool made = false;
    for (HMODULE module : d->modules) {
        // The module list holds both kinds. One without this export is a HID plug-in, which
        // BuildHidDeviceList uses instead.
        if (!GetProcAddress(module, "GetPluginName")) continue;
        auto* dev = new CDevPlugin(filter, path, name, d->owner, module);
        if (dev->IsSupported()) {
            TracePrint(J_DEVICE, L"Found a Plugin device.");
            d->devices.push_back(dev);
            made = true;
        } else {
            delete dev;
        }
    }
    return made;
}

// Offers each present HID interface to each HID plug-in. When the set cannot be opened the result
// is still S_OK, and the receivers found by the earlier walks stay in use.
HRESULT CDevMgmt::BuildHidDeviceList() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return S_OK;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            continue;
        }
        DWORD need = 0;
        // The first call has no buffer and only asks for the size; the second fills the block.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr);
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
        std::vector<BYTE> buffer(need);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        // The API expects the size of the fixed structure here, not that of the allocated block
        // with the path behind it.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr)) break;
        const std::wstring path = detail->DevicePath;
        for (HMODULE module : d->modules) {
            if (!GetProcAddress(module, "HIDGetPluginName")) continue;
            // The name is passed empty; the device fills it from the HID product string when it
            // can.
            auto* dev = new CHIDDevPlugin(path, path, L"", d->owner, module);
            if (dev->IsSupported()) {
                TracePrint(J_DEVICE, L"Found a HID Plugin device.");
                d->devices.push_back(dev);
            } else {
                delete dev;
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return S_OK;
}

// Unloads the current modules and loads what the folder holds now, so a refresh picks up added
// plug-in files. No match is a success with an empty list, and a file that fails to load does not
// stop the others.
HRESULT CDevMgmt::GetAllModule() {
    HRESULT hr = FreeAllModule();
    if (FAILED(hr)) {
        traceFailure(L"FAILED(eCode=0x%x) in FreeAllModule()\n", static_cast<unsigned>(hr));
        return hr;
    }
    const std::string pattern = pluginFolder() + "\\*.SIR";
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        TracePrint(J_DEVICE, L"GetAllModule() No dll was found: %hs", pattern.c_str());
        return S_OK;
    }
    do {
        TryToAddModule(kivo::win::toWide(found.cFileName));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return S_OK;
}

// Accepts a file only when it exports a name function and the functions that go with its kind. The
// filter kind is tested first, so a module with both name exports is checked as a filter plug-in.
// A rejected module is unloaded again and never enters the list.
BOOLEAN CDevMgmt::TryToAddModule(const std::wstring& file) {
    TracePrint(J_DEVICE_V, L"TryToAddModule %s  ", file.c_str());
    const std::string path = pluginFolder() + "\\" + kivo::win::toUtf8(file);
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        reportToUser(L"TryToAddModule() load module (" + file + L") failed.");
        return FALSE;
    }
    const char* missing = nullptr;
    std::wstring name;
    if (auto getName = reinterpret_cast<PFN_KBM_GETPLUGINNAME>(GetProcAddress(module, "GetPluginName"))) {
        name = PluginName(getName);
        for (const char* fn : {"IsSupported", "GetSKey"})
            if (!missing && !GetProcAddress(module, fn)) missing = fn;
    } else if (auto hidName =
                   reinterpret_cast<PFN_KBM_HIDGETPLUGINNAME>(GetProcAddress(module, "HIDGetPluginName"))) {
        name = PluginName(hidName);
        for (const char* fn : {"HIDIsSupported", "HIDGetSKey", "HIDStart", "HIDStop"})
            if (!missing && !GetProcAddress(module, fn)) missing = fn;
    } else {
        // With neither name export the kind is unknown, and the report names the filter kind's
        // export.
        missing = "GetPluginName";
    }
    if (missing) {
        reportToUser(L"[" + file + L"] don't implement " + kivo::win::toWide(missing) + L"().");
        FreeLibrary(module);
        return FALSE;
    }
    TracePrint(J_DEVICE, L"Plugin [%s] was added.", name.c_str());
    d->modules.push_back(module);
    return TRUE;
}

// The name into its 33 characters, terminated whatever the plug-in wrote; a raised exception is
// dropped (the module is judged by its exports).
std::wstring CDevMgmt::PluginName(PFN_KBM_GETPLUGINNAME fn) {
    wchar_t buffer[KBM_PLUGIN_NAME_CHARS + 1] = {};
    fn(buffer, KBM_PLUGIN_NAME_CHARS);
    try {
        // The exception ends here because the name only serves the trace; the same call in askName
        // lets it through.
        kivo::win::raiseHeldForThread();
    } catch (const kivo::win::SoftwareException&) {
    }
    buffer[KBM_PLUGIN_NAME_CHARS] = L'\0';
    return buffer;
}

// A failed unload does not stop the loop, and the list is cleared either way, so no handle is
// freed twice. The devices built on the modules must be gone before this.
HRESULT CDevMgmt::FreeAllModule() {
    HRESULT hr = S_OK;
    for (HMODULE m : d->modules)
        if (!FreeLibrary(m)) {
            TracePrint(J_ERROR, L"FreeAllModule FreeModul(0x%08x) filaed.",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)));
            hr = kUnloadFailed;
        }
    d->modules.clear();
    return hr;
}

HRESULT CDevMgmt::FreeAllListDevice() {
    // The destructor comes here without the lock, while a refresh already holds it and enters it a
    // second time.
    EnterCriticalSection(&d->lock);
    for (CDevice* dev : d->devices) delete dev;
    d->devices.clear();
    LeaveCriticalSection(&d->lock);
    return S_OK;
}

// Interface path to instance id: cut at the last '#', drop the "\\?\" prefix, '#' becomes '\'.
std::wstring CDevMgmt::InstanceIdOf(const std::wstring& path) {
    // For "\\?\hid#a#1#{guid}" the last '#' is at index 11, so 7 characters from index 4 give
    // "hid#a#1" and the result is "HID\A\1". The test for less than 4 also keeps last - 4 from
    // wrapping round.
    const size_t last = path.rfind(L'#');
    if (last == std::wstring::npos || last < 4) return L"";
    std::wstring id = path.substr(4, last - 4);
    for (wchar_t& c : id) {
        if (c == L'#') c = L'\\';
        c = static_cast<wchar_t>(towupper(c));
    }
    return id;
}

// Compares upper-case ids on both sides. On failure out is left as it was. It takes no lock
// itself, so the caller must hold it: a rebuild deletes the device that out points to.
BOOLEAN CDevMgmt::GetDeviceFromInstID(const std::wstring& instanceId, CDevice** out) {
    std::wstring wanted = instanceId;
    for (wchar_t& c : wanted) c = static_cast<wchar_t>(towupper(c));
    for (CDevice* dev : d->devices)
        if (!wanted.empty() && InstanceIdOf(dev->Path()) == wanted) {
            *out = dev;
            return TRUE;
        }
    TracePrint(J_ERROR, L"GetDeviceFromInstID() failed.");
    return FALSE;
}

BOOLEAN CDevMgmt::TryGetDeviceFromInstID(const std::wstring& instanceId, CDevice** out) {
    *out = nullptr;
    if (!TryEnterCriticalSection(&d->lock)) return FALSE;
    if (GetDeviceFromInstID(instanceId, out)) return TRUE;  // the caller leaves the lock when done
    *out = nullptr;
    LeaveCriticalSection(&d->lock);
    return FALSE;
}

void CDevMgmt::LeaveDeviceLock() {
    LeaveCriticalSection(&d->lock);
}

// A critical section also opens to the thread that already holds it, so each TRUE needs its own
// LeaveDeviceLock, called on the same thread.
BOOLEAN CDevMgmt::TryEnterDeviceLock() {
    return TryEnterCriticalSection(&d->lock);
}

void CDevMgmt::EnterDeviceLock() {
    EnterCriticalSection(&d->lock);
}

// This is the live list, not a copy. A refresh empties it and deletes its devices, so no pointer
// taken from it may be kept after the lock is left.
const std::vector<CDevice*>& CDevMgmt::Devices() const {
    return d->devices;
}

const std::vector<HMODULE>& CDevMgmt::Modules() const {
    return d->modules;
}

// Finds the entry by instance id, since the set knows devices by id and not by interface path. On
// failure out is not written.
BOOLEAN CDevMgmt::GetDeviceInfoData(const std::wstring& devicePath, SP_DEVINFO_DATA* out) {
    const std::wstring wanted = InstanceIdOf(devicePath);
    if (!wanted.empty() && d->allDevices != INVALID_HANDLE_VALUE)
        for (DWORD i = 0;; ++i) {
            SP_DEVINFO_DATA info{};
            info.cbSize = sizeof info;
            if (!SetupDiEnumDeviceInfo(d->allDevices, i, &info)) break;
            // The buffer has one character more than the API is told of, so the text ends inside
            // it in any case.
            wchar_t id[201] = {};
            if (!SetupDiGetDeviceInstanceIdW(d->allDevices, &info, id, 200, nullptr)) continue;
            std::wstring upper = id;
            for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
            if (upper == wanted) {
                *out = info;
                return TRUE;
            }
        }
    traceFailure(L"GetDeviceInfoData(%s) failed", devicePath.c_str());
    return FALSE;
}

// The buffer grows to what the system asks for while it answers that it is too small.
std::wstring CDevMgmt::RegistryText(SP_DEVINFO_DATA* info, DWORD property) {
    std::vector<BYTE> buffer(64);
    for (;;) {
        DWORD need = 0;
        if (SetupDiGetDeviceRegistryPropertyW(d->allDevices, info, property, nullptr, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), &need)) {
            buffer.resize(buffer.size() + sizeof(wchar_t));  // the text ends inside the block
            return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data()));
        }
        // Retries only when the system asks for more than was offered. If it asks for 90 bytes
        // against the first 64, the second round has 90; without the size test an unchanged
        // request would loop for ever.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || need <= buffer.size()) return L"";
        buffer.assign(need, 0);
    }
}

// Goes from the most telling text to the least and takes the first that is not empty, so a device
// without a friendly name shows its description, and failing that its class.
std::wstring CDevMgmt::ConstructDeviceName(SP_DEVINFO_DATA* info) {
    for (DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC, SPDRP_CLASS, SPDRP_CLASSGUID}) {
        std::wstring s = RegistryText(info, property);
        if (!s.empty()) return s;
    }
    return L"<Unknown Device>";
}

std::wstring CDevMgmt::GetManufacturer(SP_DEVINFO_DATA* info) {
    std::wstring s = RegistryText(info, SPDRP_MFG);
    return s.empty() ? L"<Unknown>" : s;
}

std::wstring CDevMgmt::GetLocation(SP_DEVINFO_DATA* info) {
    return RegistryText(info, SPDRP_LOCATION_INFORMATION);
}

std::wstring CDevMgmt::GetDriverKey(SP_DEVINFO_DATA* info) {
    return RegistryText(info, SPDRP_DRIVER);
}

// The driver key is the text GetDriverKey returns, a path below the Class key such as "{class
// guid}\0004". An unknown kind, a missing value or one that is not text gives an empty string.
std::wstring CDevMgmt::GetDriverValue(const std::wstring& driverKey, int kind) {
    static const wchar_t* const kNames[] = {L"DriverVersion", L"DriverDate", L"InfPath", L"Driver"};
    if (kind < 0 || kind > 3 || driverKey.empty()) return L"";
    const std::wstring key = L"System\\CurrentControlSet\\Control\\Class\\" + driverKey;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return L"";
    // The query may fill 260 bytes, and the zeroed character behind them ends a value stored
    // without a terminator. A longer value makes the query fail and gives an empty string.
    BYTE value[260 + sizeof(wchar_t)] = {};
    DWORD size = 260, type = 0;
    const LSTATUS st = RegQueryValueExW(h, kNames[kind], nullptr, &type, value, &size);
    RegCloseKey(h);
    if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return L"";
    return std::wstring(reinterpret_cast<const wchar_t*>(value));
}

// The list stays the manager's, whose destructor destroys it. It is null when the constructor
// could not get it.
KivoImageList* CDevMgmt::GetClassImageList() const {
    return d->imageList.ImageList;
}

int CDevMgmt::GetClassImageIndex(SP_DEVINFO_DATA* info) {
    int index = 0;
    if (!d->imageList.ImageList || !SetupDiGetClassImageIndex(&d->imageList, &info->ClassGuid, &index)) return 0;
    return index;
}

BOOLEAN CDevMgmt::OpenDeviceProperties(HWND owner, const std::wstring& instanceId) {
    HMODULE lib = LoadLibraryA("devmgr.dll");
    if (!lib) return FALSE;
    using RunDll = void(WINAPI*)(HWND, HINSTANCE, LPWSTR, int);
    auto run = reinterpret_cast<RunDll>(GetProcAddress(lib, "DeviceProperties_RunDLLW"));
    if (run) {
        // The entry point takes a command line as rundll32 would pass it, in a writable buffer;
        // the empty machine name stands for this computer.
        std::wstring command = L"/MachineName \"\" /DeviceID " + instanceId;
        run(owner, GetModuleHandleA(nullptr), command.data(), SW_SHOW);
    }
    FreeLibrary(lib);
    // Tells only that the entry point was found and called, not what the dialog did.
    return run != nullptr;
}
