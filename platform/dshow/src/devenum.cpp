// The system device enumerator, device monikers and the filter mapper (IFilterMapper2 and the old one).
#include "dshow/devenum.h"

#include <cstring>

#include "com/enumerator.h"
#include "dshow/base/filter.h"
#include "dshow/uuids.h"

namespace kivo::dshow {

namespace {

class DeviceMoniker final : public com::UnknownImpl<IMoniker> {
  public:
    explicit DeviceMoniker(DeviceRecord d) : d_(std::move(d)) {}

    STDMETHODIMP GetClassID(CLSID* p) override {
        if (!p) return E_POINTER;
        *p = CLSID_CDeviceMoniker;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    STDMETHODIMP BindToObject(IBindCtx*, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (left) return E_INVALIDARG;
        if (d_.create) return d_.create(nullptr, riid, ppv);
        if (d_.clsid == GUID_NULL) return MK_E_NOOBJECT;
        return CoCreateInstance(d_.clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        auto bag = com::createMemoryPropertyBag();
        if (!bag) return E_OUTOFMEMORY;
        bag->setString(L"FriendlyName", d_.friendlyName);
        if (d_.clsid != GUID_NULL) bag->setString(L"CLSID", com::guidToWString(d_.clsid));
        if (!d_.devicePath.empty()) bag->setString(L"DevicePath", d_.devicePath);
        for (auto& [k, v] : d_.extraStrings) bag->setString(k, v);
        return bag->QueryInterface(riid, ppv);
    }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        if (!reduced) return E_POINTER;
        *reduced = this;
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Enum(BOOL, IEnumMoniker** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override {
        if (!other) return E_INVALIDARG;
        std::string a = com::monikerDisplayName(this), b = com::monikerDisplayName(other);
        return a == b ? S_OK : S_FALSE;
    }
    STDMETHODIMP Hash(DWORD* p) override {
        if (!p) return E_POINTER;
        *p = static_cast<DWORD>(std::hash<std::wstring>()(displayName()));
        return S_OK;
    }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker** p) override {
        if (p) *p = nullptr;
        return MK_E_NOINVERSE;
    }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** p) override {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** p) override {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* p) override {
        if (!p) return E_POINTER;
        *p = taskMemString(displayName());
        return *p ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* p) override {
        if (!p) return E_POINTER;
        *p = 0;  // MKSYS_NONE
        return S_FALSE;
    }

  private:
    std::wstring displayName() const {
        // The form device monikers show: category, then the device path or the filter's class.
        std::wstring key =
            d_.devicePath.empty() ? com::guidToWString(d_.clsid) + L"\\" + d_.friendlyName : d_.devicePath;
        return L"@device:kivo:" + com::guidToWString(d_.category) + L"\\" + key;
    }
    DeviceRecord d_;
};

class SystemDeviceEnum final : public com::UnknownImpl<ICreateDevEnum> {
  public:
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        std::vector<com::ComPtr<IMoniker>> monikers;
        for (const DeviceRecord& d : devicesOf(category)) monikers.push_back(createDeviceMoniker(d));
        // Filter categories also list the filters registered in them.
        for (const FilterRecord& r : registeredFilters(category)) {
            DeviceRecord d;
            d.category = category;
            d.friendlyName = r.name;
            d.clsid = r.clsid;
            monikers.push_back(createDeviceMoniker(d));
        }
        if (monikers.empty()) return S_FALSE;
        com::ComPtr<IEnumMoniker> e = com::createMonikerEnumerator(std::move(monikers));
        if (!e) return E_OUTOFMEMORY;
        *ppEnum = e.detach();
        return S_OK;
    }
};

// One block: the record, then its name, so that one CoTaskMemFree frees both.
bool copyRegFilter(const FilterRecord& f, REGFILTER** out) {
    size_t bytes = sizeof(REGFILTER) + (f.name.size() + 1) * sizeof(WCHAR);
    auto* rf = static_cast<REGFILTER*>(CoTaskMemAlloc(bytes));
    if (!rf) return false;
    rf->Clsid = f.clsid;
    rf->Name = reinterpret_cast<LPWSTR>(rf + 1);
    std::wmemcpy(rf->Name, f.name.c_str(), f.name.size() + 1);
    *out = rf;
    return true;
}
using RegFilterEnum = com::ListEnumerator<IEnumRegFilters, FilterRecord, REGFILTER*, copyRegFilter>;

class FilterMapper final : public com::UnknownImpl<IFilterMapper2, IFilterMapper> {
  public:
    // IFilterMapper2
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return S_OK; }
    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR, REFCLSID Filter) override {
        CLSID cat = pclsidCategory ? *pclsidCategory : GUID_NULL;
        bool stored = eraseFilterRegistration(cat, Filter);
        bool runtime = unregisterFilter(cat, Filter);
        return stored || runtime ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR, const REGFILTER2* prf2) override {
        if (!Name || !prf2) return E_POINTER;
        if (prf2->dwVersion != 1 && prf2->dwVersion != 2) return E_INVALIDARG;
        FilterRecord r;
        r.clsid = clsidFilter;
        r.name = Name;
        r.merit = prf2->dwMerit;
        r.category = pclsidCategory ? *pclsidCategory : GUID_NULL;
        if (prf2->dwVersion == 1) {
            for (ULONG i = 0; i < prf2->cPins; ++i) {
                const REGFILTERPINS& p = prf2->rgPins[i];
                FilterPinRecord pr;
                if (p.strName) pr.name = p.strName;
                pr.output = p.bOutput != FALSE;
                pr.rendered = p.bRendered != FALSE;
                pr.zero = p.bZero != FALSE;
                pr.many = p.bMany != FALSE;
                for (UINT t = 0; t < p.nMediaTypes; ++t)
                    pr.types.push_back(
                        {p.lpMediaType[t].clsMajorType ? *p.lpMediaType[t].clsMajorType : GUID_NULL,
                         p.lpMediaType[t].clsMinorType ? *p.lpMediaType[t].clsMinorType : GUID_NULL});
                r.pins.push_back(pr);
            }
        } else {
            for (ULONG i = 0; i < prf2->cPins2; ++i) {
                const REGFILTERPINS2& p = prf2->rgPins2[i];
                FilterPinRecord pr;
                pr.output = (p.dwFlags & REG_PINFLAG_B_OUTPUT) != 0;
                pr.rendered = (p.dwFlags & REG_PINFLAG_B_RENDERER) != 0;
                pr.zero = (p.dwFlags & REG_PINFLAG_B_ZERO) != 0;
                pr.many = (p.dwFlags & REG_PINFLAG_B_MANY) != 0;
                for (UINT t = 0; t < p.nMediaTypes; ++t)
                    pr.types.push_back(
                        {p.lpMediaType[t].clsMajorType ? *p.lpMediaType[t].clsMajorType : GUID_NULL,
                         p.lpMediaType[t].clsMinorType ? *p.lpMediaType[t].clsMinorType : GUID_NULL});
                for (UINT m = 0; m < p.nMediums; ++m) pr.mediums.push_back(p.lpMedium[m]);
                if (p.clsPinCategory) pr.category = *p.clsPinCategory;
                r.pins.push_back(pr);
            }
        }
        // Kept in the registry, so that a module's DllRegisterServer serves every later process.
        HRESULT hr = storeFilterRegistration(r);
        if (FAILED(hr)) return hr;
        if (ppMoniker) {
            DeviceRecord d;
            d.category = r.category == GUID_NULL ? CLSID_LegacyAmFilterCategory : r.category;
            d.friendlyName = r.name;
            d.clsid = r.clsid;
            *ppMoniker = createDeviceMoniker(d).detach();
        }
        return S_OK;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        std::vector<com::ComPtr<IMoniker>> monikers;
        for (const FilterRecord& r : registeredFilters()) {
            if (r.merit < dwMerit) continue;
            if (!matchesSide(r, false, bInputNeeded, cInputTypes, pInputTypes, pMedIn, pPinCategoryIn,
                             bRender, bExactMatch) ||
                !matchesSide(r, true, bOutputNeeded, cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut,
                             FALSE, bExactMatch))
                continue;
            DeviceRecord d;
            d.category = CLSID_LegacyAmFilterCategory;
            d.friendlyName = r.name;
            d.clsid = r.clsid;
            monikers.push_back(createDeviceMoniker(d));
        }
        com::ComPtr<IEnumMoniker> e = com::createMonikerEnumerator(std::move(monikers));
        if (!e) return E_OUTOFMEMORY;
        *ppEnum = e.detach();
        return S_OK;
    }

