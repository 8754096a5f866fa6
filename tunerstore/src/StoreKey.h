// Opening a property object's registry key: an empty key (a hardware outside the table) opens nothing.
#pragma once

#include <string>

#include "RegData.h"

inline constexpr int REG_MODE_READ = 1;
inline constexpr int REG_MODE_WRITE = 0;

// Null for the empty key, so that the registry root is never read or written in its place.
inline const char* storeKeyPath(const std::string& key) {
    return key.empty() ? nullptr : key.c_str();
}
