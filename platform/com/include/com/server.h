// What a COM server module exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer), generated from the module's one class table.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "com/classfactory.h"
#include "win/debug.h"

namespace kivo::com {

// What a registration hook learns about the module being registered.
struct ServerInfo {
    std::string modulePath;  // absolute path of the module file
    std::span<const ClassEntry> classes;
};

// Extra registration a module needs beyond its classes (the filter mapper's entries, type libraries).
// DllRegisterServer runs the hooks in order after writing the classes; DllUnregisterServer runs them in
// reverse order first and keeps the classes when one fails.
struct RegistrationHook {
    const char* name;
    HRESULT (*registerServer)(const ServerInfo& server);
    HRESULT (*unregisterServer)(const ServerInfo& server);
};

// Writes HKEY_CLASSES_ROOT\CLSID\{…} (the class name), its InprocServer32 (the module path found from
// an address inside the module, and ThreadingModel) and the ProgID keys; SELFREG_E_CLASS on failure.
HRESULT registerServer(std::span<const ClassEntry> classes, std::span<const RegistrationHook> hooks,
                       const void* addressInModule);
HRESULT unregisterServer(std::span<const ClassEntry> classes, std::span<const RegistrationHook> hooks,
                         const void* addressInModule);
// Writes one text value of a key under HKEY_CLASSES_ROOT, making the key when it is missing.
LSTATUS setClassesValue(const std::string& subKey, const char* valueName, const std::string& value);
// The absolute path of the module holding an address, or empty.
std::string modulePathOf(const void* addressInModule);

// Inline on purpose: they must run on the counts of the module that exports them.
inline HRESULT serverGetClassObject(std::span<const ClassEntry> classes, REFCLSID rclsid, REFIID riid,
                                    void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const ClassEntry* entry = findClass(classes, rclsid);
    if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
    return getClassFactory(*entry, riid, ppv);
}
inline HRESULT serverCanUnloadNow() {
    return thisModuleCanUnload() ? S_OK : S_FALSE;
}
// The same, first writing a debug line made from `format` with the lock count and the live objects.
inline HRESULT serverCanUnloadNowTraced(const char* format) {
    char text[160];
    snprintf(text, sizeof text, format, static_cast<int>(thisModule().locks.load()),
             static_cast<int>(thisModule().objects.load()));
    OutputDebugStringA(text);
    return serverCanUnloadNow();
}

}  // namespace kivo::com

typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT (*LPFNCANUNLOADNOW)();
typedef HRESULT (*LPFNREGISTERSERVER)();

#define KIVO_COM_EXPORT extern "C" __attribute__((visibility("default")))

// In the module's one entry file, at global scope: KIVO_COM_SERVER(kClasses) where kClasses is a
// constant array of kivo::com::ClassEntry; KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks) adds an array of
// kivo::com::RegistrationHook.
// KIVO_COM_SERVER_TRACING_UNLOAD(kClasses, format) writes a debug line at each DllCanUnloadNow
// (format takes the lock count and the live objects, two %d).
#define KIVO_COM_SERVER_EXPORTS(classes, hooks, canUnload)                                         \
    KIVO_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {         \
        return ::kivo::com::serverGetClassObject(classes, rclsid, riid, ppv);                      \
    }                                                                                              \
    KIVO_COM_EXPORT HRESULT DllCanUnloadNow() {                                                    \
        return canUnload;                                                                          \
    }                                                                                              \
    KIVO_COM_EXPORT HRESULT DllRegisterServer() {                                                  \
        return ::kivo::com::registerServer(classes, hooks,                                         \
                                           reinterpret_cast<const void*>(&DllRegisterServer));     \
    }                                                                                              \
    KIVO_COM_EXPORT HRESULT DllUnregisterServer() {                                                \
        return ::kivo::com::unregisterServer(classes, hooks,                                       \
                                             reinterpret_cast<const void*>(&DllUnregisterServer)); \
    }
#define KIVO_COM_SERVER_WITH_HOOKS(classes, hooks) \
    KIVO_COM_SERVER_EXPORTS(classes, hooks, ::kivo::com::serverCanUnloadNow())
#define KIVO_COM_SERVER(classes) \
    KIVO_COM_SERVER_WITH_HOOKS(classes, ::std::span<const ::kivo::com::RegistrationHook>())
#define KIVO_COM_SERVER_TRACING_UNLOAD(classes, format)                                  \
    KIVO_COM_SERVER_EXPORTS(classes, ::std::span<const ::kivo::com::RegistrationHook>(), \
                            ::kivo::com::serverCanUnloadNowTraced(format))
