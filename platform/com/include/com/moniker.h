// Monikers, bind contexts and their enumerators; item monikers.
#pragma once

#include <vector>

#include "com/comptr.h"
#include "com/persist.h"
#include "com/unknown.h"

// Declares the abstract COM interfaces through which a name object is composed, compared,
// displayed and bound to what it names. Binding calls take an IBindCtx, which carries options,
// bound objects and keyed parameters from one moniker to the next, plus the moniker to the left
// for names that mean something only inside another. The context also leads to the running object
// table. That table is declared ahead because com/rot.h includes this header, so including it here
// would be circular.
struct IRunningObjectTable;
struct IMoniker;

// QueryInterface compares all 16 bytes, and these IDs differ only in the first field. A slip from
// 0x0F to 0x0E would ask for a bind context instead of a moniker.
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumString, 0x00000101, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_ItemMoniker, 0x00000304, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The caller fills cbStruct with the structure's size before passing it, so both sides agree on
// which fields exist.
typedef struct tagBIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
} BIND_OPTS, *LPBIND_OPTS;

typedef enum tagMKSYS {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ANTIMONIKER = 3,
    MKSYS_ITEMMONIKER = 4,
    MKSYS_POINTERMONIKER = 5,
    // The values skip 6, so the explicit numbers must stay; automatic numbering would shift the
    // entries from here on.
    MKSYS_CLASSMONIKER = 7,
    MKSYS_OBJREFMONIKER = 8,
    MKSYS_SESSIONMONIKER = 9,
    MKSYS_LUAMONIKER = 10
} MKSYS;

struct IEnumString : IUnknown {
    // Each string comes back in task memory that the caller frees.
    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumString** ppenum) = 0;
};
KIVO_INTERFACE_IID(IEnumString, IID_IEnumString)

struct IBindCtx : IUnknown {
    STDMETHOD(RegisterObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(RevokeObjectBound)(IUnknown* punk) = 0;
    STDMETHOD(ReleaseBoundObjects)() = 0;
    STDMETHOD(SetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetBindOptions)(BIND_OPTS* pbindopts) = 0;
    STDMETHOD(GetRunningObjectTable)(IRunningObjectTable** pprot) = 0;
    STDMETHOD(RegisterObjectParam)(LPOLESTR pszKey, IUnknown* punk) = 0;
    STDMETHOD(GetObjectParam)(LPOLESTR pszKey, IUnknown** ppunk) = 0;
    STDMETHOD(EnumObjectParam)(IEnumString** ppenum) = 0;
    STDMETHOD(RevokeObjectParam)(LPOLESTR pszKey) = 0;
};
typedef IBindCtx* LPBC;
KIVO_INTERFACE_IID(IBindCtx, IID_IBindCtx)

struct IEnumMoniker : IUnknown {
    // With three monikers left and celt 2, the first call gives two and S_OK, the next gives one
    // and S_FALSE. The caller releases each one received.
    STDMETHOD(Next)(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumMoniker** ppenum) = 0;
};
KIVO_INTERFACE_IID(IEnumMoniker, IID_IEnumMoniker)

struct IMoniker : IPersistStream {
    // The inherited IUnknown, IPersist and IPersistStream methods fill slots 0 to 7, so this is
    // slot 8. Reordering methods here or in a base breaks binary callers.
    STDMETHOD(BindToObject)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    STDMETHOD(BindToStorage)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    STDMETHOD(Reduce)(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) = 0;
    STDMETHOD(ComposeWith)(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
    STDMETHOD(Enum)(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
    // A mismatch is S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
    STDMETHOD(IsEqual)(IMoniker* pmkOtherMoniker) = 0;
    // Equal monikers must hash alike, so a comparison that ignores case needs a hash that ignores
    // it too.
    STDMETHOD(Hash)(DWORD* pdwHash) = 0;
    STDMETHOD(IsRunning)(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
    STDMETHOD(GetTimeOfLastChange)(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
    STDMETHOD(Inverse)(IMoniker** ppmk) = 0;
    STDMETHOD(CommonPrefixWith)(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
    STDMETHOD(RelativePathTo)(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
    STDMETHOD(GetDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    // pchEaten reports how many characters were consumed, so the caller can go on parsing from
    // there.
    STDMETHOD(ParseDisplayName)
    (IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) = 0;
    STDMETHOD(IsSystemMoniker)(DWORD* pdwMksys) = 0;
};
typedef IMoniker* LPMONIKER;
KIVO_INTERFACE_IID_BASE(IMoniker, IPersistStream, IID_IMoniker)

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);
// An item moniker: display name = delimiter + item; items compare without regard to case.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk);

namespace kivo::com {

// An enumerator over a fixed list of monikers (Next hands out references; S_FALSE when fewer remain).
ComPtr<IEnumMoniker> createMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers);
// A moniker's display name (UTF-8), or empty when it has none.
std::string monikerDisplayName(IMoniker* moniker);

}  // namespace kivo::com
