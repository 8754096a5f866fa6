// The framework's ActiveX pieces: the control module and class factories, windowed controls with a
// dispatch map, version and extent persistence, property pages and an event source; and the control
// container that makes a dialog template's control entries by CLSID.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "com/classfactory.h"
#include "com/ole.h"
#include "com/server.h"
#include "mfc.h"

namespace kivo::mfc {

class COleControl;

// One member of a control's dispatch interface; invoke checks the argument count, converts the
// arguments to the declared types and calls the member.
struct AFX_DISPMAP_ENTRY {
    const char* name;
    DISPID id;
    WORD kind;  // DISPATCH_METHOD, or DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT
    HRESULT (*invoke)(COleControl* self, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argErr);
};

namespace ole_detail {
template <class T>
struct DispType;
template <>
struct DispType<LONG> {
    static constexpr VARTYPE vt = VT_I4;
    static LONG get(const VARIANT& v) { return v.lVal; }
    static void put(VARIANT* r, LONG x) { r->vt = VT_I4, r->lVal = x; }
};
template <>
struct DispType<ULONG> {
    static constexpr VARTYPE vt = VT_UI4;
    static ULONG get(const VARIANT& v) { return v.ulVal; }
    static void put(VARIANT* r, ULONG x) { r->vt = VT_UI4, r->ulVal = x; }
};
template <>
struct DispType<VARIANT_BOOL> {
    static constexpr VARTYPE vt = VT_BOOL;
    static VARIANT_BOOL get(const VARIANT& v) { return v.boolVal; }
    static void put(VARIANT* r, VARIANT_BOOL x) { r->vt = VT_BOOL, r->boolVal = x; }
};
template <>
struct DispType<LONG*> {
    static constexpr VARTYPE vt = VT_BYREF | VT_I4;
    static LONG* get(const VARIANT& v) { return v.plVal; }
};

// Converts one argument to vt (a by-reference argument must be given as that reference).
HRESULT convertArgument(const VARIANT& in, VARTYPE vt, VARIANT* out);
HRESULT checkArguments(const DISPPARAMS* p, UINT count, bool put);

template <class C, class R, class... A, size_t... I>
HRESULT invokeMethod(R (C::*fn)(A...), COleControl* self, DISPPARAMS* p, VARIANT* result, UINT* argErr,
                     std::index_sequence<I...>) {
    constexpr UINT n = sizeof...(A);
    if (HRESULT hr = checkArguments(p, n, false); FAILED(hr)) return hr;
    VARIANT args[n + 1] = {};
    constexpr VARTYPE types[n + 1] = {DispType<A>::vt..., VT_EMPTY};
    // The last argument comes first in rgvarg.
    for (UINT i = 0; i < n; ++i)
        if (FAILED(convertArgument(p->rgvarg[n - 1 - i], types[i], &args[i]))) {
            if (argErr) *argErr = n - 1 - i;
            return DISP_E_TYPEMISMATCH;
        }
    C* target = static_cast<C*>(self);
    if constexpr (std::is_void_v<R>) {
        (target->*fn)(DispType<A>::get(args[I])...);
    } else {
        R r = (target->*fn)(DispType<A>::get(args[I])...);
        if (result) DispType<R>::put(result, r);
    }
    return S_OK;
}
template <class C, class R, class... A>
HRESULT invoke(R (C::*fn)(A...), COleControl* self, DISPPARAMS* p, VARIANT* result, UINT* argErr) {
    return invokeMethod(fn, self, p, result, argErr, std::index_sequence_for<A...>{});
}
// The setter may answer an HRESULT (a value it refuses).
template <class C, class T, class S>
HRESULT invokeProperty(T (C::*get)(), S (C::*set)(T), COleControl* self, WORD flags, DISPPARAMS* p,
                       VARIANT* result, UINT* argErr) {
    C* target = static_cast<C*>(self);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (HRESULT hr = checkArguments(p, 1, true); FAILED(hr)) return hr;
        VARIANT v{};
        if (FAILED(convertArgument(p->rgvarg[0], DispType<T>::vt, &v))) {
            if (argErr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        if constexpr (std::is_void_v<S>) {
            (target->*set)(DispType<T>::get(v));
            return S_OK;
        } else {
            return (target->*set)(DispType<T>::get(v));
        }
    }
    if (HRESULT hr = checkArguments(p, 0, false); FAILED(hr)) return hr;
    T value = (target->*get)();
    if (result) DispType<T>::put(result, value);
    return S_OK;
}
}  // namespace ole_detail

#define DECLARE_DISPATCH_MAP()                                         \
  protected:                                                           \
    static const ::kivo::mfc::AFX_DISPMAP_ENTRY* GetThisDispatchMap(); \
    const ::kivo::mfc::AFX_DISPMAP_ENTRY* GetDispatchMap() const override;
#define BEGIN_DISPATCH_MAP(theClass, baseClass)                              \
    const ::kivo::mfc::AFX_DISPMAP_ENTRY* theClass::GetDispatchMap() const { \
        return GetThisDispatchMap();                                         \
    }                                                                        \
    const ::kivo::mfc::AFX_DISPMAP_ENTRY* theClass::GetThisDispatchMap() {   \
        typedef theClass ThisClass;                                          \
        static const ::kivo::mfc::AFX_DISPMAP_ENTRY entries[] = {
#define END_DISPATCH_MAP()     \
    { nullptr, 0, 0, nullptr } \
    }                          \
    ;                          \
    return entries;            \
    }
#define DISP_FUNCTION_ID(theClass, name, id, fn)                                            \
    {name, id, DISPATCH_METHOD,                                                             \
     [](::kivo::mfc::COleControl* s, WORD, DISPPARAMS* p, VARIANT* r, UINT* e) -> HRESULT { \
         return ::kivo::mfc::ole_detail::invoke(&theClass::fn, s, p, r, e);                 \
     }},
#define DISP_PROPERTY_EX_ID(theClass, name, id, get, set)                                               \
    {name, id, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT,                                             \
     [](::kivo::mfc::COleControl* s, WORD f, DISPPARAMS* p, VARIANT* r, UINT* e) -> HRESULT {           \
         return ::kivo::mfc::ole_detail::invokeProperty(&theClass::get, &theClass::set, s, f, p, r, e); \
     }},

// What the control persists: its version and whatever its DoPropExchange adds to the extent.
class CPropExchange {
  public:
    explicit CPropExchange(bool loading) : loading_(loading) {}
    BOOL IsLoading() const { return loading_; }
    DWORD GetVersion() const { return version_; }
    DWORD version_ = 0;
    SIZEL extent_{};

