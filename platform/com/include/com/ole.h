// The OLE embedding and control interfaces (published slot order) that ActiveX controls and their
// containers speak: the object, its in-place window, persistence, class info, and the sites.
#pragma once

#include "com/dispatch.h"
#include "com/persist.h"
#include "com/typelib.h"

// Declares both halves of the contract between an embedded control and its container. The
// container implements the site interfaces and the control implements the object ones; each side
// finds the other's further interfaces through QueryInterface. Typically the container hands over
// its client site, initializes or loads the control, sets its extent and runs a verb, and the
// control then calls back into the in-place site to activate. The methods are pure virtual and
// called by slot, so their order is part of the contract.
DEFINE_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
DEFINE_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleControl, 0xB196B288, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IOleControlSite, 0xB196B289, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// This ID is unrelated to that of IPersistStream, and neither interface derives from the other, so
// a container has to query for each separately.
DEFINE_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7,
            0x13);
DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);

// Zero and the negative numbers are the predefined verbs; positive numbers are left for verbs an
// object defines itself. The list goes from -5 to -7, so the values are not contiguous.
#define OLEIVERB_PRIMARY 0L
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_OPEN (-2L)
#define OLEIVERB_HIDE (-3L)
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)
#define OLEIVERB_PROPERTIES (-7L)
// The OLEMISC values are single bits combined in the DWORD from GetMiscStatus. For example,
// inside-out plus activate-when-visible is 0x80 | 0x100 = 0x180.
#define OLEMISC_RECOMPOSEONRESIZE 0x1
#define OLEMISC_CANTLINKINSIDE 0x10
#define OLEMISC_INSIDEOUT 0x80
#define OLEMISC_ACTIVATEWHENVISIBLE 0x100
// A control with this bit expects SetClientSite before Load or InitNew, because it may read
// ambient properties from the site while initializing.
#define OLEMISC_SETCLIENTSITEFIRST 0x20000
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1
#define DVASPECT_CONTENT 1
#define OLE_E_NOCONNECTION KIVO_HR(0x80040004)
// The top bit is clear, so this is a success code: SUCCEEDED accepts it although the verb was not
// recognized. OLEOBJ_E_NOVERBS has the same low bits with the failure bit set.
#define OLEOBJ_S_INVALIDVERB KIVO_HR(0x00040180)
#define OLEOBJ_E_NOVERBS KIVO_HR(0x80040180)
#define CONNECT_E_NOCONNECTION KIVO_HR(0x80040200)
#define CONNECT_E_CANNOTCONNECT KIVO_HR(0x80040202)

// Extents passed in this structure are in HIMETRIC units of 0.01 mm, not pixels. One inch is 2540
// units, so 96 pixels at 96 dpi become 2540.
typedef struct tagSIZEL {
    LONG cx;
    LONG cy;
} SIZEL, *LPSIZEL;
typedef struct tagCONTROLINFO {
    // The size of the structure in bytes, set by the caller before GetControlInfo.
    ULONG cb;
    void* hAccel;
    USHORT cAccel;
    DWORD dwFlags;
} CONTROLINFO;

// The methods below use these types only through pointers, so incomplete declarations are enough
// and keep their headers out. Code that calls into one needs its full definition; IMoniker's is in
// com/moniker.h.
struct IOleContainer;
struct IEnumOLEVERB;
struct IDataObject;
struct IAdviseSink;
struct IEnumSTATDATA;
struct LOGPALETTE;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct OLEINPLACEFRAMEINFO;
struct IMoniker;

struct IOleClientSite : IUnknown {
    STDMETHOD(SaveObject)() = 0;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    STDMETHOD(GetContainer)(IOleContainer** ppContainer) = 0;
    STDMETHOD(ShowObject)() = 0;
    STDMETHOD(OnShowWindow)(BOOL fShow) = 0;
    STDMETHOD(RequestNewObjectLayout)() = 0;
};
KIVO_INTERFACE_IID(IOleClientSite, IID_IOleClientSite)

