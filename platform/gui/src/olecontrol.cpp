// ActiveX controls: the COM face of COleControl, dispatch by the control's map, persistence of version
// and extent, the verbs, property pages, and the module's class factories with their registry facts.
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "com/runtime.h"
#include "mfc.h"
#include "win/registry.h"

namespace kivo::mfc {

// Gives a window-based control its COM face. createObject wraps a COleControl in a ControlObject,
// which owns it, counts references and turns interface calls into calls on the control. A
// container loads or initialises the state, then sends a verb, and OnEdit creates the window in
// the parent. Invoke finds members in the control's dispatch map. The factories enter themselves
// in one list, through which type name, status bits, property pages and registry values are found
// by CLSID.
IMPLEMENT_DYNAMIC(COleControl, CWnd)
IMPLEMENT_DYNAMIC(COlePropertyPage, CPropertyPage)

BEGIN_MESSAGE_MAP(COleControl, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_MESSAGE(OCM_COMMAND, OnOcmCommand)
END_MESSAGE_MAP()

namespace ole_detail {

// A by-reference argument must already have the exact type: converting it would make a copy, and
// what the method writes would not reach the caller. By-value arguments are converted, so a long
// passed where a string is wanted becomes a new string that the holder of out has to clear.
HRESULT convertArgument(const VARIANT& in, VARTYPE vt, VARIANT* out) {
    if (vt & VT_BYREF) {
        if (in.vt != vt || !in.byref) return DISP_E_TYPEMISMATCH;
        *out = in;
        return S_OK;
    }
    // VariantChangeType clears its destination first, so an uninitialised one could make it free a
    // garbage pointer.
    VariantInit(out);
    return SUCCEEDED(VariantChangeType(out, &in, 0, vt)) ? S_OK : DISP_E_TYPEMISMATCH;
}

// A property put may name one argument, the new value, as DISPID_PROPERTYPUT; methods and gets may
// name none. With count 1, a put with one argument under that name passes, while a get with the
// same name gives DISP_E_NONAMEDARGS. Null params count as no arguments.
HRESULT checkArguments(const DISPPARAMS* p, UINT count, bool put) {
    const UINT args = p ? p->cArgs : 0, named = p ? p->cNamedArgs : 0;
    if (put) {
        if (named > 1 || (named == 1 && p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
            return DISP_E_NONAMEDARGS;
    } else if (named != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (args != count) return DISP_E_BADPARAMCOUNT;
    if (args && !p->rgvarg) return E_INVALIDARG;
    return S_OK;
}

// The events source: sinks may connect; the control fires nothing.
class EventPoint final : public IConnectionPoint {
  public:
    // The owner is kept without AddRef. This point is a member of it, so a counted pointer would
    // be a reference to itself and the control would never be freed.
    EventPoint(IConnectionPointContainer* owner, const IID& iid) : owner_(owner), iid_(iid) {}
    // Sinks that never called Unadvise still hold the reference taken in Advise.
    ~EventPoint() {
        for (auto& s : sinks_) s.second->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IUnknown here is the point's own and not the control's: the two share a lifetime but are
        // separate COM objects.
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the control's object.
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = iid_;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (!out) return E_POINTER;
        *out = owner_;
        owner_->AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        // A sink for a dispatch interface may answer only to IDispatch, so that is the second try.
        // The reference QueryInterface returns is kept in sinks_ until Unadvise or the destructor
        // releases it.
        IUnknown* typed = nullptr;
        if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&typed))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&typed))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++lastCookie_;
        // The counter is raised before use, so the first cookie is 1, and Unadvise does not turn
        // it back.
        sinks_.emplace_back(*cookie, typed);
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->first == cookie) {
                it->second->Release();
                sinks_.erase(it);
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  private:
    IConnectionPointContainer* owner_;
    IID iid_;
    std::vector<std::pair<DWORD, IUnknown*>> sinks_;
    DWORD lastCookie_ = 0;
};

// Three 4-byte DWORDs. Load, Save, GetSizeMax and the blocks made by controlInitData depend on
// this layout, so a change here breaks state already stored.
constexpr ULONG kStreamSize = 12;  // version, extent cx, extent cy

// The COM identity of one control. It owns the COleControl and starts with one reference, which
// createObject gives up once the caller has its own.
class ControlObject final : public IOleObject,
                            public IOleInPlaceObject,
                            public IOleControl,
                            public IPersistStreamInit,
                            public IProvideClassInfo,
                            public ISpecifyPropertyPages,
                            public IConnectionPointContainer,
                            public IDispatch {
  public:
    ControlObject(COleControl* control, std::atomic<long>* moduleObjects, const CLSID& clsid,
                  std::string modulePath)
        : control_(control),
          moduleObjects_(moduleObjects),
          clsid_(clsid),
          modulePath_(std::move(modulePath)),
          events_(this, control->eventsIid_) {
        // Counts this object among the module's live ones; the last Release takes it off again.
        ++*moduleObjects_;
    }

    // IUnknown goes through IOleObject each time, so that the object has one identity despite its
    // eight bases. The control's own dispatch interface is answered with plain IDispatch.
    // GUID_NULL means the control has none, and the check keeps a request for GUID_NULL from
    // matching it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *ppv = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
            *ppv = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IOleControl)
            *ppv = static_cast<IOleControl*>(this);
        else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
            *ppv = static_cast<IPersistStreamInit*>(this);
        else if (riid == IID_IProvideClassInfo)
            *ppv = static_cast<IProvideClassInfo*>(this);
        else if (riid == IID_ISpecifyPropertyPages)
            *ppv = static_cast<ISpecifyPropertyPages*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IDispatch ||
                 (control_->dispatchIid_ != GUID_NULL && riid == control_->dispatchIid_))
            *ppv = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --refs_;
        if (n == 0) {
            // The window goes before the object that handles its messages.
            if (control_->m_hWnd) control_->DestroyWindow();
            // The site pointer is stored in the control, so it has to be released before the
            // control is deleted.
            setSite(nullptr);
            delete control_;
            // Copied to a local because the member is gone after delete this. The count drops
            // last, so the module is not counted as idle while destructors still run.
            std::atomic<long>* objects = moduleObjects_;
            delete this;
            --*objects;
        }
        return n;
    }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override {
        setSite(site);
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** out) override {
        if (!out) return E_POINTER;
        *out = control_->site_;
        if (*out) (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Only the window goes; the object and its state stay, and a later verb can activate it again.
    // The save option is ignored.
    STDMETHODIMP Close(DWORD) override { return InPlaceDeactivate(); }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override {
        // A site passed with the verb replaces the stored one, so that OnEdit asks the container
        // which is activating the control now.
        if (site && site != control_->site_) setSite(site);
        switch (verb) {
            case OLEIVERB_PRIMARY:
            case OLEIVERB_SHOW:
            case OLEIVERB_OPEN:
            case OLEIVERB_UIACTIVATE:
            case OLEIVERB_INPLACEACTIVATE:
                return control_->OnEdit(msg, parent, rect) ? S_OK : E_FAIL;
            case OLEIVERB_PROPERTIES:
                return control_->OnProperties(msg, parent, rect) ? S_OK : E_FAIL;
            case OLEIVERB_HIDE:
                if (control_->m_hWnd) control_->ShowWindow(SW_HIDE);
                return S_OK;
            default:
                // Positive numbers are verbs a control defines itself. OLEOBJ_S_INVALIDVERB is a
                // success code, so SUCCEEDED holds for an unknown verb 7, while an unknown
                // negative verb fails.
                return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
        }
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* out) override { return GetClassID(out); }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* out) override {
        if (!out) return E_POINTER;
        const COleObjectFactory* f = COleObjectFactory::find(clsid_);
        // An unregistered class gives an empty name. The buffer comes from CoTaskMemAlloc, so the
        // caller frees it with CoTaskMemFree. Its size has one more unit for the terminator: a
        // five-letter name takes six. The copy relies on wchar_t and OLECHAR being equally wide.
        const std::wstring name = kivo::com::utf8ToWide(f ? f->entry().name : "");
        *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy(*out, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return E_NOTIMPL;
        if (!size) return E_POINTER;
        // In HIMETRIC. It becomes the window's size if the control is later activated without a
        // rectangle.
        control_->extent_ = *size;
        return S_OK;
    }
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return E_NOTIMPL;
        if (!size) return E_POINTER;
        *size = control_->extent_;
        return S_OK;
    }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        // The bits come from the factory's facts. Containers read them before setting the site, so
        // this has to work on an object that has neither site nor state yet.
        const COleObjectFactory* f = COleObjectFactory::find(clsid_);
        *status = f && f->control() ? f->control()->miscStatus : 0;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = control_->m_hWnd;
        return *out ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override {
        // Without a window there is nothing to undo, and the site is not told again. This lets
        // Close be called more than once.
        if (!control_->m_hWnd) return S_OK;
        control_->DestroyWindow();
        // The site hears of it only after the window is gone. The helper releases the in-place
        // interface at the end of the scope.
        ComPtrSite ips(control_->site_);
        if (ips.site) ips.site->OnInPlaceDeactivate();
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    // The clip rectangle is ignored. Without a window the position is dropped as well, since
    // activation brings its own.
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
        if (!pos) return E_POINTER;
        if (control_->m_hWnd) control_->MoveWindow(*pos);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override {
        if (!info) return E_POINTER;
        *info = CONTROLINFO{sizeof(CONTROLINFO), nullptr, 0, 0};
        return S_OK;
    }
    STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* out) override {
        if (!out) return E_POINTER;
        *out = clsid_;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return control_->modified_ ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        DWORD block[3] = {};
        ULONG read = 0;
        // A stream that ends early can still return a success code, so the count is checked too.
        // The control is untouched until the whole block has been read.
        if (FAILED(stream->Read(block, kStreamSize, &read)) || read != kStreamSize) return E_FAIL;
        CPropExchange px(true);
        px.version_ = block[0];
        px.extent_ = SIZEL{static_cast<LONG>(block[1]), static_cast<LONG>(block[2])};
        // The control takes from px what it accepts. A block of 1, 2646, 1323 offers version 1 and
        // an extent of 100 x 50 pixels.
        control_->DoPropExchange(&px);
        // The state now matches what is stored, so IsDirty answers S_FALSE.
        control_->modified_ = false;
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override {
        if (!stream) return E_POINTER;
        CPropExchange px(false);
        // Here the exchange runs the other way: the control fills px, and the block is built from
        // it afterwards.
        control_->DoPropExchange(&px);
        const DWORD block[3] = {px.version_, static_cast<DWORD>(px.extent_.cx),
                                static_cast<DWORD>(px.extent_.cy)};
        ULONG written = 0;
        if (FAILED(stream->Write(block, kStreamSize, &written)) || written != kStreamSize)
            return STG_E_WRITEFAULT;
        // Cleared only after a full write and only on request: a container saving a copy leaves
        // the control dirty.
        if (clearDirty) control_->modified_ = false;
        return S_OK;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = kStreamSize;
        return S_OK;
    }
    // Runs a loading exchange without a stream. The control's present extent is put in first, so
    // the exchange gives it back its own size.
    STDMETHODIMP InitNew() override {
        CPropExchange px(true);
        px.extent_ = control_->extent_;
        control_->DoPropExchange(&px);
        return S_OK;
    }

    // IProvideClassInfo
    STDMETHODIMP GetClassInfo(ITypeInfo** out) override { return typeInfo(clsid_, out); }

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        // An empty list is a success with a null array. Otherwise the caller owns the array and
        // frees it with CoTaskMemFree.
        const std::vector<CLSID> ids = control_->GetPropPageIDs();
        pages->cElems = static_cast<ULONG>(ids.size());
        pages->pElems = nullptr;
        if (ids.empty()) return S_OK;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        std::memcpy(pages->pElems, ids.data(), ids.size() * sizeof(GUID));
        return S_OK;
    }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only the one events interface has a point, and GUID_NULL means there is none. The point
        // counts on the control, so the AddRef below is the caller's reference to it.
        if (control_->eventsIid_ == GUID_NULL || riid != control_->eventsIid_) return CONNECT_E_NOCONNECTION;
        *out = &events_;
        AddRef();
        return S_OK;
    }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return typeInfo(control_->dispatchIid_, out);
    }
    // Names match without regard to case. Only names[0] can be a member; the others would be
    // parameter names, which the map does not hold. Asking for two names therefore fills ids[0] if
    // the member exists, leaves ids[1] as DISPID_UNKNOWN and returns DISP_E_UNKNOWNNAME.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const std::string name = kivo::com::wideToUtf8(names[0]);
        for (const AFX_DISPMAP_ENTRY* e = control_->GetDispatchMap(); e && e->name; ++e)
            if (strcasecmp(e->name, name.c_str()) == 0) {
                ids[0] = e->id;
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argErr) override {
        const AFX_DISPMAP_ENTRY* e = control_->findDispatch(id);
        if (!e) return DISP_E_MEMBERNOTFOUND;
        // The call must fit the kind of the entry: a method needs the method flag, a property
        // needs get or put.
        if (e->kind == DISPATCH_METHOD ? !(flags & DISPATCH_METHOD)
                                       : !(flags & (DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT)))
            return DISP_E_MEMBERNOTFOUND;
        // Gives the caller a valid empty VARIANT even when the member sets no result.
        if (result) VariantInit(result);
        // Some clients send the method and property-get flags together, as Basic does for a call
        // whose result is used. For a method entry they are narrowed to the method flag; a
        // property entry sees them unchanged.
        return e->invoke(control_, e->kind == DISPATCH_METHOD ? DISPATCH_METHOD : flags, params, result,
                         argErr);
    }

  private:
    // The in-place site of the client site, if it has one.
    struct ComPtrSite {
        // A client site without in-place support, or no site at all, leaves the pointer null;
        // users have to check it.
        explicit ComPtrSite(IOleClientSite* client) {
            if (client) client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site));
        }
        ~ComPtrSite() {
            if (site) site->Release();
        }
        IOleInPlaceSite* site = nullptr;
    };
    void setSite(IOleClientSite* site) {
        // AddRef comes before Release: if the same site is set again and ours is its last
        // reference, the other order would destroy it.
        if (site) site->AddRef();
        if (control_->site_) control_->site_->Release();
        control_->site_ = site;
    }
    // Loads the type library from the module's own file and picks the entry for the GUID: the
    // class for GetClassInfo, the dispatch interface for GetTypeInfo. The library can be released
    // here because the type info keeps its own hold on it.
    HRESULT typeInfo(const GUID& guid, ITypeInfo** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ITypeLib* lib = nullptr;
        const std::wstring path = kivo::com::utf8ToWide(modulePath_);
        HRESULT hr = LoadTypeLib(path.c_str(), &lib);
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(guid, out);
        lib->Release();
        return hr;
    }

    // OnProperties reads clsid_ to find its own factory.
    friend class kivo::mfc::COleControl;
    COleControl* control_;
    std::atomic<long>* moduleObjects_;
    CLSID clsid_;
    std::string modulePath_;
    EventPoint events_;
    std::atomic<ULONG> refs_{1};
};

