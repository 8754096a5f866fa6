// ComPtr<T>: the owning holder of one interface reference.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "com/unknown.h"

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

namespace kivo::com {

template <class T>
class ComPtr;

// What &comPtr gives: converts to T** and void** (releasing the held reference first, for out
// parameters) and to ComPtr<T>* (for As and other helpers).
template <class T>
class ComPtrRef {
  public:
    explicit ComPtrRef(ComPtr<T>* p) noexcept : p_(p) {}
    operator T**() const noexcept;
    operator void**() const noexcept;
    operator ComPtr<T>*() const noexcept { return p_; }
    T** releaseAndGetAddressOf() const noexcept;

  private:
    ComPtr<T>* p_;
};

template <class T>
class ComPtr {
  public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a reference of its own (AddRef); use attach() to adopt one.
    ComPtr(T* p) noexcept : p_(p) { addRef(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : p_(other.get()) {
        addRef();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : p_(other.detach()) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Adopts a reference the caller already owns, releasing the held one.
    void attach(T* p) noexcept {
        if (p_ != p) release();
        p_ = p;
    }
    // Hands the reference to the caller without releasing it.
    [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { release(); }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // For out parameters: releases the held reference first.
    T** releaseAndGetAddressOf() noexcept {
        release();
        return &p_;
    }
    ComPtrRef<T> operator&() noexcept { return ComPtrRef<T>(this); }
    // The slot itself, without releasing (for in/out use).
    T** getAddressOf() noexcept { return &p_; }
    T* const* getAddressOf() const noexcept { return &p_; }

    // Gives the caller its own reference (AddRef'd copy).
    HRESULT copyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }
    template <class U>
    HRESULT copyTo(REFIID riid, U** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p_) return E_POINTER;
        return p_->QueryInterface(riid, reinterpret_cast<void**>(out));
    }

    // Creates an object of class clsid for T (CoCreateInstance, all contexts by default: 0x17).
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = 0x17) noexcept {
        return ::CoCreateInstance(clsid, outer, context, uuidOf<T>(),
                                  reinterpret_cast<void**>(releaseAndGetAddressOf()));
    }

    // QueryInterface by type.
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        out->reset();
        if (!p_) return E_POINTER;
        return p_->QueryInterface(uuidOf<U>(), reinterpret_cast<void**>(out->getAddressOf()));
    }
    template <class U>
    HRESULT As(ComPtrRef<U> out) const noexcept {
        return As(static_cast<ComPtr<U>*>(out));
    }
    template <class U>
    ComPtr<U> As() const noexcept {
        ComPtr<U> out;
        As(&out);
        return out;
    }
    HRESULT asIid(REFIID riid, ComPtr<IUnknown>* out) const noexcept {
        if (!out) return E_POINTER;
        out->reset();
        if (!p_) return E_POINTER;
        return p_->QueryInterface(riid, reinterpret_cast<void**>(out->getAddressOf()));
    }

  private:
    void addRef() const noexcept {
        if (p_) p_->AddRef();
    }
    void release() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    T* p_ = nullptr;
};

template <class T>
ComPtrRef<T>::operator T**() const noexcept {
    return p_->releaseAndGetAddressOf();
}
template <class T>
ComPtrRef<T>::operator void**() const noexcept {
    return reinterpret_cast<void**>(p_->releaseAndGetAddressOf());
}
template <class T>
T** ComPtrRef<T>::releaseAndGetAddressOf() const noexcept {
    return p_->releaseAndGetAddressOf();
}

namespace detail {
template <class T>
struct OutPointerInterface<ComPtrRef<T>> {
    using type = T;
};
template <class T>
void** ppvArgs(ComPtrRef<T> ref) {
    return ref;
}
}  // namespace detail

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.get() == nullptr;
}
template <class T, class U>
bool operator==(const ComPtr<T>& a, U* b) noexcept {
    return a.get() == b;
}

// Two interface pointers name one object when their IUnknowns are the same pointer.
inline bool isSameObject(IUnknown* a, IUnknown* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    ComPtr<IUnknown> ua, ub;
    if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ua.getAddressOf())))) return false;
    if (FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ub.getAddressOf())))) return false;
    return ua.get() == ub.get();
}

}  // namespace kivo::com
