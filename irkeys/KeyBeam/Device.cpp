// The IR receivers KeyBeam reads: the device base and its four kinds.
#include "Device.h"

#include <dshow.h>

#include <cstring>
#include <set>
#include <utility>

#include "KbmResults.h"
#include "KbmTrace.h"
#include "com/comptr.h"
#include "com/guid.h"
#include "dshow/analog.h"
#include "hidsdi.h"
#include "win/module.h"

// Gives each kind of receiver the same face: GetSKey returns a key code, or 0 when there is none.
// The constructors probe the filter or plug-in and set supported, by which the manager keeps or
// drops the object; the driver and plug-in kinds also start there and stop in their destructors.
// Driver access goes through KsGet and KsSet, which raise a removal exception when the support
// query fails, and plug-in calls raise one held for the thread. With an owner window, the base
// registers for the device's notifications and finally hands both handles to that window.
KIVO_DEFINE_GUID_TEXT(PROPSETID_SAA713X_I2C, "{F22C0B47-A41C-4BF6-B039-4A656E6E790D}");
KIVO_DEFINE_GUID_TEXT(PROPSETID_IR_RECEIVER, "{F22C0B47-A41C-4BF6-B043-61727269650D}");

using kivo::com::ComPtr;

namespace {

constexpr DWORD kIrStart = 1, kIrStop = 2, kIrFlush = 3;
constexpr BYTE kIrChip = 0xF4;
constexpr BYTE kCustomRegister = 0x77;
constexpr DWORD kSaa713xBlock = 84;
// These bits lie outside the key and custom bytes: the key takes the low byte, the custom byte
// bits 8 to 15, bit 24 marks a code without a custom byte, and bit 31 a repeat.
constexpr DWORD kRepeatBit = 0x80000000u;
constexpr DWORD kNoCustom = 0x01000000u;

// Null for a null filter or one without the interface; callers take that as "not supported" and
// raise nothing.
ComPtr<IKsPropertySet> propertySetOf(IUnknown* filter) {
    ComPtr<IKsPropertySet> props;
    if (filter) filter->QueryInterface(IID_IKsPropertySet, &props);
    return props;
}

[[noreturn]] void raiseRemoval(const void* device, HRESULT hr) {
    TracePrint(J_ERROR, L"Device removal (%x)", static_cast<unsigned>(hr));
    // The handler gets the device's address to tell which one went, and the failure code or 0. The
    // exception is noncontinuable, so control does not come back here.
    const ULONG_PTR params[2] = {reinterpret_cast<ULONG_PTR>(device), static_cast<ULONG_PTR>(hr)};
    RaiseException(EXCEPTION_DEVICE_REMOVAL, EXCEPTION_NONCONTINUABLE, 2, params);
}

// QuerySupported, raising removal when the call itself fails; whether the wanted bit is set.
bool supportsOrRaise(IKsPropertySet* props, const KsPropertyRequest& r, DWORD bit, bool passCode) {
    // Two cases are kept apart: a failed call is taken as a removed device, while a call that
    // succeeds without the wanted bit only means the property cannot be used that way.
    DWORD support = 0;
    const HRESULT hr = props->QuerySupported(*r.set, r.id, &support);
    if (FAILED(hr)) raiseRemoval(r.device, passCode ? hr : 0);
    return (support & bit) != 0;
}

// The notification and file pairs the devices handed to their windows, not yet taken.
std::mutex& goneLock() {
    // A static inside a function is built on first use, so the lock exists whichever code asks for
    // it first.
    static std::mutex m;
    return m;
}
std::set<std::pair<HDEVNOTIFY, HANDLE>>& goneHandles() {
    static std::set<std::pair<HDEVNOTIFY, HANDLE>> s;
    return s;
}

}  // namespace

bool CDevice::TakeGoneHandles(HDEVNOTIFY notify, HANDLE file) {
    // Erasing under the lock lets exactly one caller see 1 for a pair. Whoever gets true must
    // unregister the notification and close the file; anyone else must leave both alone.
    std::lock_guard<std::mutex> l(goneLock());
    return goneHandles().erase({notify, file}) == 1;
}