  private:
    bool loading_;
};

// A class of the module: CLSID, ProgID, type name, how an instance is made; a control also its
// registry facts. Factories are static objects; they register with the framework as they are made.
class COleObjectFactory {
  public:
    struct ControlFacts {
        UINT toolboxBitmap;
        DWORD miscStatus;
        GUID libId;
        WORD versionMajor, versionMinor;
        bool insertable;
    };
    COleObjectFactory(REFCLSID clsid, const char* progId, const char* typeName, kivo::com::Creator create,
                      const ControlFacts* control = nullptr);
    ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;
    kivo::com::ClassEntry entry() const;
    const CLSID& clsid() const { return clsid_; }
    const ControlFacts* control() const { return control_ ? &facts_ : nullptr; }
    static const COleObjectFactory* find(REFCLSID clsid);
    // Writes a control's Control, Insertable, MiscStatus, ToolboxBitmap32, TypeLib and Version keys
    // (the class keys are the server's); for the module's classes from ServerInfo.
    static const kivo::com::RegistrationHook& controlRegistrationHook();

  private:
    CLSID clsid_;
    const char* progId_;
    const char* typeName_;
    kivo::com::Creator create_;
    bool control_;
    ControlFacts facts_{};
};

// In the class: the factory that makes it (defined in the module's entry file, before its class table).
#define DECLARE_OLECREATE_EX(cls) \
  public:                         \
    static ::kivo::mfc::COleObjectFactory factory;

// The module object of a control DLL: the module's DllMain runs InitInstance at load (it registers the
// module's resources) and ExitInstance at unload. Unlike a program's application object it does not
// become AfxGetApp().
class COleControlModule : public CCmdTarget {
  public:
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
};

namespace ole_detail {
class ControlObject;
}

// A windowed ActiveX control. Its COM face (IOleObject, IOleInPlaceObject, IOleControl,
// IPersistStreamInit, IProvideClassInfo, ISpecifyPropertyPages, IConnectionPointContainer, IDispatch)
// is an inner object that owns the control; the container's in-place activation creates the window as
// a child of the site's window, a subclass of the class PreCreateWindow names.
class COleControl : public CWnd {
    DECLARE_DYNAMIC(COleControl)
  public:
    COleControl();
    ~COleControl() override;