// IUnknown is the only interface, and the pointer returned is the object itself. OnProperties
// depends on this when it casts the pointer back to PageObject.
STDMETHODIMP PageObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) PageObject::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}
// The page is owned here, so a property sheet that shows it must be gone before the last Release.
PageObject::~PageObject() {
    delete page_;
    --*moduleObjects_;
}

}  // namespace ole_detail

// ---- COleControl ----
COleControl::COleControl() {
    // A control starts at 100 x 50 pixels, in HIMETRIC.
    extent_ = SIZEL{2646, 1323};
}
COleControl::~COleControl() = default;

// Takes over the control, which must come from new: from here on it is deleted by its
// ControlObject, or right here if that cannot be allocated.
HRESULT COleControl::createObject(std::atomic<long>* moduleObjects, const CLSID& clsid, const void* inModule,
                                  REFIID riid, void** ppv) {
    object_ = new (std::nothrow)
        ole_detail::ControlObject(this, moduleObjects, clsid, kivo::com::modulePathOf(inModule));
    if (!object_) {
        delete this;
        return E_OUTOFMEMORY;
    }
    HRESULT hr = object_->QueryInterface(riid, ppv);
    // Drops the reference the object was born with. If QueryInterface failed it was the last one,
    // and object and control are both deleted, so nothing after this line may touch a member.
    object_->Release();
    return hr;
}

