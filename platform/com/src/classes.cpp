// Finding classes by CLSID: the in-process tables, then the registry's InprocServer32 modules.
#include <algorithm>
#include <cwctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/bstr.h"
#include "com/runtime.h"
#include "com/server.h"
#include "internal.h"
#include "win/files.h"
#include "win/module.h"
#include "win/registry.h"

namespace kivo::com {
namespace {

// Finds the class factory for a CLSID and creates objects through it. CoCreateInstance asks
// CoGetClassObject for a factory, which looks first among classes registered in the process and
// then for a module path in the registry; that module is loaded once and remembered. The lists
// live in one ClassRegistry, and its mutex is held for every access to them. The ProgID functions
// use the same registry reader but touch none of these lists.
struct DynamicClass {
    CreatorFunction create;
    bool aggregatable;
};

// canUnloadNow may be null, and such a module stays loaded because CoFreeUnusedLibraries skips it.
struct LoadedServer {
    std::string path;
    HMODULE module;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow;
};

// The mutex is recursive because module loading and the servers' own entry points run while it is
// held, and they may call back into these functions on the same thread.
struct ClassRegistry {
    std::recursive_mutex mutex;
    std::unordered_map<GUID, DynamicClass> dynamic;
    // A span does not own its entries, so a table passed to addClassTable must stay alive for the
    // rest of the process.
    std::vector<std::span<const ClassEntry>> tables;
    std::vector<LoadedServer> servers;
};

ClassRegistry& registry() {
    static ClassRegistry* r = new ClassRegistry;  // outlives every static destructor that may still call in
    return *r;
}

// The default value of a key below HKEY_CLASSES_ROOT, as UTF-8.
LSTATUS readDefault(const std::string& subKey, std::string* value) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, size = 0;
    // The first query only fetches the type and size, and the second fetches the data.
    rc = RegQueryValueExA(key, "", nullptr, &type, nullptr, &size);
    // A default value that is not text is treated as missing, which callers report as an
    // unregistered class.
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) rc = ERROR_FILE_NOT_FOUND;
    std::string data;
    if (rc == ERROR_SUCCESS) {
        // A stored string need not end with a terminator, so one spare byte is allocated; trailing
        // zeros are stripped afterwards.
        data.resize(size + 1);
        DWORD got = size;
        rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &got);
        data.resize(std::min<DWORD>(got, size));
        while (!data.empty() && data.back() == '\0') data.pop_back();
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    if (type == REG_EXPAND_SZ) {
        // The returned count includes the terminator: "abc" gives 4, and the string is cut to 3.
        DWORD n = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
        if (n > 0) {
            std::string expanded(n, '\0');
            n = ExpandEnvironmentStringsA(data.c_str(), expanded.data(), n);
            expanded.resize(n > 0 ? n - 1 : 0);
            data = expanded;
        }
    }
    *value = data;
    return ERROR_SUCCESS;
}

// Only a missing key or value means the class is not registered; other failures, such as denied
// access, are reported as a registry error.
HRESULT fromRegistryStatus(LSTATUS rc) {
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return REGDB_E_CLASSNOTREG;
    return REGDB_E_READREGDB;
}

// Under the registry lock: the loaded server for a path, loading it on first use.
HRESULT serverFor(const std::string& path, LoadedServer** out) {
    ClassRegistry& r = registry();
    for (LoadedServer& s : r.servers) {
        if (s.path == path) {
            *out = &s;
            return S_OK;
        }
    }
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    // A module without this export is released and not remembered, so a later request tries to
    // load it again.
    if (!get) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    // The pointer handed out refers into the vector and is valid only until servers is next
    // changed.
    r.servers.push_back({path, module, get, canUnload});
    *out = &r.servers.back();
    return S_OK;
}

// Classes added at run time are checked before the tables, so they take precedence for the same
// CLSID. found is separate from the result: a class that is known but fails to give a factory must
// not be looked up again in the registry.
HRESULT inProcessClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv, bool* found) {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.dynamic.find(rclsid);
    if (it != r.dynamic.end()) {
        *found = true;
        ComPtr<ClassFactory> factory = makeObject<ClassFactory>(it->second.create, it->second.aggregatable);
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, ppv);
    }
    // Tables are searched in the order they were added, and the first match wins.
    for (const auto& table : r.tables) {
        if (const ClassEntry* e = findClass(table, rclsid)) {
            *found = true;
            return getClassFactory(*e, riid, ppv);
        }
    }
    *found = false;
    return REGDB_E_CLASSNOTREG;
}