CDevice::CDevice(IUnknown* f, const std::wstring& p, const std::wstring& n, HWND owner)
    : path(p), name(n), filter(f), ownerWnd(owner) {
    // The device holds its own reference until the destructor, because the manager's walk drops
    // its own after each entry. HID plug-in devices pass a null filter.
    if (filter) filter->AddRef();
    if (!ownerWnd) return;
    // Desired access 0 opens the device without reading or writing it, which is enough for a
    // handle to register.
    HANDLE h = CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        TracePrint(J_ERROR, L"CDevice::CreateFile(%s) failed.", path.c_str());
        return;
    }
    DEV_BROADCAST_HANDLE rec{};
    rec.dbch_size = sizeof rec;
    rec.dbch_devicetype = DBT_DEVTYP_HANDLE;
    rec.dbch_handle = h;
    notifyHandle = RegisterDeviceNotificationW(ownerWnd, &rec, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!notifyHandle) {
        TracePrint(J_ERROR, L"CDevice::RegisterDeviceNotification(%s) failed. hr=0x%08x", path.c_str(),
                   static_cast<unsigned>(GetLastError()));
        CloseHandle(h);
        return;
    }
    // Stored only once the registration has worked, so the destructor finds either both handles or
    // nothing to hand over.
    fileHandle = h;
}

CDevice::~CDevice() {
    // The window unregisters and closes on its own thread.
    if (ownerWnd && notifyHandle && fileHandle) {
        {
            std::lock_guard<std::mutex> l(goneLock());
            // The pair is entered before the message is posted, because the window's thread may
            // handle the message before PostMessageW returns and must find it there.
            goneHandles().insert({notifyHandle, fileHandle});
        }
        if (!PostMessageW(ownerWnd, WM_KBM_DEVICE_GONE, reinterpret_cast<WPARAM>(notifyHandle),
                          reinterpret_cast<LPARAM>(fileHandle)) &&
            TakeGoneHandles(notifyHandle, fileHandle)) {
            // No window to take them: undone here.
            UnregisterDeviceNotification(notifyHandle);
            CloseHandle(fileHandle);
        }
    }
    if (filter) filter->Release();
}

// The constructors' probe. Unlike KsGet and KsSet it turns a failed query into FALSE, as a filter
// that does not know the property set is the usual case while searching.
BOOLEAN CDevice::KsQuerySupported(const KsPropertyRequest& r, BOOLEAN forGet) {
    ComPtr<IKsPropertySet> props = propertySetOf(r.filter);
    if (!props) return FALSE;
    DWORD support = 0;
    if (FAILED(props->QuerySupported(*r.set, r.id, &support))) return FALSE;
    return (support & (forGet ? KSPROPERTY_SUPPORT_GET : KSPROPERTY_SUPPORT_SET)) != 0;
}

// Only a failed support query raises. A missing interface, an unsupported property or a failed Get
// all return FALSE.
BOOLEAN CDevice::KsGet(const KsPropertyRequest& r) {
    ComPtr<IKsPropertySet> props = propertySetOf(r.filter);
    if (!props || !supportsOrRaise(props.get(), r, KSPROPERTY_SUPPORT_GET, true)) return FALSE;
    DWORD returned = 0;
    return SUCCEEDED(props->Get(*r.set, r.id, r.instance, r.instanceSize, r.value, r.valueSize, &returned));
}

// A failed control carries no failure code in its removal.
BOOLEAN CDevice::KsSet(const KsPropertyRequest& r) {
    ComPtr<IKsPropertySet> props = propertySetOf(r.filter);
    if (!props || !supportsOrRaise(props.get(), r, KSPROPERTY_SUPPORT_SET, false)) return FALSE;
    return SUCCEEDED(props->Set(*r.set, r.id, r.instance, r.instanceSize, r.value, r.valueSize));
}

// ---- SAA713x ----

