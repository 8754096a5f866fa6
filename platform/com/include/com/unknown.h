// IUnknown and IClassFactory, the method-declaration macros, and the interface-to-IID trait.
#pragma once

#include <type_traits>

#include "com/guid.h"
#include "com/hresult.h"
#include "win/types.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif
#define STDAPICALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#define PURE = 0

namespace kivo::com {

template <class T>
class ComPtrRef;

// What KIVO_INTERFACE_IID records about an interface: its IID and the interface it extends.
template <class I, class Base>
struct InterfaceId {
    GUID iid;
    using Interface = I;
    using BaseInterface = Base;
};

namespace detail {
// The declaration is found through the interface's own namespace (argument-dependent lookup).
template <class T>
struct InterfaceInfo {
    static constexpr auto info = kivoInterfaceId(static_cast<T*>(nullptr));
    static_assert(std::is_same_v<typename decltype(info)::Interface, T>,
                  "interface has no KIVO_INTERFACE_IID of its own");
    static constexpr GUID iid = info.iid;
    using Base = typename decltype(info)::BaseInterface;
};
}  // namespace detail

// The IID of an interface type, as __uuidof gives it.
template <class T>
constexpr const IID& uuidOf() {
    return detail::InterfaceInfo<std::remove_cv_t<T>>::iid;
}

// True when riid names T or one of the interfaces T extends (IUnknown included).
template <class T>
constexpr bool interfaceMatches(REFIID riid) {
    if (guidEquals(riid, uuidOf<T>())) return true;
    using Base = typename detail::InterfaceInfo<T>::Base;
    if constexpr (std::is_void_v<Base>)
        return false;
    else
        return interfaceMatches<Base>(riid);
}

}  // namespace kivo::com

// Next to each interface, at the scope of its namespace: KIVO_INTERFACE_IID(IFoo, "{…}") or
// KIVO_INTERFACE_IID(IFoo, IID_IFoo); KIVO_INTERFACE_IID_BASE when IFoo extends another interface.
#define KIVO_INTERFACE_IID_BASE(I, B, guid)                                \
    constexpr ::kivo::com::InterfaceId<I, B> kivoInterfaceId(I*) {         \
        static_assert(std::is_base_of_v<B, I>, #I " does not extend " #B); \
        return {::kivo::com::guidFromText(guid)};                          \
    }
#define KIVO_INTERFACE_IID(I, guid) KIVO_INTERFACE_IID_BASE(I, IUnknown, guid)

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

    // QueryInterface by type: p->QueryInterface(&pFoo).
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(::kivo::com::uuidOf<Q>(), reinterpret_cast<void**>(pp));
    }
    // The same into a ComPtr: p->QueryInterface(&comPtr).
    template <class Q>
    HRESULT QueryInterface(::kivo::com::ComPtrRef<Q> ref) {
        return QueryInterface(::kivo::com::uuidOf<Q>(), static_cast<void**>(ref));
    }
};
typedef IUnknown* LPUNKNOWN;
constexpr ::kivo::com::InterfaceId<IUnknown, void> kivoInterfaceId(IUnknown*) {
    return {IID_IUnknown};
}

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    STDMETHOD(LockServer)(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
KIVO_INTERFACE_IID(IClassFactory, IID_IClassFactory)

namespace kivo::com::detail {
template <class T>
void** ppvArgs(T** pp) {
    static_assert(std::is_base_of_v<IUnknown, T>, "IID_PPV_ARGS needs an interface pointer's address");
    return reinterpret_cast<void**>(pp);
}
}  // namespace kivo::com::detail

namespace kivo::com::detail {
// The interface an out-pointer argument stands for: T** or a ComPtr's address (see comptr.h).
template <class P>
struct OutPointerInterface {
    using type = std::remove_pointer_t<std::remove_pointer_t<P>>;
};
}  // namespace kivo::com::detail

// The IID and the out-pointer of an interface pointer's address, for riid/ppv parameter pairs.
#define IID_PPV_ARGS(pp)                                                                          \
    ::kivo::com::uuidOf<typename ::kivo::com::detail::OutPointerInterface<decltype(pp)>::type>(), \
        ::kivo::com::detail::ppvArgs(pp)
