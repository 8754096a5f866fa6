// DVB tuning spaces, DVB-T locators and DVB tune requests: value objects with clone semantics.
#include "tuning.h"

#include <string>

#include "bda/bdaclasses.h"
#include "win/strings.h"

namespace kivo::bda {

// Uses the BSTR's stored length, so embedded zero characters survive. A null BSTR counts as an
// empty string and clears the field.
HRESULT putString(std::wstring& field, BSTR value) {
    field = value ? std::wstring(value, SysStringLen(value)) : std::wstring();
    return S_OK;
}

// The caller owns the new string and frees it with SysFreeString. An empty field gives an
// allocated empty string, so a null result here means that memory ran out.
HRESULT getString(const std::wstring& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(field.data(), UINT(field.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- locator ----

STDMETHODIMP DvbtLocator::Clone(ILocator** out) {
    if (!out) return E_POINTER;
    auto* copy = new (std::nothrow) DvbtLocator();
    if (!copy) return E_OUTOFMEMORY;
    copy->v = v;
    *out = copy;
    return S_OK;
}

// ---- tuning space ----

STDMETHODIMP DvbTuningSpace::get_CLSID(BSTR* out) {
    return getString(com::guidToWString(CLSID_DVBTuningSpace), out);
}

STDMETHODIMP DvbTuningSpace::get_NetworkType(BSTR* out) {
    // An unset type reads as empty text instead of a GUID of zeros.
    if (networkType == GUID_NULL) return getString(L"", out);
    return getString(com::guidToWString(networkType), out);
}

STDMETHODIMP DvbTuningSpace::put_NetworkType(BSTR text) {
    if (!text) return E_POINTER;
    // Parsed into a local first, so text that is not a GUID leaves the current type unchanged.
    GUID g;
    if (FAILED(CLSIDFromString(text, &g))) return E_INVALIDARG;
    networkType = g;
    return S_OK;
}

STDMETHODIMP DvbTuningSpace::get__NetworkType(GUID* out) {
    if (!out) return E_POINTER;
    *out = networkType;
    return S_OK;
}

STDMETHODIMP DvbTuningSpace::put__NetworkType(REFCLSID g) {
    networkType = g;
    return S_OK;
}

// The request starts with its own copy of the default locator, so tuning one request does not
// alter the space or other requests.
STDMETHODIMP DvbTuningSpace::CreateTuneRequest(ITuneRequest** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* req = new (std::nothrow) DvbTuneRequest();
    if (!req) return E_OUTOFMEMORY;
    // The request refers to this very object, not to a clone, so later changes to the space show
    // through the request.
    req->space = static_cast<IDVBTuningSpace2*>(this);
    if (defaultLocator) defaultLocator->Clone(&req->locator);
    *out = req;
    return S_OK;
}

STDMETHODIMP DvbTuningSpace::get_DefaultLocator(ILocator** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Nothing set is reported as S_FALSE with a null pointer. Callers should compare with S_OK
    // before using the pointer.
    if (!defaultLocator) return S_FALSE;
    return defaultLocator->Clone(out);
}

STDMETHODIMP DvbTuningSpace::put_DefaultLocator(ILocator* loc) {
    // The old locator is dropped first, so null clears it. A new one is cloned, which detaches it
    // from the caller's object.
    defaultLocator = nullptr;
    if (loc) return loc->Clone(&defaultLocator);
    return S_OK;
}

STDMETHODIMP DvbTuningSpace::Clone(ITuningSpace** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) DvbTuningSpace();
    if (!copy) return E_OUTOFMEMORY;
    copy->uniqueName = uniqueName;
    copy->friendlyName = friendlyName;
    copy->frequencyMapping = frequencyMapping;
    copy->networkType = networkType;
    copy->systemType = systemType;
    copy->networkId = networkId;
    // The locator is an object of its own and is cloned as well; copying the pointer would tie the
    // two spaces together.
    if (defaultLocator) defaultLocator->Clone(&copy->defaultLocator);
    *out = copy;
    return S_OK;
}

// ---- tune request ----

STDMETHODIMP DvbTuneRequest::get_TuningSpace(ITuningSpace** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!space) return S_FALSE;
    // Although the request shares its space internally, callers receive a clone and cannot change
    // the shared one through it.
    return space->Clone(out);
}

STDMETHODIMP DvbTuneRequest::Clone(ITuneRequest** out) {
    if (!out) return E_POINTER;
    auto* copy = new (std::nothrow) DvbTuneRequest();
    if (!copy) return E_OUTOFMEMORY;
    // The clone shares the tuning space with the original but gets its own locator below. Changing
    // a clone's locator leaves the original's as it was.
    copy->space = space;
    copy->onid = onid;
    copy->tsid = tsid;
    copy->sid = sid;
    if (locator) locator->Clone(&copy->locator);
    *out = copy;
    return S_OK;
}

STDMETHODIMP DvbTuneRequest::get_Locator(ILocator** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // NetworkProvider::Validate() depends on this S_FALSE to refuse a request without a locator.
    if (!locator) return S_FALSE;
    return locator->Clone(out);
}

STDMETHODIMP DvbTuneRequest::put_Locator(ILocator* loc) {
    // As with the default locator, null clears and anything else is cloned.
    locator = nullptr;
    if (loc) return loc->Clone(&locator);
    return S_OK;
}

HRESULT createDvbTuningSpace(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<DvbTuningSpace>(outer, riid, ppv);
}
HRESULT createDvbtLocator(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<DvbtLocator>(outer, riid, ppv);
}
HRESULT createDvbTuneRequest(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<DvbTuneRequest>(outer, riid, ppv);
}

}  // namespace kivo::bda
