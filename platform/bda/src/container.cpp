// The system tuning-space container: DVB tuning spaces kept in the registry, one numbered key per space.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "bda/bdaclasses.h"
#include "com/enumerator.h"
#include "tuning.h"
#include "win/registry.h"
#include "win/strings.h"

namespace kivo::bda {

namespace {

// Keeps DVB tuning spaces under one registry key, each in a numbered subkey, and offers them as a
// COM container. No list is held in memory: the methods that look up spaces read them again
// through loadAll, so changes made through another container object show at once. Key owns a
// registry handle and converts values; saveSpace and loadSpace are mirror images and must agree on
// the value names. Spaces are cloned on the way in and on the way out, so a caller's object is
// never the stored one.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Also succeeds on a key that already exists, which put_Item uses to overwrite a space.
    // Neither create nor open closes an earlier handle, so use one Key object for one key.
    bool create(HKEY parent, const std::string& sub) {
        return RegCreateKeyExA(parent, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h_, nullptr) ==
               ERROR_SUCCESS;
    }
    bool open(HKEY parent, const std::string& sub) {
        return RegOpenKeyExA(parent, sub.c_str(), 0, KEY_ALL_ACCESS, &h_) == ERROR_SUCCESS;
    }
    HKEY get() const { return h_; }

    void setString(const char* name, const std::wstring& v) {
        std::string s = win::toUtf8(v);
        // The size counts bytes and includes the terminator, as REG_SZ expects.
        RegSetValueExA(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()), DWORD(s.size() + 1));
    }
    void setLong(const char* name, LONG v) {
        // The cast keeps the bits: -1 is stored as 0xFFFFFFFF, and getLong turns it back into -1.
        DWORD d = DWORD(v);
        RegSetValueExA(h_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof(d));
    }
    std::wstring getString(const char* name) {
        DWORD type = 0, size = 0;
        // The first query fetches only type and size, the second the data. A missing value or one
        // of another type reads as empty text.
        if (RegQueryValueExA(h_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return {};
        std::string s(size, '\0');
        if (RegQueryValueExA(h_, name, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &size) !=
            ERROR_SUCCESS)
            return {};
        // The size returned includes the stored terminator: "DVB" comes back as 4 bytes and is cut
        // to 3. Left in, the null would make name comparisons fail.
        s.resize(std::min<size_t>(size, s.size()));
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return win::toWide(s);
    }
    LONG getLong(const char* name, LONG fallback) {
        DWORD type = 0, d = 0, size = sizeof(d);
        if (RegQueryValueExA(h_, name, nullptr, &type, reinterpret_cast<BYTE*>(&d), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return fallback;
        return LONG(d);
    }

  private:
    HKEY h_ = nullptr;
};

std::string spaceKeyName(long id) {
    char buf[16];
    // Padded to eight digits, 7 becomes "00000007", so names sort in number order up to 99999999.
    std::snprintf(buf, sizeof buf, "%08ld", id);
    return buf;
}

void saveSpace(Key& k, DvbTuningSpace* s) {
    k.setString("UniqueName", s->uniqueName);
    k.setString("FriendlyName", s->friendlyName);
    k.setString("FrequencyMapping", s->frequencyMapping);
    k.setString("NetworkType", s->networkType == GUID_NULL ? L"" : com::guidToWString(s->networkType));
    k.setLong("SystemType", s->systemType);
    k.setLong("NetworkID", s->networkId);
    com::ComPtr<IDVBTLocator> loc;
    // Cleared before the locator is examined. Overwriting a space that used to have a locator
    // leaves the old locator values in the key, and this flag keeps loadSpace from reading them.
    k.setLong("HasLocator", 0);
    DvbtLocator* ours = nullptr;
    // Only this layer's DvbtLocator exposes its values as v. With another implementation the cast
    // gives null and the space is saved without a locator.
    if (s->defaultLocator && SUCCEEDED(s->defaultLocator->QueryInterface(&loc)))
        ours = dynamic_cast<DvbtLocator*>(loc.get());
    if (ours) {
        const LocatorValues& v = ours->v;
        k.setLong("HasLocator", 1);
        k.setLong("CarrierFrequency", v.carrierFrequency);
        k.setLong("InnerFEC", v.innerFec);
        k.setLong("InnerFECRate", v.innerFecRate);
        k.setLong("OuterFEC", v.outerFec);
        k.setLong("OuterFECRate", v.outerFecRate);
        k.setLong("Modulation", v.modulation);
        k.setLong("SymbolRate", v.symbolRate);
        k.setLong("Bandwidth", v.bandwidth);
        k.setLong("LPInnerFEC", v.lpInnerFec);
        k.setLong("LPInnerFECRate", v.lpInnerFecRate);
        k.setLong("HAlpha", v.hAlpha);
        k.setLong("Guard", v.guard);
        k.setLong("Mode", v.mode);
        k.setLong("OtherFrequencyInUse", v.otherFrequencyInUse);
    }
}

com::ComPtr<DvbTuningSpace> loadSpace(Key& k) {
    auto s = com::makeObject<DvbTuningSpace>();
    if (!s) return s;
    s->uniqueName = k.getString("UniqueName");
    s->friendlyName = k.getString("FriendlyName");
    s->frequencyMapping = k.getString("FrequencyMapping");
    std::wstring nt = k.getString("NetworkType");
    // Missing or empty text is not parsed, so networkType keeps the value the new object started
    // with.
    if (!nt.empty()) CLSIDFromString(nt.c_str(), &s->networkType);
    LONG st = k.getLong("SystemType", DVB_Terrestrial);
    // A number outside the enumeration, say 7, falls back to terrestrial instead of being cast to
    // an undefined value.
    s->systemType = st >= DVB_Cable && st <= DVB_Satellite ? DVBSystemType(st) : DVB_Terrestrial;
    s->networkId = k.getLong("NetworkID", -1);
    if (k.getLong("HasLocator", 0)) {
        auto loc = com::makeObject<DvbtLocator>();
        LocatorValues& v = loc->v;
        // A value missing from the key becomes -1, which is the NOT_SET entry of the enumerations
        // below.
        v.carrierFrequency = k.getLong("CarrierFrequency", -1);
        v.innerFec = FECMethod(k.getLong("InnerFEC", -1));
        v.innerFecRate = BinaryConvolutionCodeRate(k.getLong("InnerFECRate", -1));
        v.outerFec = FECMethod(k.getLong("OuterFEC", -1));
        v.outerFecRate = BinaryConvolutionCodeRate(k.getLong("OuterFECRate", -1));
        v.modulation = ModulationType(k.getLong("Modulation", -1));
        v.symbolRate = k.getLong("SymbolRate", -1);
        v.bandwidth = k.getLong("Bandwidth", -1);
        v.lpInnerFec = FECMethod(k.getLong("LPInnerFEC", -1));
        v.lpInnerFecRate = BinaryConvolutionCodeRate(k.getLong("LPInnerFECRate", -1));
        v.hAlpha = HierarchyAlpha(k.getLong("HAlpha", -1));
        v.guard = GuardInterval(k.getLong("Guard", -1));
        v.mode = TransmissionMode(k.getLong("Mode", -1));
        v.otherFrequencyInUse = VARIANT_BOOL(k.getLong("OtherFrequencyInUse", 0));
        s->defaultLocator = loc;
    }
    return s;
}

// The id comes from the subkey's name and is not stored among its values.
struct Stored {
    long id;
    com::ComPtr<DvbTuningSpace> space;
};

// Every stored space in id order.
std::vector<Stored> loadAll() {
    std::vector<Stored> out;
    Key root;
    if (!root.open(HKEY_LOCAL_MACHINE, kTuningSpacesKey)) return out;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // Has to be set again in each round, because RegEnumKeyExA replaces it with the length of
        // the name it returned.
        DWORD len = sizeof name;
        if (RegEnumKeyExA(root.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        char* end = nullptr;
        long id = std::strtol(name, &end, 10);
        // Skips subkeys that are not plain positive numbers: "12x" stops at the x, and "0" or "-3"
        // fail the range test. Base 10 is explicit because the leading zeros would otherwise mean
        // octal.
        if (!end || *end || id <= 0) continue;
        Key k;
        if (!k.open(root.get(), name)) continue;
        if (auto s = loadSpace(k)) out.push_back({id, s});
    }
    return out;
}

// A DVB tuning space's values taken over from any caller's object.
com::ComPtr<DvbTuningSpace> copyOf(ITuningSpace* space) {
    com::ComPtr<ITuningSpace> clone;
    // Cloning first means later changes to the caller's object do not reach the copy being saved.
    if (FAILED(space->Clone(&clone)) || !clone) return nullptr;
    com::ComPtr<IDVBTuningSpace> dvb;
    if (FAILED(clone->QueryInterface(&dvb))) return nullptr;
    // Spaces of another implementation are not stored.
    return com::ComPtr<DvbTuningSpace>(dynamic_cast<DvbTuningSpace*>(dvb.get()));
}

// Each space handed out is a copy, so that callers cannot change the stored ones.
bool copySpace(const com::ComPtr<ITuningSpace>& item, ITuningSpace** out) {
    *out = nullptr;
    item->Clone(out);
    return true;
}
using SpaceEnum = com::ListEnumerator<IEnumTuningSpaces, com::ComPtr<ITuningSpace>, ITuningSpace*, copySpace>;

class TuningSpaceContainer final : public com::UnknownImpl<ITuningSpaceContainer> {
  public:
    KIVO_BDA_NO_DISPATCH

    STDMETHODIMP get_Count(long* count) override {
        if (!count) return E_POINTER;
        *count = long(loadAll().size());
        return S_OK;
    }
    // Automation-style enumeration is not offered; get_EnumTuningSpaces is the way to walk the
    // spaces.
    STDMETHODIMP get__NewEnum(IEnumVARIANT**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Item(VARIANT index, ITuningSpace** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (Stored& s : loadAll())
            if (matches(s, index)) return s.space->Clone(out);
        return E_INVALIDARG;
    }
    STDMETHODIMP put_Item(VARIANT index, ITuningSpace* space) override {
        if (!space) return E_POINTER;
        auto copy = copyOf(space);
        // A space that cannot be cloned or is not this layer's own class is refused before the
        // registry is touched.
        if (!copy) return E_INVALIDARG;
        for (Stored& s : loadAll())
            if (matches(s, index)) {
                Key k;
                // Writes into the existing subkey, so the replaced space keeps its id.
                if (!k.create(HKEY_LOCAL_MACHINE, std::string(kTuningSpacesKey) + "\\" + spaceKeyName(s.id)))
                    return E_FAIL;
                saveSpace(k, copy.get());
                return S_OK;
            }
        return E_INVALIDARG;
    }
    STDMETHODIMP TuningSpacesForCLSID(BSTR, ITuningSpaces**) override { return E_NOTIMPL; }
    STDMETHODIMP _TuningSpacesForCLSID(REFCLSID, ITuningSpaces**) override { return E_NOTIMPL; }
    STDMETHODIMP TuningSpacesForName(BSTR, ITuningSpaces**) override { return E_NOTIMPL; }
    STDMETHODIMP FindID(ITuningSpace* space, long* id) override {
        if (!space || !id) return E_POINTER;
        Bstr name;
        // The search goes by unique name and not by object identity, so a clone from get_Item or
        // the enumerator is found too.
        if (FAILED(space->get_UniqueName(name.out()))) return E_INVALIDARG;
        for (Stored& s : loadAll())
            if (s.space->uniqueName == name.view()) {
                *id = s.id;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    // Names are compared exactly: spaces whose names differ only in case are different spaces.
    STDMETHODIMP Add(ITuningSpace* space, VARIANT* newIndex) override {
        if (!space) return E_POINTER;
        auto copy = copyOf(space);
        if (!copy || copy->uniqueName.empty()) return E_INVALIDARG;
        // The new id is one above the highest in use: with 1, 2 and 5 stored it is 6, and the gap
        // at 3 stays open. Starting at 1 keeps ids positive, as loadAll demands.
        long next = 1;
        for (Stored& s : loadAll()) {
            if (s.space->uniqueName == copy->uniqueName) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
            next = std::max(next, s.id + 1);
        }
        Key k;
        if (!k.create(HKEY_LOCAL_MACHINE, std::string(kTuningSpacesKey) + "\\" + spaceKeyName(next)))
            return E_FAIL;
        saveSpace(k, copy.get());
        if (newIndex) {
            // Frees whatever the variant held before, so the caller must pass an initialised one.
            VariantClear(newIndex);
            newIndex->vt = VT_I4;
            newIndex->lVal = next;
        }
        return S_OK;
    }
    STDMETHODIMP get_EnumTuningSpaces(IEnumTuningSpaces** out) override {
        if (!out) return E_POINTER;
        std::vector<com::ComPtr<ITuningSpace>> items;
        // The enumerator works on the spaces as they are now; later additions and removals do not
        // show in it.
        for (Stored& s : loadAll()) items.push_back(com::ComPtr<ITuningSpace>(s.space.get()));
        *out = com::makeListEnumerator<SpaceEnum>(std::move(items)).detach();
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP Remove(VARIANT index) override {
        for (Stored& s : loadAll())
            if (matches(s, index)) {
                std::string path = std::string(kTuningSpacesKey) + "\\" + spaceKeyName(s.id);
                // Deletes the subkey with all its values. The other spaces keep their ids, since
                // nothing is renumbered.
                return RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS ? S_OK : E_FAIL;
            }
        return E_INVALIDARG;
    }
    STDMETHODIMP get_MaxCount(long* n) override {
        if (!n) return E_POINTER;
        *n = LONG_MAX;
        return S_OK;
    }
    // A limit is accepted but not kept: get_MaxCount goes on reporting LONG_MAX, and Add does not
    // check a count.
    STDMETHODIMP put_MaxCount(long n) override { return n < 0 ? E_INVALIDARG : S_OK; }

  private:
    // A VT_I4 index is the space's id; a VT_BSTR its unique name.
    static bool matches(const Stored& s, const VARIANT& index) {
        // No conversion is tried, so a number in another variant type, such as VT_I2, matches
        // nothing and the caller gets E_INVALIDARG.
        if (index.vt == VT_I4) return s.id == index.lVal;
        if (index.vt == VT_BSTR && index.bstrVal)
            return s.space->uniqueName == std::wstring(index.bstrVal, SysStringLen(index.bstrVal));
        return false;
    }

    // Frees the string when it goes out of scope, on the early returns too. Use out for one call
    // only, as a second would overwrite the pointer without freeing it.
    class Bstr {
      public:
        ~Bstr() { SysFreeString(s_); }
        BSTR* out() { return &s_; }
        // Returns a copy, not a view. A null BSTR counts as empty text, by COM convention.
        std::wstring view() const { return s_ ? std::wstring(s_, SysStringLen(s_)) : std::wstring(); }

      private:
        BSTR s_ = nullptr;
    };
};

}  // namespace

HRESULT createTuningSpaceContainer(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<TuningSpaceContainer>(outer, riid, ppv);
}

}  // namespace kivo::bda