// Must run before createObject, because the event point copies the events interface id when the
// ControlObject is built. A null pointer stores GUID_NULL, which turns that interface off.
void COleControl::InitializeIIDs(const IID* dispatch, const IID* events) {
    dispatchIid_ = dispatch ? *dispatch : GUID_NULL;
    eventsIid_ = events ? *events : GUID_NULL;
}

void COleControl::DoPropExchange(CPropExchange* px) {
    if (px->IsLoading()) {
        // A zero or negative side rejects the whole stored size. A block of 1, 0, 0 leaves a new
        // control at 2646 x 1323.
        if (px->extent_.cx > 0 && px->extent_.cy > 0) extent_ = px->extent_;
    } else {
        px->extent_ = extent_;
    }
}

// A stored version of 0 counts as unset and is replaced by the expected one. Saving writes the
// expected version whatever was loaded, so old state moves up on its next save. Nothing is
// refused: the result is TRUE for any version.
BOOL COleControl::ExchangeVersion(CPropExchange* px, DWORD expected, BOOL) {
    if (px->IsLoading()) {
        version_ = px->version_ ? px->version_ : expected;
    } else {
        px->version_ = expected;
    }
    return TRUE;
}

namespace {
// One inch is 2540 HIMETRIC units or 96 pixels, whatever the screen's real resolution. Adding
// 1270, half the divisor, rounds sizes to the nearest pixel: 2646 * 96 + 1270 = 255286, and
// divided by 2540 that is 100. The wide type keeps the product from overflowing.
LONG himetricToPixels(LONG h) {
    return static_cast<LONG>((static_cast<long long>(h) * 96 + 1270) / 2540);
}
// The reverse, with 48 as half of 96: 100 pixels give 254048 / 96 = 2646, which himetricToPixels
// turns back into 100.
LONG pixelsToHimetric(LONG p) {
    return static_cast<LONG>((static_cast<long long>(p) * 2540 + 48) / 96);
}
}  // namespace