HRESULT registeredClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    std::string path;
    LSTATUS rc = readDefault("CLSID\\" + guidToString(rclsid) + "\\InprocServer32", &path);
    if (rc != ERROR_SUCCESS) return fromRegistryStatus(rc);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    ClassRegistry& r = registry();
    // Held until the module has answered, so that CoFreeUnusedLibraries on another thread cannot
    // unload it between the lookup and the call.
    std::lock_guard lock(r.mutex);
    LoadedServer* server = nullptr;
    HRESULT hr = serverFor(path, &server);
    if (FAILED(hr)) return hr;
    return server->getClassObject(rclsid, riid, ppv);
}

}  // namespace

void addClassTable(std::span<const ClassEntry> table) {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.tables.push_back(table);
}

void registerInProcessClass(const CLSID& clsid, CreatorFunction create, bool aggregatable) {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering the same CLSID again replaces the earlier entry.
    r.dynamic[clsid] = DynamicClass{std::move(create), aggregatable};
}

bool unregisterInProcessClass(const CLSID& clsid) {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.dynamic.erase(clsid) > 0;
}

namespace testing {
// Only the run-time classes are dropped; the class tables stay. The inner scope releases the lock
// before the other two calls.
void reset() {
    {
        ClassRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        r.dynamic.clear();
    }
    detail::resetRunningObjectTable();
    CoFreeUnusedLibraries();
}
}  // namespace testing

}  // namespace kivo::com

using namespace kivo::com;

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (!isApartmentInitialized()) return CO_E_NOTINITIALIZED;
    if (pServerInfo) return E_INVALIDARG;  // no remote machines here
    // Only in-process servers exist; a request for other contexts alone finds nothing.
    if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    bool found = false;
    HRESULT hr = inProcessClassObject(rclsid, riid, ppv, &found);
    // The result counts whenever the class was found, even if it is an error; only an unknown
    // class goes on to the registry.
    if (found) return hr;
    return registeredClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Holds the factory just for this call and releases it on each way out.
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.getAddressOf()));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // Callers get a null pointer on failure whatever the factory left there.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    ClassRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // The index moves on only when a server is kept, because erasing shifts the next one into the
    // same place.
    for (size_t i = 0; i < r.servers.size();) {
        LoadedServer& s = r.servers[i];
        if (s.canUnloadNow && s.canUnloadNow() == S_OK) {
            // The handle is copied first, since s no longer refers to this server after the erase.
            HMODULE module = s.module;
            r.servers.erase(r.servers.begin() + static_cast<std::ptrdiff_t>(i));
            FreeLibrary(module);
        } else {
            ++i;
        }
    }
}

// Both arguments are ignored, so a requested delay has no effect.
void CoFreeUnusedLibrariesEx(DWORD, DWORD) {
    CoFreeUnusedLibraries();
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    *lpclsid = GUID_NULL;
    std::string progId = wideToUtf8(lpszProgID);
    // A backslash would make the ProgID name a deeper key, so it is refused before the key path is
    // built.
    if (progId.empty() || progId.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    std::string text;
    LSTATUS rc = readDefault(progId + "\\CLSID", &text);
    // A missing key means the ProgID is unknown, while other failures mean that the registry could
    // not be read.
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return CO_E_CLASSSTRING;
    if (rc != ERROR_SUCCESS) return REGDB_E_READREGDB;
    if (!stringToGuid(text, lpclsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::string progId;
    LSTATUS rc = readDefault("CLSID\\" + guidToString(clsid) + "\\ProgID", &progId);
    if (rc != ERROR_SUCCESS) return fromRegistryStatus(rc);
    if (progId.empty()) return REGDB_E_CLASSNOTREG;
    *lplpszProgID = detail::taskMemString(utf8ToWide(progId));
    // A null result from the allocation is reported as out of memory.
    return *lplpszProgID ? S_OK : E_OUTOFMEMORY;
}
