// The USB 28xx bridge access: the box's capture filter by name and its register requests.
#include "UsbBridgeDevice.h"

#include <cstring>

#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Finds the box's capture filter by friendly name and talks to its driver through a private
// control interface. Open takes the name from the registry or a fixed one and hands it to
// OpenByName, which tries the names in this table when that finds nothing. The object keeps one
// reference to the interface, and the register requests fail until it is held.
const char* const kKnownDevices[] = {
    "USB 2800 Video", "USB 2801 Video", "USB 2700 Camera", "USB 2701 Camera",
    "USB 2840 Video", "USB 2841 Video", "USB 2830 Video",  "USB 2831 Video",
    "USB 2820 Video", "USB 2821 Video", "USB 2710 Camera", "USB 2711 Camera",
};

}  // namespace

// Returns 1 when a name was read. Either pointer may be null; otherwise ansi needs 257 bytes and
// wide 260 WCHARs.
int ReadTwainDsName(char* ansi, WCHAR* wide) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\USB2800\\TwainDS", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    char value[257] = {};
    DWORD size = 256, type = 0;
    LSTATUS rc = RegQueryValueExA(key, "RealDSName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (rc != ERROR_SUCCESS) {
        // The failed query may have changed size and value, so both are reset before the second
        // name is tried.
        size = 256;
        std::memset(value, 0, sizeof value);
        rc = RegQueryValueExA(key, "DSName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 0;
    value[256] = 0;
    if (ansi) std::strcpy(ansi, value);
    if (wide) CopyWide(wide, 260, kivo::win::toWide(value).c_str());
    return 1;
}

// The caller owns the returned filter and must release it. lastResult reports only the
// enumeration, so it can be a success while the result is null.
IBaseFilter* FindDeviceInCategory(const GUID& category, const char* name, HRESULT* lastResult) {
    ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  (void**)(&devEnum));
    ComPtr<IEnumMoniker> monikers;
    if (SUCCEEDED(hr)) hr = devEnum->CreateClassEnumerator(category, &monikers, 0);
    if (lastResult) *lastResult = hr;
    // An empty category gives S_FALSE, which is a success code, with no enumerator; hence the
    // separate null test.
    if (FAILED(hr) || !monikers) return nullptr;
    monikers->Reset();
    const size_t length = std::strlen(name);
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        std::wstring friendly;
        if (!ReadMonikerString(moniker.get(), L"FriendlyName", &friendly)) continue;
        std::string narrow = kivo::win::toUtf8(friendly);
        if (narrow.size() > 259) narrow.resize(259);
        // Matches by prefix and case: "USB 2820 Video" also finds "USB 2820 Video 2".
        if (narrow.compare(0, length, name) != 0 || narrow.size() < length) continue;
        IBaseFilter* filter = nullptr;
        // A device that can't be bound is passed over and the search goes on.
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter))) && filter)
            return filter;
    }
    return nullptr;
}

IBaseFilter* FindCaptureDeviceByName(const char* name, HRESULT* lastResult) {
    return FindDeviceInCategory(CLSID_VideoInputDeviceCategory, name, lastResult);
}

UINT_PTR UsbBridgeDevice::Open() {
    char name[260] = {};
    if (!ReadTwainDsName(name, nullptr)) std::strcpy(name, "USB 2820 Video");
    return OpenByName(name);
}

IBaseFilter* UsbBridgeDevice::FindKnownDevice() {
    // Table order decides which box wins when several are connected.
    for (const char* name : kKnownDevices)
        if (IBaseFilter* f = FindCaptureDeviceByName(name, &m_hrLast)) return f;
    return nullptr;
}

// The returned number is the interface pointer itself, still owned by this object and valid until
// Close.
UINT_PTR UsbBridgeDevice::OpenByName(const char* name) {
    IBaseFilter* filter = FindCaptureDeviceByName(name, &m_hrLast);
    if (!filter) filter = FindKnownDevice();
    if (!filter) return 0;
    // The old interface is dropped only once a new filter is found, so a search without a match
    // leaves it open.
    Close();
    m_hrLast = filter->QueryInterface(kivo::com::uuidOf<IUsbBridgeControl>(), (void**)(&m_pControl));
    // The interface holds its own reference, so the filter's can go.
    filter->Release();
    if (FAILED(m_hrLast)) {
        m_pControl = nullptr;
        return 0;
    }
    return reinterpret_cast<UINT_PTR>(m_pControl);
}

bool UsbBridgeDevice::SetBusAddress(DWORD value) {
    if (!m_pControl) return false;
    m_hrLast = m_pControl->SetRequest(USB_BRIDGE_BUS_ADDRESS, &value);
    return m_hrLast >= 0;
}

bool UsbBridgeDevice::ReadValue(BYTE first, BYTE second, DWORD* out) {
    if (!m_pControl) return false;
    // The first byte goes to bits 16 to 23, the second to the lowest eight: 0x12 and 0x34 give
    // 0x00120034.
    DWORD request = static_cast<DWORD>(first) << 16 | second;
    m_hrLast = m_pControl->SetRequest(USB_BRIDGE_REQUEST, &request);
    if (SUCCEEDED(m_hrLast)) m_hrLast = m_pControl->GetRequest(USB_BRIDGE_READ, out);
    if (FAILED(m_hrLast)) {
        // A zero request is sent after a failure in either step.
        DWORD reset = 0;
        m_hrLast = m_pControl->SetRequest(USB_BRIDGE_REQUEST, &reset);
        // The reset may succeed; the read did not.
        if (SUCCEEDED(m_hrLast)) m_hrLast = E_FAIL;
    }
    return m_hrLast >= 0;
}

// May be called repeatedly, as the pointer is cleared after the release.
void UsbBridgeDevice::Close() {
    if (m_pControl) m_pControl->Release();
    m_pControl = nullptr;
}
