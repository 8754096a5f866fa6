// IPersist and its stream, property-bag and file forms; ISpecifyPropertyPages and CAUUID.
#pragma once

#include "com/propbag.h"
#include "com/stream.h"
#include "com/unknown.h"

// Declares how an object names its class and saves or restores its state through a stream, a
// property bag or a file. A saver stores the ID from GetClassID beside the state, so a loader can
// create the right class before calling Load. The three forms derive separately from IPersist, so
// a client queries for the one it can serve.
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);

struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) = 0;
};
KIVO_INTERFACE_IID(IPersist, IID_IPersist)

struct IPersistStream : IPersist {
    // S_OK means there are unsaved changes and S_FALSE means none; testing with SUCCEEDED would
    // treat both as changed.
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    // fClearDirty is FALSE when saving a copy, so the object still counts as changed against its
    // original.
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;
};
typedef IPersistStream* LPPERSISTSTREAM;
KIVO_INTERFACE_IID_BASE(IPersistStream, IPersist, IID_IPersistStream)

struct IPersistPropertyBag : IPersist {
    STDMETHOD(InitNew)() = 0;
    STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};
KIVO_INTERFACE_IID_BASE(IPersistPropertyBag, IPersist, IID_IPersistPropertyBag)

struct IPersistFile : IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) = 0;
};
KIVO_INTERFACE_IID_BASE(IPersistFile, IPersist, IID_IPersistFile)

// A counted array of GUIDs in task memory (the caller frees pElems with CoTaskMemFree).
typedef struct tagCAUUID {
    // Counts elements, not bytes: three pages need 3 * 16 = 48 bytes at pElems.
    ULONG cElems;
    GUID* pElems;
} CAUUID;

struct ISpecifyPropertyPages : IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) = 0;
};
KIVO_INTERFACE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages)