void COleControl::GetControlSize(int* cx, int* cy) const {
    if (cx) *cx = himetricToPixels(extent_.cx);
    if (cy) *cy = himetricToPixels(extent_.cy);
}
BOOL COleControl::SetControlSize(int cx, int cy) {
    extent_ = SIZEL{pixelsToHimetric(cx), pixelsToHimetric(cy)};
    // SWP_NOMOVE makes the zero position count for nothing; only the size changes.
    if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

BOOL COleControl::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}

// The default map holds just the null-name terminator, so lookups in it end at once. A map
// supplied by a derived control has to end the same way.
const AFX_DISPMAP_ENTRY* COleControl::GetDispatchMap() const {
    static const AFX_DISPMAP_ENTRY none[] = {{nullptr, 0, 0, nullptr}};
    return none;
}
// The first entry wins if two share an id. Null makes Invoke answer DISP_E_MEMBERNOTFOUND.
const AFX_DISPMAP_ENTRY* COleControl::findDispatch(DISPID id) const {
    for (const AFX_DISPMAP_ENTRY* e = GetDispatchMap(); e && e->name; ++e)
        if (e->id == id) return e;
    return nullptr;
}

// Creates the child window, hidden, and attaches the control to it. On false no window is left
// behind.
bool COleControl::createWindow(HWND parent, const RECT& rect) {
    // The initialiser runs once, on the first call. The class uses the plain default procedure;
    // the control's own handling comes with SubclassWindow.
    static const char* kClass = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "AfxOleControl";
        RegisterClassA(&wc);
        return "AfxOleControl";
    }();
    CREATESTRUCT cs{};
    cs.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cs.hwndParent = parent;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.lpszClass = kClass;
    cs.lpszName = "";
    // The hook may change position, size and style or refuse outright. What follows reads cs and
    // not rect, so its changes count.
    if (!PreCreateWindow(cs)) return false;
    // WS_VISIBLE is held back even if the hook sets it: OnEdit shows the window once the control's
    // creation code has run.
    HWND h = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style & ~WS_VISIBLE, cs.x, cs.y,
                             cs.cx, cs.cy, parent, nullptr, nullptr, nullptr);
    if (!h) return false;
    if (!SubclassWindow(h)) {
        ::DestroyWindow(h);
        return false;
    }
    created_ = true;
    // The subclass was put on after creation; the control's own creation runs now.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return false;
    }
    // The stored size follows the window actually made, so Save and GetExtent agree with it. A
    // window of 200 x 100 pixels is kept as 5292 x 2646.
    extent_ = SIZEL{pixelsToHimetric(cs.cx), pixelsToHimetric(cs.cy)};
    return true;
}