CDevPh713x::CDevPh713x(IUnknown* f, const std::wstring& p, const std::wstring& n, HWND owner)
    : CDevice(f, p, n, owner) {
    KsPropertyRequest r = Request(PROPSETID_SAA713X_I2C, 0);
    supported = KsQuerySupported(r, TRUE);
}

DWORD CDevPh713x::GetSKey() {
    if (!enabled) {
        TracePrint(J_ERROR, L"CDevPh713x::GetSKey() failed. due to deivce is disabled.");
        return 0;
    }
    return GetIrData();
}

// Sends one zeroed 84-byte block as the property's instance data and takes the first byte of an
// equally large reply. On failure value is not written, so the callers' preset 0 remains.
BOOLEAN CDevPh713x::ReadChip(BYTE registerCount, BYTE reg, BYTE* value) {
    BYTE request[kSaa713xBlock] = {};
    BYTE reply[kSaa713xBlock] = {};
    request[0] = kIrChip;
    request[2] = registerCount;
    request[4] = 1;
    request[52] = reg;
    KsPropertyRequest r = Request(PROPSETID_SAA713X_I2C, 0);
    r.instance = request;
    r.instanceSize = sizeof request;
    r.value = reply;
    r.valueSize = sizeof reply;
    if (!KsGet(r)) return FALSE;
    *value = reply[0];
    return TRUE;
}

// The key's top bit moves to bit 31 and the custom byte goes to bits 8 to 15. A key of 0x95 with
// custom 0x1E gives 0x80000015, then 0x80001E15. A key of 0 or a failed read means no key.
DWORD CDevPh713x::GetIrData() {
    BYTE key = 0;
    if (!ReadChip(0, 0, &key) || key == 0) return 0;
    TracePrint(J_RECEIVE_V, L"GetIrData  data (0x%02x)", key);
    DWORD code = key;
    if (key & 0x80) code = (key & 0x7F) | kRepeatBit;
    BYTE custom = 0;
    const BOOLEAN read = ReadChip(1, kCustomRegister, &custom);
    TracePrint(J_RECEIVE_V, L"GetIrData Custom data (0x%02x)", custom);
    // Only a byte other than 0 and 0xFF is believed and remembered. Otherwise the last good one
    // serves, so a key keeps its code through a bad read; with none so far, key 0x15 becomes
    // 0x01000015.
    if (read && custom != 0 && custom != 0xFF) {
        lastCustom = static_cast<DWORD>(custom) << 8;
        return code | lastCustom;
    }
    if (lastCustom) {
        TracePrint(J_RECEIVE_V, L"GetIrData Custom data failed. using latst data (0x%04x) ", lastCustom);
        return code | lastCustom;
    }
    return code | kNoCustom;
}

// ---- the IR receiver driver ----

CDevKeyBeam2Drv::CDevKeyBeam2Drv(IUnknown* f, const std::wstring& p, const std::wstring& n, HWND owner)
    : CDevice(f, p, n, owner) {
    KsPropertyRequest r = Request(PROPSETID_IR_RECEIVER, 0);
    supported = KsQuerySupported(r, TRUE);
    if (!supported) return;
    // Property 1 takes the commands and is probed for writing, while property 0 is the key and is
    // probed for reading. A driver with only the key property is still supported.
    r.id = 1;
    controlSupported = KsQuerySupported(r, FALSE);
    TracePrint(J_DEVICE, L"Device - Start()");
    SendControl(kIrStart);
}

CDevKeyBeam2Drv::~CDevKeyBeam2Drv() {
    TracePrint(J_DEVICE, L"Device - Stop()");
    // A board gone under us has nothing left to stop.
    try {
        // KsSet can raise, and an exception leaving a destructor would end the program. The filter
        // is still held here, as the base releases it afterwards.
        SendControl(kIrStop);
    } catch (const kivo::win::SoftwareException&) {
    }
}

