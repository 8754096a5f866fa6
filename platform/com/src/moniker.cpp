// Item monikers, bind contexts and moniker enumerators.
#include "com/moniker.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/combase.h"
#include "com/enumerator.h"
#include "com/rot.h"
#include "com/runtime.h"
#include "internal.h"

namespace kivo::com {
namespace {

// A private IID through which one item moniker recognises another.
DEFINE_GUID(IID_KivoItemMoniker, 0x6A8D3C41, 0x52E7, 0x4B0F, 0x9E, 0x21, 0x7C, 0x4D, 0x18, 0xB5, 0x3A, 0x90);

// Implements the naming side of this COM layer: monikers that stand for an object by a delimiter
// and an item string, the context a bind runs in, and the enumerators that walk monikers or
// strings. A moniker holds no object: to bind, it gets the running object table, through the bind
// context if there is one, and looks itself up there. The table in turn asks the moniker for its
// display name and uses that as the key. The bind context guards its lists with its own mutex,
// while a moniker has no lock and changes its text in Load.
class ItemMoniker final : public UnknownImpl<IMoniker> {
  public:
    ItemMoniker(std::wstring delimiter, std::wstring item)
        : delimiter_(std::move(delimiter)), item_(std::move(item)) {}

    const std::wstring& item() const { return item_; }
    std::wstring displayName() const { return delimiter_ + item_; }

    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = CLSID_ItemMoniker;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Persisting: delimiter and item, each as a 32-bit character count and the UTF-8 bytes.
    STDMETHODIMP Load(IStream* pStm) override {
        if (!pStm) return E_POINTER;
        // Both strings are read into locals first, so a stream that ends halfway leaves the
        // moniker with its former text.
        std::wstring d, i;
        HRESULT hr = readText(pStm, &d);
        if (SUCCEEDED(hr)) hr = readText(pStm, &i);
        if (FAILED(hr)) return hr;
        delimiter_ = d;
        item_ = i;
        return S_OK;
    }
    STDMETHODIMP Save(IStream* pStm, BOOL) override {
        if (!pStm) return E_POINTER;
        HRESULT hr = writeText(pStm, delimiter_);
        return SUCCEEDED(hr) ? writeText(pStm, item_) : hr;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override {
        if (!pcbSize) return E_POINTER;
        // An upper bound, not the exact size: two 4-byte counts make the 8, and a character takes
        // at most 4 bytes in UTF-8. Delimiter "!" and item "Book" give 8 + 5 * 4 = 28, while Save
        // writes 13.
        pcbSize->QuadPart = 8 + (delimiter_.size() + item_.size()) * 4;
        return S_OK;
    }
    // On its own an item moniker names an object in the running object table.
    STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pmkToLeft) return MK_E_NOOBJECT;
        ComPtr<IRunningObjectTable> rot;
        HRESULT hr = pbc ? pbc->GetRunningObjectTable(&rot) : GetRunningObjectTable(0, &rot);
        if (FAILED(hr)) return hr;
        ComPtr<IUnknown> object;
        // The table builds its key from GetDisplayName, so this also finds an object registered
        // through another moniker instance with the same text. A failed lookup becomes
        // MK_E_NOOBJECT, whereas a failure to get the table is passed on unchanged.
        hr = rot->GetObject(this, &object);
        if (FAILED(hr)) return MK_E_NOOBJECT;
        return object->QueryInterface(riid, ppv);
    }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override {
        if (ppvObj) *ppvObj = nullptr;
        return MK_E_NOSTORAGE;
    }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
        if (!ppmkReduced) return E_POINTER;
        if (ppmkToLeft && *ppmkToLeft) {
            (*ppmkToLeft)->Release();
            *ppmkToLeft = nullptr;
        }
        *ppmkReduced = this;
        // The result is this same moniker, so the caller needs a reference of its own to release.
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override {
        if (ppmkComposite) *ppmkComposite = nullptr;
        return MK_E_NEEDGENERIC;  // there are no composite monikers in this layer
    }
    STDMETHODIMP Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
        // Success comes with a null enumerator, so callers have to test the pointer as well as the
        // result.
        if (!ppenumMoniker) return E_POINTER;
        *ppenumMoniker = nullptr;  // a simple moniker has no parts
        return S_OK;
    }
    // Compares the items without regard to case and leaves the delimiter out: "!Book" and "/book"
    // are equal here, although the running object table files them under different keys. A moniker
    // that does not answer the private IID counts as unequal.
    STDMETHODIMP IsEqual(IMoniker* other) override {
        if (!other) return E_INVALIDARG;
        ComPtr<IUnknown> probe;
        if (FAILED(
                other->QueryInterface(IID_KivoItemMoniker, reinterpret_cast<void**>(probe.getAddressOf()))))
            return S_FALSE;
        // The pointer was made from an IMoniker pointer in queryOtherInterface, so it has to go
        // back through IMoniker before the downcast. The two casts must change together.
        auto* o = static_cast<ItemMoniker*>(static_cast<IMoniker*>(probe.get()));
        return detail::equalsNoCaseWide(o->item_, item_) ? S_OK : S_FALSE;
    }
    // Folds case and leaves out the delimiter as IsEqual does, since equal monikers have to share
    // a hash. For "ab", 'A' gives 65, then 65 * 37 + 66 = 2471; long items wrap around in 32 bits.
    STDMETHODIMP Hash(DWORD* pdwHash) override {
        if (!pdwHash) return E_POINTER;
        DWORD h = 0;
        for (wchar_t c : detail::upperWide(item_)) h = h * 37 + static_cast<DWORD>(c);
        *pdwHash = h;
        return S_OK;
    }
    STDMETHODIMP IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override {
        // A moniker that has just started running settles the question without the table, which
        // may not list it yet.
        if (pmkNewlyRunning && IsEqual(pmkNewlyRunning) == S_OK) return S_OK;
        if (pmkToLeft) return S_FALSE;
        ComPtr<IRunningObjectTable> rot;
        HRESULT hr = pbc ? pbc->GetRunningObjectTable(&rot) : GetRunningObjectTable(0, &rot);
        if (FAILED(hr)) return hr;
        return rot->IsRunning(this);
    }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx* pbc, IMoniker*, FILETIME* pFileTime) override {
        if (!pFileTime) return E_POINTER;
        ComPtr<IRunningObjectTable> rot;
        HRESULT hr = pbc ? pbc->GetRunningObjectTable(&rot) : GetRunningObjectTable(0, &rot);
        if (FAILED(hr)) return hr;
        return rot->GetTimeOfLastChange(this, pFileTime);
    }
    STDMETHODIMP Inverse(IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return MK_E_NOINVERSE;
    }
    STDMETHODIMP CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override {
        if (!ppmkPrefix) return E_POINTER;
        *ppmkPrefix = nullptr;
        // A null pmkOther also ends here, because IsEqual answers it with E_INVALIDARG.
        if (IsEqual(pmkOther) != S_OK) return MK_E_NOPREFIX;
        *ppmkPrefix = this;
        AddRef();
        return MK_S_US;
    }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override {
        if (ppmkRelPath) *ppmkRelPath = nullptr;
        return MK_E_NOTBINDABLE;
    }
    // The name depends on the moniker's text alone, not on the context or a left moniker. The
    // string is in task memory, and the caller frees it.
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (!ppszDisplayName) return E_POINTER;
        *ppszDisplayName = detail::taskMemString(displayName());
        return *ppszDisplayName ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten,
                                  IMoniker** ppmkOut) override {
        if (pchEaten) *pchEaten = 0;
        if (ppmkOut) *ppmkOut = nullptr;
        return MK_E_SYNTAX;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
        if (!pdwMksys) return E_POINTER;
        *pdwMksys = MKSYS_ITEMMONIKER;
        return S_OK;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid != IID_KivoItemMoniker) return E_NOINTERFACE;
        *ppv = static_cast<IMoniker*>(this);
        AddRef();
        return S_OK;
    }

  private:
    // The count is in UTF-8 bytes, not wide characters: "é" is stored as the count 2 and two
    // bytes. An empty text is the count 0 with nothing after it.
    static HRESULT writeText(IStream* s, const std::wstring& text) {
        std::string utf8 = wideToUtf8(text);
        uint32_t n = static_cast<uint32_t>(utf8.size());
        HRESULT hr = s->Write(&n, sizeof n, nullptr);
        if (SUCCEEDED(hr) && n) hr = s->Write(utf8.data(), n, nullptr);
        return hr;
    }
    static HRESULT readText(IStream* s, std::wstring* text) {
        uint32_t n = 0;
        ULONG got = 0;
        HRESULT hr = s->Read(&n, sizeof n, &got);
        // A short read is a fault even if the stream reports success. The limit of 1 << 20
        // (1048576) bytes is tested before the buffer is allocated, so a damaged count cannot ask
        // for gigabytes.
        if (FAILED(hr) || got != sizeof n || n > (1u << 20)) return STG_E_READFAULT;
        std::string utf8(n, '\0');
        if (n) {
            hr = s->Read(utf8.data(), n, &got);
            if (FAILED(hr) || got != n) return STG_E_READFAULT;
        }
        *text = utf8ToWide(utf8);
        return S_OK;
    }

    std::wstring delimiter_;
    std::wstring item_;
};

