// The simulated box, its firmware in the registry, and the usbfeed module registered and loaded.
#pragma once

#include <dlfcn.h>

#include <dshow.h>
#include <windows.h>

#include <string>

#include "UsbFeed.h"
#include "com/server.h"
#include "boards/Machine.h"
#include "boards/usbbox/UsbBox.h"
#include "kivotest/TestEnv.h"
#include "win/registry.h"

namespace usbfeedtest {

// Prepares what a usbfeed filter needs before it is created: values under one registry key and the
// registered module. setRom and setSubDevice both write through setIvacValue, so a test can change
// the box's description and then create a new filter.
inline void setIvacValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\iCompression\\iVac\\1.00.000", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

inline void setRom(const std::string& path) {
    // The size counts the terminating null, which belongs to REG_SZ data.
    setIvacValue("USBRomFile", REG_SZ, path.c_str(), static_cast<DWORD>(path.size() + 1));
}

inline void setSubDevice(DWORD id) {
    setIvacValue("USBSubDeviceId", REG_DWORD, &id, sizeof id);
}

inline const char* kBoxBoards = "[box]\nkind=111\nnumber=3\npipe3=0\nleadin=60\n";

// Loads and registers the module (once per process).
inline bool registerModule() {
    // The static keeps the first outcome, so a failed load or registration is not retried and
    // later calls return false as well.
    static void* lib = [] {
        void* l = dlopen((kivo::test::binDir() + "/libusbfeed.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l) return l;
        auto reg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(l, "DllRegisterServer"));
        if (!reg || reg() != S_OK) return static_cast<void*>(nullptr);
        return l;
    }();
    return lib != nullptr;
}

}  // namespace usbfeedtest
