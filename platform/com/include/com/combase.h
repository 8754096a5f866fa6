// Base classes for our own COM objects: reference counting, QueryInterface over the listed interfaces,
// aggregation, and the per-module object and lock counts behind DllCanUnloadNow.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "com/comptr.h"
#include "com/unknown.h"

namespace kivo::com {

// Live objects and server locks of the module this header is compiled into. Hidden, so that each
// module (and each program) keeps its own counts, as each DLL does.
struct ModuleState {
    std::atomic<long> objects{0};
    std::atomic<long> locks{0};
};
__attribute__((visibility("hidden"))) inline ModuleState& thisModule() {
    static ModuleState state;
    return state;
}
__attribute__((visibility("hidden"))) inline bool thisModuleCanUnload() {
    return thisModule().objects.load() == 0 && thisModule().locks.load() == 0;
}

namespace detail {
template <class First, class...>
struct FirstOf {
    using type = First;
};
}  // namespace detail

// A reference-counted object exposing Interfaces... (and the interfaces they extend). It starts with
// one reference, owned by its creator (see makeObject).
template <class... Interfaces>
class UnknownImpl : public Interfaces... {
  public:
    UnknownImpl() noexcept { ++thisModule().objects; }
    UnknownImpl(const UnknownImpl&) = delete;
    UnknownImpl& operator=(const UnknownImpl&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (void* p = findInterface(riid)) {
            *ppv = p;
            AddRef();
            return S_OK;
        }
        return queryOtherInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // The object's identity (the pointer QueryInterface(IID_IUnknown) gives).
    IUnknown* identity() noexcept {
        using First = typename detail::FirstOf<Interfaces...>::type;
        return static_cast<IUnknown*>(static_cast<First*>(this));
    }

  protected:
    virtual ~UnknownImpl() { --thisModule().objects; }
    // Interfaces beyond the list (tear-offs, interfaces without a count). Sets *ppv and adds the
    // reference it documents, or returns E_NOINTERFACE.
    virtual HRESULT queryOtherInterface(REFIID, void**) { return E_NOINTERFACE; }
    ULONG refCount() const noexcept { return refs_.load(); }

  private:
    void* findInterface(REFIID riid) noexcept {
        if (riid == IID_IUnknown) return identity();
        void* found = nullptr;
        ((found == nullptr && interfaceMatches<Interfaces>(riid) ? (found = static_cast<Interfaces*>(this))
                                                                 : nullptr),
         ...);
        return found;
    }

    std::atomic<ULONG> refs_{1};
};

// Creates an UnknownImpl-derived object and adopts its first reference.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
    ComPtr<T> p;
    p.attach(new (std::nothrow) T(std::forward<Args>(args)...));
    return p;
}

// A creator for class tables: builds T(args...), refuses aggregation, answers E_OUTOFMEMORY and the
// QueryInterface result. Without arguments, &createObject<T> is a class table's creator as it stands.
template <class T, class... Args>
HRESULT createObject(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!obj) return E_OUTOFMEMORY;
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}

// The inner, non-delegating unknown of an object that can be aggregated (same three slots as IUnknown).
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// An object that can be aggregated: its interfaces delegate IUnknown to the outer object (or to its
// own inner unknown when it stands alone); nonDelegatingUnknown() is what the outer object keeps.
template <class... Interfaces>
class AggregatableUnknownImpl : public Interfaces... {
  public:
    explicit AggregatableUnknownImpl(IUnknown* outer) noexcept
        : inner_(this), outer_(outer ? outer : static_cast<IUnknown*>(&inner_)) {
        ++thisModule().objects;
    }
    AggregatableUnknownImpl(const AggregatableUnknownImpl&) = delete;
    AggregatableUnknownImpl& operator=(const AggregatableUnknownImpl&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return outer_->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    IUnknown* nonDelegatingUnknown() noexcept { return &inner_; }
    IUnknown* outerUnknown() const noexcept { return outer_; }
    bool isAggregated() const noexcept { return outer_ != &inner_; }

  protected:
    virtual ~AggregatableUnknownImpl() { --thisModule().objects; }
    virtual HRESULT queryOtherInterface(REFIID, void**) { return E_NOINTERFACE; }

  private:
    struct Inner final : IUnknown {
        explicit Inner(AggregatableUnknownImpl* owner) : owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return owner->innerQuery(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override {
            ULONG n = --refs;
            if (n == 0) delete owner;
            return n;
        }
        AggregatableUnknownImpl* owner;
        std::atomic<ULONG> refs{1};
    };

    HRESULT innerQuery(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(&inner_);
            inner_.AddRef();
            return S_OK;
        }
        void* found = nullptr;
        ((found == nullptr && interfaceMatches<Interfaces>(riid) ? (found = static_cast<Interfaces*>(this))
                                                                 : nullptr),
         ...);
        if (found) {
            *ppv = found;
            outer_->AddRef();  // an interface handed out counts on the outer object
            return S_OK;
        }
        return queryOtherInterface(riid, ppv);
    }

    Inner inner_;
    IUnknown* outer_;
};

// A creator for objects constructed as T(IUnknown* outer); the outer object must ask for IUnknown
// (E_NOINTERFACE otherwise, as the media filters' class factories answer).
template <class T>
HRESULT createAggregatable(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    T* obj = new (std::nothrow) T(outer);
    if (!obj) return E_OUTOFMEMORY;
    IUnknown* inner = obj->nonDelegatingUnknown();
    HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
}

}  // namespace kivo::com