    // Makes an instance for a factory, counted as one of the module's objects.
    template <class T>
    static HRESULT creator(IUnknown* outer, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* control = new (std::nothrow) T();
        if (!control) return E_OUTOFMEMORY;
        return control->createObject(&kivo::com::thisModule().objects, T::factory.clsid(),
                                     reinterpret_cast<const void*>(&COleControl::creator<T>), riid, ppv);
    }

    void InitializeIIDs(const IID* dispatch, const IID* events);
    virtual void DoPropExchange(CPropExchange* px);
    // Loading: reads the stored version (the default when none); saving: writes this one.
    BOOL ExchangeVersion(CPropExchange* px, DWORD expected, BOOL convert = TRUE);
    void SetModifiedFlag(BOOL modified = TRUE) { modified_ = modified != FALSE; }
    BOOL IsModified() const { return modified_; }
    void GetControlSize(int* cx, int* cy) const;
    BOOL SetControlSize(int cx, int cy);
    // The extent in HIMETRIC units.
    SIZEL extent() const { return extent_; }
    DWORD version() const { return version_; }
    // The control's window: class and styles (default: its own window class).
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // Whether the window subclasses a system class whose procedure paints it.
    virtual BOOL IsSubclassedControl() { return FALSE; }
    // The CLSIDs of the control's property pages.
    virtual std::vector<CLSID> GetPropPageIDs() { return {}; }
    // The Properties verb: the pages in a modal frame owned by the container's window.
    virtual BOOL OnProperties(LPMSG msg, HWND parent, LPCRECT rect);
    // The Edit verb: the control's window activated in place.
    virtual BOOL OnEdit(LPMSG msg, HWND parent, LPCRECT rect);
    // Reflected WM_COMMAND of a subclassed control: ignored.
    LRESULT OnOcmCommand(WPARAM, LPARAM) { return 0; }
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnDestroy();
    IOleClientSite* GetClientSite() const { return site_; }
    const AFX_DISPMAP_ENTRY* findDispatch(DISPID id) const;

  protected:
    virtual const AFX_DISPMAP_ENTRY* GetDispatchMap() const;
    DECLARE_MESSAGE_MAP()

  private:
    friend class ole_detail::ControlObject;
    HRESULT createObject(std::atomic<long>* moduleObjects, const CLSID& clsid, const void* inModule,
                         REFIID riid, void** ppv);
    bool createWindow(HWND parent, const RECT& rect);
    ole_detail::ControlObject* object_ = nullptr;
    IOleClientSite* site_ = nullptr;
    IID dispatchIid_{}, eventsIid_{};
    DWORD version_ = 0;
    SIZEL extent_{};
    bool modified_ = false;
};

#define OCM_COMMAND (::kivo::mfc::WM_REFLECT_BASE + WM_COMMAND)

// A control's property page: a dialog page with a caption from the module and a COM face that the
// module's class factory makes.
class COlePropertyPage : public CPropertyPage {
    DECLARE_DYNAMIC(COlePropertyPage)
  public:
    COlePropertyPage(UINT idTemplate, UINT idCaption) : CPropertyPage(idTemplate, idCaption) {}
    // The page's part of data exchange after the controls' (nothing to post-process here).
    void DDP_PostProcessing(CDataExchange*) {}
    template <class T>
    static HRESULT creator(IUnknown* outer, REFIID riid, void** ppv);
};

namespace ole_detail {
// A page object as its class factory hands it out; the page itself is made when it is shown.
class PageObject final : public IUnknown {
  public:
    PageObject(COlePropertyPage* page, std::atomic<long>* moduleObjects)
        : page_(page), moduleObjects_(moduleObjects) {
        ++*moduleObjects_;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;
    COlePropertyPage* page() const { return page_; }

  private:
    ~PageObject();
    COlePropertyPage* page_;
    std::atomic<long>* moduleObjects_;
    std::atomic<ULONG> refs_{1};
};
}  // namespace ole_detail

template <class T>
HRESULT COlePropertyPage::creator(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new ole_detail::PageObject(new T(), &kivo::com::thisModule().objects);
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

namespace ole_detail {
// A template's control entry made in a dialog window (null when containment is off or it fails).
std::shared_ptr<void> createTemplateControl(HWND dialog, const DialogItem& item, const RECT& rect);
}  // namespace ole_detail

// Dialog templates may then hold controls by CLSID (DialogItem::clsid); without it such entries are
// left out of the dialogs made.
void AfxEnableControlContainer();
// Persisted state of a template's control entry: the control's version and its HIMETRIC extent.
std::vector<BYTE> controlInitData(DWORD version, LONG cx, LONG cy);

}  // namespace kivo::mfc