// Creates the window on the first activation and only shows it on later ones, when parent and rect
// are not used. The in-place site is a counted pointer, so each way out has to release it.
BOOL COleControl::OnEdit(LPMSG, HWND parent, LPCRECT rect) {
    IOleInPlaceSite* ips = nullptr;
    if (site_) site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ips));
    if (!m_hWnd) {
        // Compared with S_OK because a site may refuse with S_FALSE, which FAILED would let
        // through.
        if (ips && ips->CanInPlaceActivate() != S_OK) {
            ips->Release();
            return FALSE;
        }
        if (!parent && ips) ips->GetWindow(&parent);
        int cx = 0, cy = 0;
        GetControlSize(&cx, &cy);
        // Without a rectangle the control sits at the parent's origin in its stored size.
        const RECT r = rect ? *rect : RECT{0, 0, cx, cy};
        if (!parent || !createWindow(parent, r)) {
            if (ips) ips->Release();
            return FALSE;
        }
        // Sent only when a window was made, which pairs it with the OnInPlaceDeactivate that
        // follows the window's destruction.
        if (ips) ips->OnInPlaceActivate();
    }
    ShowWindow(SW_SHOW);
    if (ips) ips->Release();
    return TRUE;
}

BOOL COleControl::OnProperties(LPMSG, HWND parent, LPCRECT) {
    // Declared before the sheet: the pages go after it.
    auto release = [](IUnknown* u) { u->Release(); };
    std::vector<std::unique_ptr<IUnknown, decltype(release)>> objects;
    const COleObjectFactory* self = COleObjectFactory::find(object_ ? object_->clsid_ : GUID_NULL);
    CPropertySheet sheet(std::string(self ? self->entry().name : "") + " Properties",
                         CWnd::FromHandle(parent));
    for (const CLSID& id : GetPropPageIDs()) {
        const COleObjectFactory* f = COleObjectFactory::find(id);
        IUnknown* page = nullptr;
        // A page whose class has no factory in this list, or which cannot be created, is left out
        // and the others still show.
        if (!f || FAILED(f->entry().create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&page)))) continue;
        objects.emplace_back(page, release);
        // The cast is unchecked, so GetPropPageIDs may name only classes whose objects are
        // PageObjects.
        sheet.AddPage(static_cast<ole_detail::PageObject*>(page)->page());
    }
    // With no page at all no sheet opens, and the properties verb returns E_FAIL.
    if (objects.empty()) return FALSE;
    sheet.DoModal();
    return TRUE;
}

