// Windows wide printf conventions mapped onto glibc's vswprintf.
#include "trace/WideFormat.h"

#include <cwchar>
#include <cwctype>

namespace kivo::irtrace {

namespace {

// Rewrites a printf format written for Windows wide functions into one glibc's vswprintf reads the
// same way, then formats with it. toHostWideFormat copies the text and rebuilds each % directive
// piece by piece; formatWide runs the result into the caller's buffer, and formatWideArgs is its
// variadic front. The main difference handled is text: a plain %s means wide text on Windows but
// narrow text in glibc.
bool isFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'';
}

}  // namespace

std::wstring toHostWideFormat(const wchar_t* format) {
    std::wstring out;
    if (!format) return out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        // Remembers where this directive begins in out, so that a rejected one can be cut off
        // whole, flags and width included.
        std::size_t start = out.size();
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        while (isFlag(*p)) out += *p++;
        while (std::iswdigit(*p) || *p == L'*') out += *p++;
        if (*p == L'.') {
            out += *p++;
            while (std::iswdigit(*p) || *p == L'*') out += *p++;
        }
        // Length: h (narrow for text), l/w (wide), I64, I32, I, and the C ones as they are.
        std::wstring length;
        bool narrow = false, wide = false;
        for (;;) {
            if (*p == L'h') {
                narrow = true;
                length += *p++;
            } else if (*p == L'l' || *p == L'w') {
                wide = true;
                length += L'l';
                ++p;
            } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
                length += L"ll";
                p += 3;
            } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
                // I32 adds nothing, since int is already 32 bits: %I32u becomes %u, while %I64u
                // becomes %llu.
                p += 3;
            } else if (*p == L'I') {
                length += L'z';
                ++p;
            } else if (*p == L'L' || *p == L'z' || *p == L'j' || *p == L't' || *p == L'q') {
                length += *p++;
            } else {
                break;
            }
        }
        wchar_t conv = *p;
        if (!conv) break;
        ++p;
        if (conv == L's' || conv == L'c' || conv == L'S' || conv == L'C') {
            bool upper = conv == L'S' || conv == L'C';
            // An explicit l or w wins, then h; otherwise lower case is wide and upper case narrow.
            // So %-10s becomes %-10ls, %S becomes %s and %hs becomes %s.
            bool asWide = wide || (!narrow && !upper);
            if (asWide) out += L'l';
            out += (conv == L'S' || conv == L's') ? L's' : L'c';
        } else if (conv == L'n') {
            // Writing through an argument is never wanted in a trace.
            out.resize(start);
        } else {
            out += length;
            out += conv;
        }
    }
    return out;
}

std::size_t formatWide(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
    if (!buffer || size == 0) return 0;
    buffer[0] = L'\0';
    std::wstring host = toHostWideFormat(format);
    int n = std::vswprintf(buffer, size, host.c_str(), args);
    // vswprintf returns a negative value when the text does not fit, not the needed length. This
    // terminator bounds the wcslen below.
    buffer[size - 1] = L'\0';
    if (n >= 0) return static_cast<std::size_t>(n);
    // Cut (or an unconvertible narrow argument): keep what was written.
    return std::wcslen(buffer);
}

std::size_t formatWideArgs(wchar_t* buffer, std::size_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::size_t n = formatWide(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // namespace kivo::irtrace
