// usbfeed: the COM server of the USB encoder box's source filter and its filter mapper entry.
#include "UsbFeed.h"
#include "com/server.h"
#include "dshow/registration.h"

namespace {

// A creation that fails (no box, no memory) is destroyed again and its code returned.
HRESULT createFilter(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* f = new (std::nothrow) usbfeed::CUSBFilter();
    if (!f) return E_OUTOFMEMORY;
    HRESULT hr = f->creationResult();
    if (SUCCEEDED(hr)) hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
}

// The friendly name is kept as 8-bit text and widened for the mapper.
constexpr const char* kFriendlyName = "Kivo iTVC12 USB Filter";

HRESULT registerSetup(const kivo::com::ServerInfo&) {
    kivo::dshow::FilterRecord record;
    record.clsid = CLSID_UsbFeedFilter;
    record.name = std::wstring(kFriendlyName, kFriendlyName + std::char_traits<char>::length(kFriendlyName));
    record.merit = 0x400000;
    kivo::dshow::FilterPinRecord pin;
    pin.name = L"Output";
    pin.output = true;
    pin.types.push_back({MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM});
    record.pins.push_back(pin);
    return SUCCEEDED(kivo::dshow::storeFilterRegistration(record)) ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregisterSetup(const kivo::com::ServerInfo&) {
    kivo::dshow::eraseFilterRegistration(GUID_NULL, CLSID_UsbFeedFilter);
    return S_OK;
}

const kivo::com::RegistrationHook kHooks[] = {{"filter mapper", registerSetup, unregisterSetup}};
const kivo::com::ClassEntry kClasses[] = {{CLSID_UsbFeedFilter, "Kivo iTvc12 USB Filter", createFilter}};

}  // namespace

KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)
