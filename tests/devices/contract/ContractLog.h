// A text log in the registry that the test module, the child program and the tests share: every
// process of the test sees one registry.
#pragma once

#include <string>

#include "win/registry.h"

namespace contracttest {

inline constexpr const char* kLogKey = "Software\\KivoContractTest";

inline std::string readValue(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kLogKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buf[4096] = {};
    DWORD size = sizeof buf - 1, type = 0;
    LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buf) : std::string();
}

inline void writeValue(const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kLogKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

inline std::string readLog() {
    return readValue("Log");
}
inline void appendLog(const std::string& entry) {
    writeValue("Log", readLog() + entry + ";");
}
inline void clearLog() {
    writeValue("Log", "");
}

}  // namespace contracttest