// The copy step of the string enumerator: an item goes out as a fresh task-memory string for its
// receiver, and false reports a failed allocation.
bool copyString(const std::wstring& item, LPOLESTR* out) {
    *out = detail::taskMemString(item);
    return *out != nullptr;
}
using StringEnumerator = ListEnumerator<IEnumString, std::wstring, LPOLESTR, copyString>;
using MonikerEnumerator = ListEnumerator<IEnumMoniker, ComPtr<IMoniker>, IMoniker*, copyInterface<IMoniker>>;

class BindCtx final : public UnknownImpl<IBindCtx> {
  public:
    STDMETHODIMP RegisterObjectBound(IUnknown* punk) override {
        if (!punk) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        bound_.emplace_back(punk);
        return S_OK;
    }
    STDMETHODIMP RevokeObjectBound(IUnknown* punk) override {
        std::lock_guard lock(mutex_);
        // Compares raw pointers, so an object must be revoked through the same interface pointer
        // it was registered with. One call removes one entry; an object registered twice takes two
        // calls.
        auto it = std::find_if(bound_.begin(), bound_.end(),
                               [&](const ComPtr<IUnknown>& p) { return p.get() == punk; });
        if (it == bound_.end()) return MK_E_NOTBOUND;
        bound_.erase(it);
        return S_OK;
    }
    STDMETHODIMP ReleaseBoundObjects() override {
        // The list is emptied under the lock, but the objects are released when `gone` ends, after
        // it. A release can run a destructor, and one that called back into this context would
        // block on the mutex, which is not recursive.
        std::vector<ComPtr<IUnknown>> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(bound_);
        }
        return S_OK;
    }
    STDMETHODIMP SetBindOptions(BIND_OPTS* p) override {
        // A longer structure is accepted, but just its BIND_OPTS part is kept, and cbStruct is set
        // to match what is stored.
        if (!p || p->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        options_ = *p;
        options_.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    STDMETHODIMP GetBindOptions(BIND_OPTS* p) override {
        if (!p || p->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *p = options_;
        return S_OK;
    }
    STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** pprot) override {
        return ::GetRunningObjectTable(0, pprot);
    }
    STDMETHODIMP RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
        if (!pszKey || !punk) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // Keys are compared exactly, case included. A key already present keeps its place and gets
        // the new object, so a key has at most one entry.
        for (auto& p : params_)
            if (p.first == pszKey) {
                p.second = punk;
                return S_OK;
            }
        params_.emplace_back(pszKey, punk);
        return S_OK;
    }
    STDMETHODIMP GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
        if (!ppunk) return E_POINTER;
        *ppunk = nullptr;
        if (!pszKey) return E_INVALIDARG;
        // Lookup and copy share one lock, so the entry cannot be revoked before the caller has its
        // reference.
        std::lock_guard lock(mutex_);
        for (auto& p : params_)
            if (p.first == pszKey) return p.second.copyTo(ppunk);
        return E_FAIL;
    }
    STDMETHODIMP EnumObjectParam(IEnumString** ppenum) override {
        if (!ppenum) return E_POINTER;
        // The enumerator gets a copy of the keys, so parameters added or revoked later do not
        // affect it.
        std::vector<std::wstring> keys;
        {
            std::lock_guard lock(mutex_);
            for (const auto& p : params_) keys.push_back(p.first);
        }
        *ppenum = makeListEnumerator<StringEnumerator>(std::move(keys)).detach();
        return *ppenum ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP RevokeObjectParam(LPOLESTR pszKey) override {
        if (!pszKey) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        for (auto it = params_.begin(); it != params_.end(); ++it)
            if (it->first == pszKey) {
                params_.erase(it);
                return S_OK;
            }
        // An unknown key is not an error, but S_FALSE tells the caller that nothing was removed.
        return S_FALSE;
    }

  private:
    std::mutex mutex_;
    std::vector<ComPtr<IUnknown>> bound_;
    std::vector<std::pair<std::wstring, ComPtr<IUnknown>>> params_;
    // Until SetBindOptions is called, the context asks for read-write access, with no flags and no
    // deadline. The constant may stand below its use because default member initialisers see the
    // complete class.
    BIND_OPTS options_{sizeof(BIND_OPTS), 0, STGM_READWRITE_FLAG, 0};
    static constexpr DWORD STGM_READWRITE_FLAG = 0x2;
};

}  // namespace

