// GUID text forms and random GUIDs.
#include "com/guid.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "com/runtime.h"

namespace kivo::com {

// Converts GUIDs to and from the 38-character form in braces and creates random ones. guidToString
// does the formatting for all the output functions, and parseBraced does the parsing for all the
// input functions, in narrow and wide text alike. When parsing fails, the callers set the result
// to GUID_NULL, so an old value never remains.
std::string guidToString(const GUID& g) {
    // 38 characters plus the terminator.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

// The text is pure ASCII, so widening each character is a correct conversion.
std::wstring guidToWString(const GUID& g) {
    std::string s = guidToString(g);
    return std::wstring(s.begin(), s.end());
}

namespace {

template <class Char>
bool parseBraced(const Char* s, size_t n, GUID* out) {
    // The length is compared first, which keeps the fixed positions after it in range.
    if (n != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
        return false;
    auto field = [&](size_t pos, size_t digits, uint32_t* v) {
        *v = 0;
        for (size_t i = 0; i < digits; ++i) {
            Char c = s[pos + i];
            // Checked before narrowing, since a wide character such as U+0141 could otherwise turn
            // into 'A' and pass as a digit.
            if (c < 0 || c > 127) return false;
            int d = detail::hexDigit(static_cast<char>(c));
            if (d < 0) return false;
            *v = (*v << 4) | static_cast<uint32_t>(d);
        }
        return true;
    };
    // Filled separately so that out changes only when the whole text is valid.
    GUID g{};
    uint32_t v = 0;
    if (!field(1, 8, &v)) return false;
    g.Data1 = v;
    if (!field(10, 4, &v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!field(15, 4, &v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    if (!field(20, 2, &v)) return false;
    g.Data4[0] = static_cast<uint8_t>(v);
    if (!field(22, 2, &v)) return false;
    g.Data4[1] = static_cast<uint8_t>(v);
    // The last group starts at position 25 with two digits per byte, so the sixth byte is read at
    // 35 and 36.
    for (int i = 0; i < 6; ++i) {
        if (!field(25 + 2 * i, 2, &v)) return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}

size_t wideLength(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

bool stringToGuid(std::string_view text, GUID* guid) {
    if (!guid) return false;
    if (parseBraced(text.data(), text.size(), guid)) return true;
    *guid = GUID_NULL;
    return false;
}

}  // namespace kivo::com

// Text that does not start with a brace gets a second chance as a ProgID; malformed text in braces
// does not. A failed lookup also ends with GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid || !lpsz) return E_INVALIDARG;
    size_t n = kivo::com::wideLength(lpsz);
    if (kivo::com::parseBraced(lpsz, n, pclsid)) return S_OK;
    *pclsid = GUID_NULL;
    // Text without braces may be a ProgID.
    if (n > 0 && lpsz[0] != L'{' && SUCCEEDED(CLSIDFromProgID(lpsz, pclsid))) return S_OK;
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

// Unlike CLSIDFromString, this accepts the braced form only and reports bad text as E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid || !lpsz) return E_INVALIDARG;
    if (kivo::com::parseBraced(lpsz, kivo::com::wideLength(lpsz), lpiid)) return S_OK;
    *lpiid = GUID_NULL;
    return E_INVALIDARG;
}

// Returns the characters written including the terminator, or 0 without writing anything when the
// buffer holds fewer than 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < 39) return 0;
    std::string s = kivo::com::guidToString(rguid);
    for (size_t i = 0; i < s.size(); ++i) lpsz[i] = static_cast<OLECHAR>(s[i]);
    lpsz[38] = 0;
    return 39;
}

// The string comes from CoTaskMemAlloc, so the caller releases it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*lplpsz) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, 39);
    return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
    return StringFromCLSID(rclsid, lplpsz);
}

HRESULT CoCreateGuid(GUID* pguid) {
    if (!pguid) return E_INVALIDARG;
    std::random_device rd;
    uint8_t b[16];
    // Four 32-bit draws fill the 16 bytes.
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = rd();
        std::memcpy(b + i, &r, 4);
    }
    // The masks keep the random low bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in b[8]
    // below.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // The fields are put together with the high byte first, so the version digit from b[6] comes
    // first in the third group of the text on any host.
    pguid->Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    pguid->Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    pguid->Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    std::memcpy(pguid->Data4, b + 8, 8);
    return S_OK;
}