    // IFilterMapper (the old one): filters registered through it keep a list of pins.
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override {
        if (!Name) return E_POINTER;
        FilterRecord r;
        r.clsid = clsid;
        r.name = Name;
        r.merit = dwMerit;
        registerFilter(r);
        return S_OK;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
                             CLSID, LPCWSTR) override {
        return editFilter(Filter, [&](FilterRecord& r) {
            FilterPinRecord p;
            p.name = Name ? Name : L"";
            p.rendered = bRendered;
            p.output = bOutput;
            p.zero = bZero;
            p.many = bMany;
            r.pins.push_back(p);
            return S_OK;
        });
    }
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID major, CLSID sub) override {
        return editFilter(clsFilter, [&](FilterRecord& r) -> HRESULT {
            for (FilterPinRecord& p : r.pins)
                if (p.name == (strName ? strName : L"")) {
                    p.types.push_back({major, sub});
                    return S_OK;
                }
            return VFW_E_NOT_FOUND;
        });
    }
    STDMETHODIMP UnregisterFilter(CLSID Filter) override {
        return unregisterFilter(GUID_NULL, Filter) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override {
        return editFilter(Filter, [&](FilterRecord& r) {
            std::erase_if(r.pins, [&](const FilterPinRecord& p) { return p.name == (Name ? Name : L""); });
            return S_OK;
        });
    }
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                     CLSID clsInMaj, CLSID clsInSub, BOOL bRender, BOOL bOutputNeeded,
                                     CLSID clsOutMaj, CLSID clsOutSub) override {
        if (!ppEnum) return E_POINTER;
        auto e = com::makeListEnumerator<RegFilterEnum>(matchingFilters(
            dwMerit, bInputNeeded, clsInMaj, clsInSub, bRender, bOutputNeeded, clsOutMaj, clsOutSub));
        if (!e) return E_OUTOFMEMORY;
        *ppEnum = e.detach();
        return S_OK;
    }

  private:
    template <class F>
    HRESULT editFilter(const CLSID& clsid, F f) {
        for (FilterRecord r : registeredFilters()) {
            if (r.clsid != clsid) continue;
            HRESULT hr = f(r);
            if (SUCCEEDED(hr)) registerFilter(r);
            return hr;
        }
        return VFW_E_NOT_FOUND;
    }

    static bool matchesSide(const FilterRecord& r, bool output, BOOL needed, DWORD cTypes, const GUID* types,
                            const REGPINMEDIUM* medium, const CLSID* category, BOOL render, BOOL exact) {
        if (!needed) return true;
        for (const FilterPinRecord& p : r.pins) {
            if (p.output != output) continue;
            if (render && !p.rendered) continue;
            if (category && p.category != *category) continue;
            if (medium && std::none_of(p.mediums.begin(), p.mediums.end(), [&](const REGPINMEDIUM& m) {
                    return m.clsMedium == medium->clsMedium && m.dw1 == medium->dw1;
                }))
                continue;
            if (cTypes == 0) return true;
            for (DWORD i = 0; i < cTypes; ++i) {
                const GUID& maj = types[2 * i];
                const GUID& sub = types[2 * i + 1];
                for (const PinTypes& t : p.types) {
                    bool mOk = t.major == maj || (!exact && (maj == GUID_NULL || t.major == GUID_NULL));
                    bool sOk = t.sub == sub || (!exact && (sub == GUID_NULL || t.sub == GUID_NULL));
                    if (mOk && sOk) return true;
                }
            }
        }
        return false;
    }
};

}  // namespace

com::ComPtr<IMoniker> createDeviceMoniker(const DeviceRecord& device) {
    return com::ComPtr<IMoniker>(com::makeObject<DeviceMoniker>(device));
}

HRESULT createSystemDeviceEnum(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<SystemDeviceEnum>(outer, riid, ppv);
}

HRESULT createFilterMapper(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<FilterMapper>(outer, riid, ppv);
}

}  // namespace kivo::dshow