ComPtr<IEnumMoniker> createMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers) {
    return makeListEnumerator<MonikerEnumerator>(std::move(monikers));
}

// An empty result can mean a null moniker, a failed call or an empty name. The task-memory string
// is freed here once its UTF-8 copy exists.
std::string monikerDisplayName(IMoniker* moniker) {
    if (!moniker) return {};
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
    std::string out = wideToUtf8(name);
    CoTaskMemFree(name);
    return out;
}

}  // namespace kivo::com

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc) {
    if (!ppbc) return E_INVALIDARG;
    *ppbc = nullptr;
    // The output is already cleared at this point, so a caller that overlooks the error finds
    // null.
    if (reserved) return E_INVALIDARG;
    *ppbc = new (std::nothrow) kivo::com::BindCtx();
    return *ppbc ? S_OK : E_OUTOFMEMORY;
}

// A null delimiter becomes an empty one, which makes the display name the item alone; a null item
// is refused.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk) {
    if (!ppmk) return E_INVALIDARG;
    *ppmk = nullptr;
    if (!lpszItem) return E_INVALIDARG;
    *ppmk = new (std::nothrow) kivo::com::ItemMoniker(lpszDelim ? lpszDelim : L"", lpszItem);
    return *ppmk ? S_OK : E_OUTOFMEMORY;
}
