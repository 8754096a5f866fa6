// The COM runtime: apartments, task memory, object creation by CLSID and the in-process class table.
#pragma once

#include <span>

#include "com/classfactory.h"
#include "com/unknown.h"

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_INPROC_SERVER16 = 0x8,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef struct _COSERVERINFO COSERVERINFO;

// Apartments are counted per thread: the first call gives S_OK, later calls S_FALSE, a call asking for
// the other model RPC_E_CHANGED_MODE (and is not counted). Each success needs one CoUninitialize.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

struct IMalloc : IUnknown {
    STDMETHOD_(void*, Alloc)(SIZE_T cb) = 0;
    STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) = 0;
    STDMETHOD_(void, Free)(void* pv) = 0;
    STDMETHOD_(SIZE_T, GetSize)(void* pv) = 0;
    STDMETHOD_(int, DidAlloc)(void* pv) = 0;
    STDMETHOD_(void, HeapMinimize)() = 0;
};
typedef IMalloc* LPMALLOC;
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KIVO_INTERFACE_IID(IMalloc, IID_IMalloc)
// The task allocator (the one CoTaskMemAlloc uses); dwMemContext must be 1 (MEMCTX_TASK).
#define MEMCTX_TASK 1
HRESULT CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);

// Finds the class in the in-process tables, then under HKEY_CLASSES_ROOT\CLSID\{…}\InprocServer32, and
// asks its class object for riid. REGDB_E_CLASSNOTREG when the class is nowhere; CO_E_DLLNOTFOUND when
// the registered module does not load; CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Unloads each loaded server module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// HKEY_CLASSES_ROOT\<ProgID>\CLSID and HKEY_CLASSES_ROOT\CLSID\{…}\ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

namespace kivo::com {

// The classes the platform areas provide in the process: each area hands over its one constant table
// once (kept across testing::reset). Later tables do not replace earlier entries of the same CLSID.
void addClassTable(std::span<const ClassEntry> table);

// Single classes registered at run time (test doubles, simulated outside filters). They take precedence
// over the tables and the registry, and testing::reset removes them. Registering a CLSID again
// replaces the earlier creator.
void registerInProcessClass(const CLSID& clsid, CreatorFunction create, bool aggregatable = false);
bool unregisterInProcessClass(const CLSID& clsid);

// Whether the calling thread has entered an apartment, and which (COINIT_*).
bool isApartmentInitialized();
DWORD apartmentModel();

namespace testing {
// Forgets run-time class registrations, revokes the running object table and unloads unused servers.
void reset();
}  // namespace testing

}  // namespace kivo::com