// An override that returns -1 makes createWindow destroy the window and the activation fail.
int COleControl::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void COleControl::OnDestroy() {
    Default();
}

// ---- COleObjectFactory ----
namespace {
// Built on first use, so factories that are static objects can enter themselves whatever order
// their source files are initialised in.
std::vector<COleObjectFactory*>& factories() {
    static std::vector<COleObjectFactory*> list;
    return list;
}

// Writes the control-specific values for the server's classes. Each write runs only if the one
// before it succeeded, and the batch is committed only when all classes went through.
HRESULT registerControls(const kivo::com::ServerInfo& server) {
    kivo::win::RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return SELFREG_E_CLASS;
    for (const kivo::com::ClassEntry& e : server.classes) {
        const COleObjectFactory* f = COleObjectFactory::find(e.clsid);
        const COleObjectFactory::ControlFacts* c = f ? f->control() : nullptr;
        // Classes without control facts, such as property pages, get none of these values.
        if (!c) continue;
        const std::string key = "CLSID\\" + kivo::com::guidToString(e.clsid);
        char version[16];
        std::snprintf(version, sizeof version, "%u.%u", c->versionMajor, c->versionMinor);
        LSTATUS rc = kivo::com::setClassesValue(key + "\\Control", "", "");
        if (rc == ERROR_SUCCESS && c->insertable)
            rc = kivo::com::setClassesValue(key + "\\Insertable", "", "");
        if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(key + "\\MiscStatus", "", "0");
        // The subkey 1 is DVASPECT_CONTENT, the aspect a container displays; the 0 written above
        // is the default for the other aspects.
        if (rc == ERROR_SUCCESS)
            rc = kivo::com::setClassesValue(key + "\\MiscStatus\\1", "", std::to_string(c->miscStatus));
        // The value is a file and a resource number: module path, comma, bitmap id.
        if (rc == ERROR_SUCCESS)
            rc = kivo::com::setClassesValue(key + "\\ToolboxBitmap32", "",
                                            server.modulePath + ", " + std::to_string(c->toolboxBitmap));
        if (rc == ERROR_SUCCESS)
            rc = kivo::com::setClassesValue(key + "\\TypeLib", "", kivo::com::guidToString(c->libId));
        if (rc == ERROR_SUCCESS) rc = kivo::com::setClassesValue(key + "\\Version", "", version);
        if (rc != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    return batch.commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
// The keys live under the class's own key, which the server removes.
HRESULT unregisterControls(const kivo::com::ServerInfo&) {
    return S_OK;
}
}  // namespace

// The facts are copied, so the caller's structure need not outlive the call. The list keeps this
// object's address, so a factory must stay where it was built until its destructor takes it off.
COleObjectFactory::COleObjectFactory(REFCLSID clsid, const char* progId, const char* typeName,
                                     kivo::com::Creator create, const ControlFacts* control)
    : clsid_(clsid), progId_(progId), typeName_(typeName), create_(create), control_(control != nullptr) {
    if (control) facts_ = *control;
    factories().push_back(this);
}
COleObjectFactory::~COleObjectFactory() {
    auto& list = factories();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == this) {
            list.erase(it);
            break;
        }
}
kivo::com::ClassEntry COleObjectFactory::entry() const {
    return kivo::com::ClassEntry{clsid_, typeName_, create_, "Apartment", progId_, false};
}
// Null means no living factory has this CLSID. Callers have to check, since page and class ids
// come from outside the list.
const COleObjectFactory* COleObjectFactory::find(REFCLSID clsid) {
    for (const COleObjectFactory* f : factories())
        if (f->clsid_ == clsid) return f;
    return nullptr;
}
const kivo::com::RegistrationHook& COleObjectFactory::controlRegistrationHook() {
    static const kivo::com::RegistrationHook hook{"controls", registerControls, unregisterControls};
    return hook;
}

}  // namespace kivo::mfc
