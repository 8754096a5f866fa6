// Self-registration of COM server modules: the CLSID, InprocServer32 and ProgID keys.
#include "com/server.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "win/module.h"
#include "win/registry.h"

namespace kivo::com {
namespace {

// Writes and removes the registry keys through which COM finds a module's classes, and runs the
// module's own hooks around that work. Registration finds the module's path, writes the class keys
// in one batch and then calls the hooks in order. Unregistration goes the opposite way: hooks from
// last to first, then the class keys. A key that is already gone counts as deleted, so
// unregistering twice is no error at this step.
LSTATUS deleteTree(const std::string& subKey) {
    LSTATUS rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, subKey.c_str());
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Links the class both ways: the CLSID key names the module and the ProgID, and the ProgID key
// leads back to the CLSID. The first failing write stops the rest, and its code is returned.
LSTATUS writeClass(const ClassEntry& e, const std::string& modulePath) {
    const std::string clsidKey = "CLSID\\" + guidToString(e.clsid);
    LSTATUS rc = setClassesValue(clsidKey, "", e.name ? e.name : "");
    if (rc == ERROR_SUCCESS) rc = setClassesValue(clsidKey + "\\InprocServer32", "", modulePath);
    if (rc == ERROR_SUCCESS && e.threadingModel)
        rc = setClassesValue(clsidKey + "\\InprocServer32", "ThreadingModel", e.threadingModel);
    if (rc == ERROR_SUCCESS && e.progId) {
        rc = setClassesValue(clsidKey + "\\ProgID", "", e.progId);
        if (rc == ERROR_SUCCESS) rc = setClassesValue(e.progId, "", e.name ? e.name : "");
        if (rc == ERROR_SUCCESS)
            rc = setClassesValue(std::string(e.progId) + "\\CLSID", "", guidToString(e.clsid));
    }
    return rc;
}

LSTATUS removeClass(const ClassEntry& e) {
    LSTATUS rc = deleteTree("CLSID\\" + guidToString(e.clsid));
    if (rc == ERROR_SUCCESS && e.progId) rc = deleteTree(e.progId);
    return rc;
}

}  // namespace

// Creates the key if it is not there; an empty valueName sets the key's default value.
LSTATUS setClassesValue(const std::string& subKey, const char* valueName, const std::string& value) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size of a REG_SZ value includes the closing zero, so "Both" is stored with 5 bytes.
    rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

std::string modulePathOf(const void* addressInModule) {
    // The module's own handle, then GetModuleFileName on it, as a DLL finds its own file.
    HMODULE self = kivo::win::moduleHandleOf(addressInModule);
    std::string path;
    if (self) {
        char buf[PATH_MAX];
        DWORD n = GetModuleFileNameA(self, buf, sizeof buf);
        // A result equal to the buffer size means the path was cut off, so it is dropped and the
        // fallback below is tried.
        if (n > 0 && n < sizeof buf) path.assign(buf, n);
    }
    if (path.empty()) path = kivo::win::modulePathOf(addressInModule);
    if (path.empty()) return path;
    // Resolves symbolic links and relative parts. If that fails, the path found so far is kept.
    // The buffer comes from realpath's malloc, hence free.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    return path;
}

HRESULT registerServer(std::span<const ClassEntry> classes, std::span<const RegistrationHook> hooks,
                       const void* addressInModule) {
    ServerInfo info{modulePathOf(addressInModule), classes};
    if (info.modulePath.empty()) return SELFREG_E_CLASS;
    {
        // The inner scope ends the batch before the hooks run. The commit is reached only when all
        // classes were written.
        kivo::win::RegistryBatch batch;
        if (batch.status() != ERROR_SUCCESS) return SELFREG_E_CLASS;
        for (const ClassEntry& e : classes)
            if (writeClass(e, info.modulePath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
        if (batch.commit() != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    for (const RegistrationHook& hook : hooks) {
        if (!hook.registerServer) continue;
        HRESULT hr = hook.registerServer(info);
        // The class keys are already committed at this point, so a failing hook leaves them in
        // place and keeps later hooks from running.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT unregisterServer(std::span<const ClassEntry> classes, std::span<const RegistrationHook> hooks,
                         const void* addressInModule) {
    ServerInfo info{modulePathOf(addressInModule), classes};
    // Testing before the decrement suits the unsigned index: three hooks run as 2, 1, 0, and with
    // none the loop is not entered. An empty module path does not stop this function, since the
    // class keys are found by CLSID and ProgID.
    for (size_t i = hooks.size(); i-- > 0;) {
        if (!hooks[i].unregisterServer) continue;
        HRESULT hr = hooks[i].unregisterServer(info);
        if (FAILED(hr)) return hr;
    }
    kivo::win::RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return SELFREG_E_CLASS;
    for (const ClassEntry& e : classes)
        if (removeClass(e) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return batch.commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

}  // namespace kivo::com