BOOLEAN CDevKeyBeam2Drv::SendControl(DWORD command) {
    // A driver without the control property needs no commands, so this counts as success.
    if (!controlSupported) return TRUE;
    // The same command goes out both as the instance data and as the value.
    DWORD instance = command, value = command;
    KsPropertyRequest r = Request(PROPSETID_IR_RECEIVER, 1);
    r.instance = &instance;
    r.instanceSize = sizeof instance;
    r.value = &value;
    r.valueSize = sizeof value;
    return KsSet(r);
}

DWORD CDevKeyBeam2Drv::GetSKey() {
    if (!enabled) {
        TracePrint(J_ERROR, L"CDevKeyBeam2Drv::GetSKey(void) failed because of device is disabled.");
        return 0;
    }
    if (!supported) return 0;
    LONG instance = 0, value = 0;
    KsPropertyRequest r = Request(PROPSETID_IR_RECEIVER, 0);
    r.instance = &instance;
    r.instanceSize = sizeof instance;
    r.value = &value;
    r.valueSize = sizeof value;
    if (!KsGet(r)) return 0;
    // A negative reading is a repeat: its own value is ignored and the last code returns with bit
    // 31 set. After a reading of 0x1E05, a negative one gives 0x80001E05.
    if (value < 0) {
        Flush();
        return lastCode | kRepeatBit;
    }
    if (value == 0) return 0;
    lastCode = static_cast<DWORD>(value);
    // A reading other than 0 is followed by a flush, whose result does not change the code
    // returned.
    Flush();
    return lastCode;
}

BOOLEAN CDevKeyBeam2Drv::Flush() {
    TracePrint(J_DEVICE_V, L"Device - Flush()");
    return SendControl(kIrFlush);
}

BOOLEAN CDevKeyBeam2Drv::Start() {
    TracePrint(J_DEVICE, L"Device - Start()");
    return SendControl(kIrStart);
}

BOOLEAN CDevKeyBeam2Drv::Stop() {
    TracePrint(J_DEVICE, L"Device - Stop()");
    return SendControl(kIrStop);
}

// ---- plug-ins ----

namespace {

// A null module or a missing export gives null, and the caller decides whether it can do without
// it.
template <class Fn>
Fn entry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
}

const wchar_t* truth(BOOLEAN b) {
    return b ? L"TRUE" : L"FALSE";
}

// One key from a plug-in's key export; a removal it kept for this thread is raised here.
template <class Fn, class Arg>
DWORD askKey(Fn fn, Arg arg) {
    DWORD key = 0;
    const BOOLEAN ok = fn(arg, &key);
    // Raised before the result is looked at, so a removal wins over any key the plug-in returned
    // with it.
    kivo::win::raiseHeldForThread();
    return ok ? key : 0;
}

// A name export into its 33 characters, kept terminated whatever the plug-in wrote.
template <class Fn>
BOOLEAN askName(Fn fn, std::wstring* out) {
    // A missing export returns FALSE and leaves out untouched. Otherwise the text is copied even
    // when the plug-in answers FALSE, and a null out only asks for the result.
    if (!fn) return FALSE;
    wchar_t buffer[KBM_PLUGIN_NAME_CHARS + 1] = {};
    const BOOLEAN ok = fn(buffer, KBM_PLUGIN_NAME_CHARS);
    kivo::win::raiseHeldForThread();
    buffer[KBM_PLUGIN_NAME_CHARS] = L'\0';
    if (out) *out = buffer;
    return ok;
}

}  // namespace

CDevPlugin::CDevPlugin(IUnknown* f, const std::wstring& p, const std::wstring& n, HWND owner, HMODULE m)
    : CDevice(f, p, n, owner), module(m) {
    if (!GetAllFunctionPt() || !filter) return;
    supported = pIsSupported(filter);
    kivo::win::raiseHeldForThread();
    if (!supported) return;
    // The base's Enable is named on purpose: the class's own would call Start itself, and the
    // plug-in would be started twice.
    CDevice::Enable(TRUE);
    Start();
}

