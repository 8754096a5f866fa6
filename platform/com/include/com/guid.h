// GUID definitions, text forms (braced, upper case) and the GUID services of the COM runtime.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "com/hresult.h"
#include "win/types.h"

// Every GUID constant is an inline constexpr object, so headers may define them.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#define EXTERN_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
// A GUID constant from its braced text: KIVO_DEFINE_GUID_TEXT(CLSID_Foo, "{…}").
#define KIVO_DEFINE_GUID_TEXT(name, text) inline constexpr GUID name = ::kivo::com::guidFromText(text)

namespace kivo::com {

namespace detail {
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr uint32_t hexField(std::string_view s, size_t pos, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = hexDigit(s[pos + i]);
        if (d < 0) throw std::invalid_argument("GUID text has a character that is not hex");
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time (a bad text does not compile).
constexpr GUID guidFromText(std::string_view s) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        throw std::invalid_argument("GUID text must be braced and 38 characters long");
    GUID g{};
    g.Data1 = detail::hexField(s, 1, 8);
    g.Data2 = static_cast<uint16_t>(detail::hexField(s, 10, 4));
    g.Data3 = static_cast<uint16_t>(detail::hexField(s, 15, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::hexField(s, 20, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::hexField(s, 22, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::hexField(s, 25 + 2 * i, 2));
    return g;
}
constexpr GUID guidFromText(const GUID& g) {
    return g;
}

// GUID equality usable in constant expressions.
constexpr bool guidEquals(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Upper-case braced text, 38 characters.
std::string guidToString(const GUID& guid);
std::wstring guidToWString(const GUID& guid);
// Reads the braced form (hex without regard to case); false and GUID_NULL on bad text.
bool stringToGuid(std::string_view text, GUID* guid);

}  // namespace kivo::com

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

namespace std {
template <>
struct hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a =
            (static_cast<uint64_t>(g.Data1) << 32) | (static_cast<uint64_t>(g.Data2) << 16) | g.Data3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
}  // namespace std

// Braced text to CLSID: CO_E_CLASSSTRING on bad text, E_INVALIDARG on a null pointer.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Braced text to IID: E_INVALIDARG on bad text or a null pointer.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Writes the 38 characters and a terminating zero; returns 39, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced text in task memory (free with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// A random (version 4) GUID.
HRESULT CoCreateGuid(GUID* pguid);