struct IOleObject : IUnknown {
    // Passing null detaches the object. Object and site commonly hold references to each other, so
    // the container must do this at teardown to break the cycle.
    STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) = 0;
    STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) = 0;
    STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
    STDMETHOD(Close)(DWORD dwSaveOption) = 0;
    STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
    STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) = 0;
    // iVerb takes an OLEIVERB value or one of the object's own verbs. lprcPosRect is in the client
    // coordinates of hwndParent.
    STDMETHOD(DoVerb)
    (LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
     LPCRECT lprcPosRect) = 0;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) = 0;
    STDMETHOD(Update)() = 0;
    STDMETHOD(IsUpToDate)() = 0;
    STDMETHOD(GetUserClassID)(CLSID* pClsid) = 0;
    STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    // The number returned through pdwConnection is the only handle to the connection; keep it for
    // Unadvise.
    STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    STDMETHOD(Unadvise)(DWORD dwConnection) = 0;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
    STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) = 0;
    STDMETHOD(SetColorScheme)(LOGPALETTE* pLogpal) = 0;
};
KIVO_INTERFACE_IID(IOleObject, IID_IOleObject)

struct IOleWindow : IUnknown {
    STDMETHOD(GetWindow)(HWND* phwnd) = 0;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) = 0;
};
KIVO_INTERFACE_IID(IOleWindow, IID_IOleWindow)

struct IOleInPlaceObject : IOleWindow {
    // This ends in-place activation altogether, while UIDeactivate only takes away the user
    // interface and leaves the object active in place.
    STDMETHOD(InPlaceDeactivate)() = 0;
    STDMETHOD(UIDeactivate)() = 0;
    // The first rectangle places the object and the second limits what shows. With a position 100
    // wide and a clip 60 wide from the same left edge, 60 remain visible.
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
    STDMETHOD(ReactivateAndUndo)() = 0;
};
KIVO_INTERFACE_IID_BASE(IOleInPlaceObject, IOleWindow, IID_IOleInPlaceObject)

struct IOleInPlaceSite : IOleWindow {
    // A refusal is S_FALSE, which SUCCEEDED accepts, so the object must compare with S_OK before
    // it goes on to OnInPlaceActivate.
    STDMETHOD(CanInPlaceActivate)() = 0;
    STDMETHOD(OnInPlaceActivate)() = 0;
    STDMETHOD(OnUIActivate)() = 0;
    // The caller owns the frame and document references it receives and must release them. The
    // document pointer may be null when the document window is the frame itself.
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect, LPRECT lprcClipRect,
     OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
    STDMETHOD(Scroll)(SIZE scrollExtant) = 0;
    STDMETHOD(OnUIDeactivate)(BOOL fUndoable) = 0;
    STDMETHOD(OnInPlaceDeactivate)() = 0;
    STDMETHOD(DiscardUndoState)() = 0;
    STDMETHOD(DeactivateAndUndo)() = 0;
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) = 0;
};
KIVO_INTERFACE_IID_BASE(IOleInPlaceSite, IOleWindow, IID_IOleInPlaceSite)

struct IOleControl : IUnknown {
    STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) = 0;
    STDMETHOD(OnMnemonic)(MSG* pMsg) = 0;
    STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) = 0;
    // Freezes nest: after two calls with TRUE, events resume only after two calls with FALSE.
    STDMETHOD(FreezeEvents)(BOOL bFreeze) = 0;
};
KIVO_INTERFACE_IID(IOleControl, IID_IOleControl)

struct IOleControlSite : IUnknown {
    STDMETHOD(OnControlInfoChanged)() = 0;
    STDMETHOD(LockInPlaceActive)(BOOL fLock) = 0;
    STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) = 0;
    STDMETHOD(TransformCoords)(POINT* pPtlHimetric, POINT* pPtfContainer, DWORD dwFlags) = 0;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg, DWORD grfModifiers) = 0;
    STDMETHOD(OnFocus)(BOOL fGotFocus) = 0;
    STDMETHOD(ShowPropertyFrame)() = 0;
};
KIVO_INTERFACE_IID(IOleControlSite, IID_IOleControlSite)

struct IPersistStreamInit : IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) = 0;
    // Called instead of Load to give a new control its default state; an instance gets one or the
    // other, not both. It follows the four stream methods, so the earlier slots line up with
    // IPersistStream.
    STDMETHOD(InitNew)() = 0;
};
KIVO_INTERFACE_IID_BASE(IPersistStreamInit, IPersist, IID_IPersistStreamInit)

struct IProvideClassInfo : IUnknown {
    // The caller releases the type information, which describes the control's coclass and so leads
    // to its default and event interfaces.
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) = 0;
};
KIVO_INTERFACE_IID(IProvideClassInfo, IID_IProvideClassInfo)