bool CDevPlugin::GetAllFunctionPt() {
    pGetPluginName = entry<PFN_KBM_GETPLUGINNAME>(module, "GetPluginName");
    pIsSupported = entry<PFN_KBM_ISSUPPORTED>(module, "IsSupported");
    pGetSKey = entry<PFN_KBM_GETSKEY>(module, "GetSKey");
    if (!pGetPluginName || !pIsSupported || !pGetSKey) {
        TracePrint(J_ERROR, L"GetAllFunctionPt() failed.");
        return false;
    }
    pFlush = entry<PFN_KBM_CONTROL>(module, "Flush");
    pStart = entry<PFN_KBM_CONTROL>(module, "Start");
    pStop = entry<PFN_KBM_CONTROL>(module, "Stop");
    // The three control exports count only together; a plug-in with just one or two of them is
    // treated as having none.
    hasControl = pFlush && pStart && pStop;
    return true;
}

CDevPlugin::~CDevPlugin() {
    if (!filter || !supported) return;
    CDevice::Enable(FALSE);
    try {
        Stop();
    } catch (const kivo::win::SoftwareException&) {
        // a filter that went has nothing to stop
    }
}

DWORD CDevPlugin::GetSKey() {
    // Shared with Enable, so a plug-in is not stopped in the middle of a key read.
    std::lock_guard<std::mutex> lock(callLock);
    if (!enabled) {
        TracePrint(J_ERROR, L"CDevPlugin::GetSKey(void) failed because of device is disabled.");
        return 0;
    }
    return pGetSKey ? askKey(pGetSKey, filter) : 0;
}

// The text serves as a trace format and must hold exactly one "%s" for the result. A held
// exception is raised first, and that call is then not traced.
BOOLEAN CDevPlugin::Control(PFN_KBM_CONTROL fn, const wchar_t* what) {
    if (!hasControl) return FALSE;
    const BOOLEAN ok = fn(filter);
    kivo::win::raiseHeldForThread();
    TracePrint(J_DEVICE_V, what, truth(ok));
    return ok;
}

BOOLEAN CDevPlugin::Flush() {
    return Control(pFlush, L"Device - Flush() return (%s)");
}
BOOLEAN CDevPlugin::Start() {
    return Control(pStart, L"Device - Start() return (%s)");
}
BOOLEAN CDevPlugin::Stop() {
    return Control(pStop, L"Device - Stop() return (%s)");
}

BOOLEAN CDevPlugin::Enable(BOOLEAN enable) {
    // Start and Stop take no lock here because this method already holds callLock, and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(callLock);
    enabled = enable ? 1 : 0;
    // The enabled flag changes even when this returns FALSE, as it does for a plug-in without the
    // control exports.
    return enable ? Start() : Stop();
}

BOOLEAN CDevPlugin::GetPluginName(std::wstring* out) {
    return askName(pGetPluginName, out);
}

