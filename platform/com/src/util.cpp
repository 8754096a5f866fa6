// Small helpers shared by the COM layer's source files.
#include <cstring>
#include <cwctype>

#include "com/runtime.h"
#include "internal.h"

namespace kivo::com::detail {

// Covers ASCII and Latin-1 only: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter. The
// length never changes.
std::wstring upperWide(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            c = static_cast<wchar_t>(c - 0x20);
    }
    return out;
}

bool equalsNoCaseWide(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && upperWide(a) == upperWide(b);
}

// A null pointer counts as an empty string.
size_t wideLength(const OLECHAR* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// The caller frees the result with CoTaskMemFree(). Null means the allocation failed; an empty
// input still yields a terminated string.
LPOLESTR taskMemString(std::wstring_view s) {
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (!p) return nullptr;
    if (!s.empty()) std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
    p[s.size()] = 0;
    return p;
}

}  // namespace kivo::com::detail
