// IStorage over real compound files (structured storage version 3, 512-byte sectors).
#pragma once

#include "com/stream.h"

// Access and sharing flags of storages and streams.
#define STGM_DIRECT 0x00000000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_SIMPLE 0x08000000L
// Reading is the value zero, so it cannot be tested with a bitwise and. Mask the access bits with
// 0x3 and compare.
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
// The sharing modes are values of one field, not independent bits: DENY_READ, 0x30, contains the
// bits of both DENY_WRITE and EXCLUSIVE. Mask with 0x70 before comparing.
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_PRIORITY 0x00040000L
#define STGM_DELETEONRELEASE 0x04000000L
#define STGM_NOSCRATCH 0x00100000L
// A typical new file uses STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, which is 0x1012.
// Without this bit, STGM_FAILIFTHERE applies, being zero.
#define STGM_CREATE 0x00001000L
#define STGM_CONVERT 0x00020000L
#define STGM_FAILIFTHERE 0x00000000L
#define STGM_NOSNAPSHOT 0x00200000L
#define STGM_DIRECT_SWMR 0x00400000L

// An array of element names that ends with a null pointer, since no count goes with it.
typedef OLECHAR** SNB;

typedef enum tagSTGMOVE { STGMOVE_MOVE = 0, STGMOVE_COPY = 1, STGMOVE_SHALLOWCOPY = 2 } STGMOVE;

DEFINE_GUID(IID_IStorage, 0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumSTATSTG, 0x0000000D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IEnumSTATSTG : IUnknown {
    // The name inside each returned STATSTG is task memory that the caller must free.
    STDMETHOD(Next)(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumSTATSTG** ppenum) = 0;
};
KIVO_INTERFACE_IID(IEnumSTATSTG, IID_IEnumSTATSTG)

struct IStorage : IUnknown {
    // Streams inside a storage are opened with STGM_SHARE_EXCLUSIVE; the other sharing modes are
    // meant for root files.
    STDMETHOD(CreateStream)
    (const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStream** ppstm) = 0;
    STDMETHOD(OpenStream)
    (const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) = 0;
    STDMETHOD(CreateStorage)
    (const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStorage** ppstg) = 0;
    STDMETHOD(OpenStorage)
    (const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD reserved,
     IStorage** ppstg) = 0;
    // ciidExclude is the number of entries in rgiidExclude, while snbExclude ends at its null
    // pointer.
    STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
    // grfFlags takes a STGMOVE value, which decides whether the source element is removed or kept.
    STDMETHOD(MoveElementTo)
    (const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName, DWORD grfFlags) = 0;
    // Committing a nested transacted storage only passes its changes to the parent; they reach the
    // file when the root commits too.
    STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
    STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) = 0;
    STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) = 0;
    STDMETHOD(SetElementTimes)
    (const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime, const FILETIME* pmtime) = 0;
    STDMETHOD(SetClass)(REFCLSID clsid) = 0;
    // Only bits set in grfMask change: the result is (old & ~mask) | (bits & mask). With old 0x5,
    // bits 0x2 and mask 0x3 it is 0x4 | 0x2 = 0x6.
    STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) = 0;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};
typedef IStorage* LPSTORAGE;
KIVO_INTERFACE_IID(IStorage, IID_IStorage)

// The file name takes '\' or '/'. Direct-mode storages write the file at each Commit and when the root
// is released; transacted ones only at Commit (Revert drops what was not committed).
HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND when there is none.
HRESULT StgIsStorageFile(const WCHAR* pwcsName);
