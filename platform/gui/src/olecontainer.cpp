// The control container: a dialog template's entry made as an ActiveX control by CLSID, given its
// persisted state, activated in place at its rectangle, and closed with the dialog.
#include <cstring>

#include "com/runtime.h"
#include "com/stream.h"
#include "mfc.h"

namespace kivo::mfc {
namespace {

// Hosts ActiveX controls inside a dialog. Once the container is enabled, a template item becomes a
// site object that creates the control, feeds it the item's stored bytes, and activates it over
// the dialog at the given rectangle. The caller gets an opaque shared pointer, and dropping its
// last copy closes the control and gives up the site. Until then site and control refer to each
// other, so closing has to come before the final release.
bool gContainerEnabled = false;

// Lives on the heap only: the destructor is private and Release deletes. The count starts at one,
// which belongs to the creator.
class ControlSite final : public IOleClientSite, public IOleInPlaceSite, public IOleControlSite {
  public:
    ControlSite(HWND dialog, UINT id) : dialog_(dialog), id_(id) {}

    // On false the control may already exist and hold this site, so the caller must still call
    // close().
    bool create(const DialogItem& item, const RECT& rect) {
        if (FAILED(CoCreateInstance(item.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&object_))))
            return false;
        DWORD misc = 0;
        object_->GetMiscStatus(DVASPECT_CONTENT, &misc);
        // Controls with this flag want their site before their state is loaded; the others get it
        // after. Either way it is set before the activation below.
        const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
        if (siteFirst) object_->SetClientSite(this);
        IPersistStreamInit* persist = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
            IStream* stream = nullptr;
            // TRUE hands the memory to the stream, which frees it on its last Release.
            if (!item.initData.empty() && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
                ULONG written = 0;
                stream->Write(item.initData.data(), static_cast<ULONG>(item.initData.size()), &written);
                LARGE_INTEGER zero{};
                // Write leaves the position at the end; without going back to the start, Load
                // would find nothing to read.
                stream->Seek(zero, STREAM_SEEK_SET, nullptr);
                // State the control rejects is not fatal: it starts with its defaults instead.
                if (FAILED(persist->Load(stream))) persist->InitNew();
                stream->Release();
            } else {
                persist->InitNew();
            }
            persist->Release();
        }
        if (!siteFirst) object_->SetClientSite(this);
        if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, dialog_, &rect))) return false;
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            HWND w = nullptr;
            // The control's window takes the template item's id, so GetDlgItem on the dialog finds
            // it.
            if (SUCCEEDED(inPlace->GetWindow(&w)) && w) ::SetWindowLongA(w, GWL_ID, static_cast<LONG>(id_));
            inPlace->Release();
        }
        return true;
    }
    // Clearing the client site makes the control drop its reference to this object. Without that
    // the two would keep each other alive. The null check makes a second call, such as the
    // destructor's, do nothing.
    void close() {
        if (!object_) return;
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
        object_->Release();
        object_ = nullptr;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Each base has an IUnknown of its own, so IUnknown is answered through the same one each
        // time; COM compares these pointers to tell objects apart.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IOleControlSite)
            *ppv = static_cast<IOleControlSite*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = dialog_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT,
                                  OLEINPLACEFRAMEINFO*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return E_NOTIMPL; }

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP TransformCoords(POINT*, POINT*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

  private:
    ~ControlSite() { close(); }
    HWND dialog_;
    UINT id_;
    IOleObject* object_ = nullptr;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

void AfxEnableControlContainer() {
    gContainerEnabled = true;
}

// Packs the 12 bytes that ControlObject::Load reads: version, then width and height in HIMETRIC.
// For example (1, 2646, 1323) gives a version 1 control of 100 x 50 pixels.
std::vector<BYTE> controlInitData(DWORD version, LONG cx, LONG cy) {
    const DWORD block[3] = {version, static_cast<DWORD>(cx), static_cast<DWORD>(cy)};
    std::vector<BYTE> data(sizeof block);
    std::memcpy(data.data(), block, sizeof block);
    return data;
}

std::shared_ptr<void> ole_detail::createTemplateControl(HWND dialog, const DialogItem& item,
                                                        const RECT& rect) {
    if (!gContainerEnabled) return nullptr;
    auto* site = new ControlSite(dialog, item.id);
    // A failed create may leave the control holding the site, so close() comes first and Release
    // then drops the creator's reference.
    if (!site->create(item, rect)) {
        site->close();
        site->Release();
        return nullptr;
    }
    // The pointer carries the creator's reference. Its deleter repeats the same order: close, then
    // Release.
    return std::shared_ptr<void>(site, [](void* p) {
        auto* s = static_cast<ControlSite*>(p);
        s->close();
        s->Release();
    });
}

}  // namespace kivo::mfc
