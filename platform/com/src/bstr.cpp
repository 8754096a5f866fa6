// BSTR allocation with its 32-bit byte-count prefix, and UTF-8/wide conversion.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "win/strings.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

// Allocates room for byteLen bytes plus a whole zero OLECHAR, prefixed by the count.
BSTR allocBytes(const void* data, size_t byteLen) {
    if (byteLen > std::numeric_limits<uint32_t>::max() - 2 * sizeof(OLECHAR)) return nullptr;
    size_t rounded = (byteLen + sizeof(OLECHAR) - 1) / sizeof(OLECHAR) * sizeof(OLECHAR);
    auto* base = static_cast<unsigned char*>(std::malloc(kPrefix + rounded + sizeof(OLECHAR)));
    if (!base) return nullptr;
    uint32_t count = static_cast<uint32_t>(byteLen);
    std::memcpy(base, &count, kPrefix);
    unsigned char* text = base + kPrefix;
    if (data)
        std::memcpy(text, data, byteLen);
    else
        std::memset(text, 0, byteLen);
    std::memset(text + byteLen, 0, rounded - byteLen + sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(text);
}

unsigned char* baseOf(BSTR s) {
    return reinterpret_cast<unsigned char*>(s) - kPrefix;
}

size_t wideLen(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(wideLen(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > (std::numeric_limits<uint32_t>::max() - 2 * sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    return allocBytes(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return allocBytes(psz, len);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    return SysReAllocStringLen(pbstr, psz, psz ? static_cast<UINT>(wideLen(psz)) : 0);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // psz may point into the old string, so copy before freeing it.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(baseOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t count;
    std::memcpy(&count, baseOf(bstr), kPrefix);
    return count;
}

UINT SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

namespace kivo::com {

std::wstring utf8ToWide(std::string_view text) {
    return kivo::win::toWide(text);
}
std::string wideToUtf8(std::wstring_view text) {
    return kivo::win::toUtf8(text);
}

}  // namespace kivo::com
