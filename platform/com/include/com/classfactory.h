// ClassFactory and the class table of a module: CLSID, name, creator and registration facts.
#pragma once

#include <functional>
#include <span>
#include <utility>

#include "com/combase.h"

namespace kivo::com {

// Creates one object: (outer unknown or null, requested IID, out pointer).
using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
using CreatorFunction = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

// One class a module provides; a module keeps one constant array of these.
struct ClassEntry {
    CLSID clsid;
    const char* name;  // default value of HKEY_CLASSES_ROOT\CLSID\{…}
    Creator create;
    const char* threadingModel = "Both";  // "Apartment", "Free", "Both", "Neutral" or null for none
    const char* progId = nullptr;         // optional ProgID registered for the class
    bool aggregatable = false;            // whether CreateInstance accepts an outer unknown
};

class ClassFactory final : public UnknownImpl<IClassFactory> {
  public:
    ClassFactory(CreatorFunction create, bool aggregatable)
        : create_(std::move(create)), aggregatable_(aggregatable) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && !aggregatable_) return CLASS_E_NOAGGREGATION;
        // An aggregate must ask for IUnknown, as the media filters' factories require.
        if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
        if (!create_) return E_UNEXPECTED;
        return create_(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        std::atomic<long>& locks = thisModule().locks;
        if (lock) {
            ++locks;
        } else {
            long n = locks.load();
            while (n > 0 && !locks.compare_exchange_weak(n, n - 1)) {
            }
        }
        return S_OK;
    }

  private:
    CreatorFunction create_;
    bool aggregatable_;
};

// The class object of one table entry, asked for riid (normally IID_IClassFactory).
inline HRESULT getClassFactory(const ClassEntry& entry, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<ClassFactory> factory = makeObject<ClassFactory>(entry.create, entry.aggregatable);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, ppv);
}

inline const ClassEntry* findClass(std::span<const ClassEntry> table, REFCLSID clsid) {
    for (const ClassEntry& e : table)
        if (e.clsid == clsid) return &e;
    return nullptr;
}

}  // namespace kivo::com