CHIDDevPlugin::CHIDDevPlugin(const std::wstring& hid, const std::wstring& p, const std::wstring& n, HWND owner,
                             HMODULE m)
    : CDevice(nullptr, p, n, owner), module(m), hidPath(hid) {
    if (ownerWnd) {
        HANDLE h = CreateFileW(hidPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        // Without this handle the plug-in cannot be asked, so the device stays unsupported and its
        // exports are not fetched.
        if (h == INVALID_HANDLE_VALUE || !h) return;
        queryHandle = h;
        // 25 characters (50 bytes of 16-bit text), kept terminated.
        constexpr ULONG kProductChars = 25;
        wchar_t product[kProductChars + 1] = {};
        if (HidD_GetProductString(queryHandle, product, kProductChars * sizeof(wchar_t))) {
            product[kProductChars] = L'\0';
            name = product;
        }
    }
    pGetPluginName = entry<PFN_KBM_HIDGETPLUGINNAME>(module, "HIDGetPluginName");
    pIsSupported = entry<PFN_KBM_HIDISSUPPORTED>(module, "HIDIsSupported");
    pGetSKey = entry<PFN_KBM_HIDGETSKEY>(module, "HIDGetSKey");
    pFlush = entry<PFN_KBM_HIDFLUSH>(module, "HIDFlush");
    pStart = entry<PFN_KBM_HIDSTART>(module, "HIDStart");
    pStop = entry<PFN_KBM_HIDSTOP>(module, "HIDStop");
    // All six exports are needed here, HIDFlush included, unlike the filter plug-ins with their
    // optional controls.
    hasAll = pGetPluginName && pIsSupported && pGetSKey && pFlush && pStart && pStop;
    if (!hasAll) return;
    supported = pIsSupported(queryHandle);
    kivo::win::raiseHeldForThread();
    if (!supported) return;
    CDevice::Enable(TRUE);
    Start();
}

CHIDDevPlugin::~CHIDDevPlugin() {
    if (supported) {
        CDevice::Enable(FALSE);
        try {
            Stop();
        } catch (const kivo::win::SoftwareException&) {
        }
    }
    // The query handle lives as long as the device, while Stop has already closed the read handle.
    if (queryHandle) CloseHandle(queryHandle);
}

// Start and Stop only add the lock to their Locked forms, which Enable calls directly because it
// already holds it.
BOOLEAN CHIDDevPlugin::Start() {
    std::lock_guard<std::mutex> lock(callLock);
    return StartLocked();
}

BOOLEAN CHIDDevPlugin::StartLocked() {
    if (!hasAll) return FALSE;
    if (context) return TRUE;  // started already: a second read handle would leak
    // Reading uses a second handle, opened with read access at each start and closed at each stop.
    HANDLE h = CreateFileW(hidPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        TracePrint(J_ERROR, L"Unable to open HID device for asynchronous reading - %s", hidPath.c_str());
        return FALSE;
    }
    readHandle = h;
    const BOOLEAN ok = pStart(readHandle, &context);
    // A context that is not null is the sign of a started device, so one left behind by a failed
    // start is dropped.
    if (!ok) context = nullptr;
    TracePrint(J_DEVICE_V, L"Device - Start() return (%s)", truth(ok));
    if (!context) {
        CloseHandle(readHandle);
        readHandle = nullptr;
    }
    // Raised last, when the read handle is either closed or kept with its context, so an exception
    // leaks nothing.
    kivo::win::raiseHeldForThread();
    return ok;
}

BOOLEAN CHIDDevPlugin::Stop() {
    std::lock_guard<std::mutex> lock(callLock);
    return StopLocked();
}

// Only a started device stops, once; the read handle closed is the one opened here.
BOOLEAN CHIDDevPlugin::StopLocked() {
    if (!context) return FALSE;
    // The plug-in is stopped before its read handle is closed. Clearing the context before any
    // exception is raised keeps a later call from stopping it twice.
    const BOOLEAN ok = pStop(context);
    context = nullptr;
    if (readHandle) CloseHandle(readHandle);
    readHandle = nullptr;
    TracePrint(J_DEVICE_V, L"Device - Stop() return (%s)", truth(ok));
    kivo::win::raiseHeldForThread();
    return ok;
}

DWORD CHIDDevPlugin::GetSKey() {
    std::lock_guard<std::mutex> lock(callLock);
    if (!enabled) {
        TracePrint(J_ERROR, L"CHIDDevPlugin::GetSKey(void) failed because of device is disabled.");
        return 0;
    }
    // The lock keeps the context alive during the call; a device that is not started gives no key.
    return context ? askKey(pGetSKey, context) : 0;
}

BOOLEAN CHIDDevPlugin::Flush() {
    std::lock_guard<std::mutex> lock(callLock);
    if (!context || !pFlush) return FALSE;
    const BOOLEAN ok = pFlush(context);
    TracePrint(J_DEVICE_V, L"Device - Flush() return (%s)", truth(ok));
    kivo::win::raiseHeldForThread();
    return ok;
}

BOOLEAN CHIDDevPlugin::Enable(BOOLEAN enable) {
    std::lock_guard<std::mutex> lock(callLock);
    enabled = enable ? 1 : 0;
    return enable ? StartLocked() : StopLocked();
}

BOOLEAN CHIDDevPlugin::GetPluginName(std::wstring* out) {
    return askName(pGetPluginName, out);
}
