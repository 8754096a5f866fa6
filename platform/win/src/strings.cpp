// UTF-8 / wide conversion and the ANSI string functions (the ANSI code page is UTF-8 here).
#include "win/strings.h"

#include <cstring>
#include <cwchar>

#include "win/error.h"

namespace {

// Stands in for each invalid sequence when the caller did not ask for an error.
constexpr char32_t kReplacement = 0xFFFD;

// All of these pages are converted as UTF-8. The public functions differ only in their argument
// checks, which are stricter for CP_UTF8.
bool isKnownCodePage(UINT cp) {
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

// Decodes one UTF-8 sequence at s[i]; returns false (and consumes one byte) when it is invalid:
// overlong forms, surrogates and values above U+10FFFF are invalid.
bool decodeUtf8(const unsigned char* s, size_t n, size_t& i, char32_t& out) {
    unsigned char c = s[i];
    if (c < 0x80) {
        out = c;
        ++i;
        return true;
    }
    int len;
    char32_t cp;
    // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so
    // those leads fall to the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        ++i;
        return false;
    }
    // A sequence cut off by the end of the input is invalid, and this test keeps the loop below
    // from reading past n.
    if (i + len > n) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char t = s[i + k];
        if ((t & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the bytes after it are examined again. E2 82 41
            // yields two failures and then 'A'; skipping the whole length would lose the 'A'.
            ++i;
            return false;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    // Needs the finished value: E0 80 80 decodes to 0, which is overlong for three bytes, and ED
    // A0 80 decodes to the surrogate 0xD800. Two-byte forms need no overlong test because the lead
    // range already excludes them.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    out = cp;
    i += len;
    return true;
}

// Does not check cp; callers pass a decoded code point or kReplacement. 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one code point from wide (UTF-32 or UTF-16) input, joining a UTF-16 surrogate pair; false when
// invalid.
template <typename Unit>
bool nextWide(const Unit* s, size_t n, size_t& i, char32_t& out) {
    char32_t c = static_cast<char32_t>(s[i]);
    ++i;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < n) {
            char32_t lo = static_cast<char32_t>(s[i]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                ++i;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                out = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                return true;
            }
        }
        // Only the high surrogate has been consumed, so the unit after it is read on its own in
        // the next call.
        return false;
    }
    // The upper limit matters for 32-bit units. A negative wchar_t becomes a huge char32_t and is
    // rejected here as well.
    if ((c >= 0xDC00 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    out = c;
    return true;
}

// 0xD7 is the multiplication sign, which sits among the capitals but has no case. The range stops
// at 0xDE because 0xDF, the sharp s, has no capital in Latin-1.
bool isUpperLatin1(char32_t cp) {
    return cp >= 0xC0 && cp <= 0xDE && cp != 0xD7;
}
// Mirrors the capital range 0x20 higher, leaving out the division sign 0xF7. 0xFF is absent
// because its capital lies outside Latin-1; mapCase and foldLower treat it separately.
bool isLowerLatin1(char32_t cp) {
    return cp >= 0xE0 && cp <= 0xFE && cp != 0xF7;
}

// Maps the letters in place; mapping never changes a sequence's length (ASCII, Latin-1, and ÿ/Ÿ).
void mapCase(char* s, size_t n, bool upper) {
    auto* u = reinterpret_cast<unsigned char*>(s);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = u[i];
        if (c < 0x80) {
            if (upper && c >= 'a' && c <= 'z') u[i] = static_cast<unsigned char>(c - 32);
            if (!upper && c >= 'A' && c <= 'Z') u[i] = static_cast<unsigned char>(c + 32);
            continue;
        }
        // A lead byte at the end of the buffer or without a continuation byte stays as it is, so
        // text cut in mid-sequence is not damaged further.
        if (i + 1 >= n || (u[i + 1] & 0xC0) != 0x80) continue;
        // Only C3 (U+00C0 to U+00FF) and C5 (which holds U+0178) can lead a letter mapped here.
        // Other bytes are stepped over one at a time, and their continuation bytes fail this same
        // test.
        if (c != 0xC3 && c != 0xC5) continue;
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9; raised to 0xC9 it is written back as C3 89.
        char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (u[i + 1] & 0x3F);
        char32_t to = cp;
        if (upper && isLowerLatin1(cp)) to = cp - 0x20;
        if (!upper && isUpperLatin1(cp)) to = cp + 0x20;
        if (upper && cp == 0xFF) to = 0x178;
        if (!upper && cp == 0x178) to = 0xFF;
        if (to != cp) {
            // The lead byte has to be rewritten too: 0xFF is C3 BF, but its capital 0x178 is C5
            // B8.
            u[i] = static_cast<unsigned char>(0xC0 | (to >> 6));
            u[i + 1] = static_cast<unsigned char>(0x80 | (to & 0x3F));
        }
        // Steps over the continuation byte; the loop's own increment accounts for the lead.
        ++i;
    }
}

// Folds the same letters that mapCase lowers, but on decoded code points. The two must stay in
// step, or comparison and conversion would disagree about case.
char32_t foldLower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (isUpperLatin1(cp)) return cp + 0x20;
    if (cp == 0x178) return 0xFF;
    return cp;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // Zero is an error for the input length but not for the output length, where it asks for the
    // required size. Converting a buffer onto itself is refused, since output would overwrite
    // input not yet read.
    if (!isKnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
        cchWideChar < 0 || (lpWideCharStr == nullptr && cchWideChar > 0) ||
        (lpWideCharStr &&
         static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (CodePage == CP_UTF8 && (dwFlags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is part of the input, so it is converted and counted; with an
    // explicit length the output is terminated only if the input contained a NUL.
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    size_t count = 0;
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        if (!decodeUtf8(s, n, i, cp)) {
            if (dwFlags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        // With cchWideChar 0 the loop only counts. Each code point takes one wchar_t, so the two
        // bytes C3 A9 count as 1.
        if (cchWideChar > 0) {
            // Found while writing, so the buffer already holds the first cchWideChar characters
            // when this error is returned.
            if (count >= static_cast<size_t>(cchWideChar)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            lpWideCharStr[count] = static_cast<wchar_t>(cp);
        }
        ++count;
    }
    return static_cast<int>(count);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    if (!isKnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (lpMultiByteStr == nullptr && cbMultiByte > 0) ||
        (lpMultiByteStr &&
         static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (CodePage == CP_UTF8) {
        if ((dwFlags & ~WC_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // UTF-8 can represent every valid code point, so the default-character arguments are
        // accepted only with the other code pages.
        if (lpDefaultChar || lpUsedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    size_t n = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    // Cleared before the loop, so the flag ends up TRUE only if some unit could not be converted.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    // The whole result is built first, so an error or a short buffer leaves lpMultiByteStr
    // untouched, unlike the direct writes in MultiByteToWideChar.
    std::string out;
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        if (!nextWide(lpWideCharStr, n, i, cp)) {
            if (dwFlags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            if (lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
            // The caller's default is a single byte and is added as it is; without one,
            // kReplacement adds the three bytes EF BF BD.
            if (lpDefaultChar) {
                out += *lpDefaultChar;
                continue;
            }
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    // A zero cbMultiByte skips the copy, and the return value is then the size the caller has to
    // provide.
    if (cbMultiByte > 0) {
        if (out.size() > static_cast<size_t>(cbMultiByte)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpMultiByteStr, out.data(), out.size());
    }
    return static_cast<int>(out.size());
}

int WINAPI lstrlenA(LPCSTR lpString) {
    return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}
int WINAPI lstrlenW(LPCWSTR lpString) {
    return lpString ? static_cast<int>(std::wcslen(lpString)) : 0;
}

// Null arguments give a null result instead of a crash. The destination size is not known here, so
// the caller must provide room for the text and its terminator.
LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    return std::strcpy(lpString1, lpString2);
}

// iMaxLength includes the terminator: a limit of 5 copies "abcdef" as "abcd". A limit of zero or
// less leaves the destination unchanged. The cut is made by bytes and may split a UTF-8 sequence.
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    if (!lpString1 || !lpString2 || iMaxLength <= 0) return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = '\0';
    return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    return std::strcat(lpString1, lpString2);
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    return std::wcscpy(lpString1, lpString2);
}

// Null compares as an empty string. The result is reduced to -1, 0 or 1 because strcmp promises
// only the sign.
int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    int r = std::strcmp(lpString1 ? lpString1 : "", lpString2 ? lpString2 : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Goes through wide text so that both variants share the folding of lstrcmpiW, including the
// Latin-1 letters. Invalid bytes turn into U+FFFD first, so different invalid bytes compare as
// equal.
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    std::wstring a = kivo::win::toWide(lpString1 ? lpString1 : "");
    std::wstring b = kivo::win::toWide(lpString2 ? lpString2 : "");
    return lstrcmpiW(a.c_str(), b.c_str());
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    const wchar_t* a = lpString1 ? lpString1 : L"";
    const wchar_t* b = lpString2 ? lpString2 : L"";
    for (;; ++a, ++b) {
        char32_t ca = foldLower(static_cast<char32_t>(*a));
        char32_t cb = foldLower(static_cast<char32_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Reached only when both characters are equal, so zero means both strings ended together.
        // When one ends earlier its 0 is the smaller value: "ab" against "abc" gives -1.
        if (ca == 0) return 0;
    }
}

namespace {
// CharUpperA and CharLowerA take either a string or a character packed into the pointer; a value
// below 0x10000 is taken as a character. Null falls in this group and comes back as null.
bool isSingleChar(LPCSTR p) {
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

LPSTR charCase(LPSTR lpsz, bool upper) {
    if (isSingleChar(lpsz)) {
        char c = static_cast<char>(reinterpret_cast<uintptr_t>(lpsz) & 0xFF);
        // With a single byte only ASCII letters can change, because mapCase needs two bytes for
        // the others.
        mapCase(&c, 1, upper);
        // The step through unsigned char prevents sign extension: 0xE9 comes back as 0xE9 and not
        // with all its upper bits set.
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(c)));
    }
    mapCase(lpsz, std::strlen(lpsz), upper);
    return lpsz;
}
}  // namespace

LPSTR WINAPI CharUpperA(LPSTR lpsz) {
    return charCase(lpsz, true);
}
LPSTR WINAPI CharLowerA(LPSTR lpsz) {
    return charCase(lpsz, false);
}

// The length is in bytes and a NUL does not stop the mapping, so the caller must own all cchLength
// bytes.
DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength) {
    if (!lpsz) return 0;
    mapCase(lpsz, cchLength, true);
    return cchLength;
}

DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
    if (!lpsz) return 0;
    mapCase(lpsz, cchLength, false);
    return cchLength;
}

namespace kivo::win {

// Does not fail: each invalid sequence becomes U+FFFD. Callers that need to detect bad input use
// MultiByteToWideChar with MB_ERR_INVALID_CHARS.
std::wstring toWide(std::string_view utf8) {
    std::wstring out;
    // One wide character per input byte is the upper limit, so the string does not have to grow in
    // the loop.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!decodeUtf8(s, utf8.size(), i, cp)) cp = kReplacement;
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    // A lower bound only: a wide character takes one to four bytes, so text beyond ASCII may still
    // make the string grow.
    out.reserve(wide.size());
    size_t i = 0;
    while (i < wide.size()) {
        char32_t cp;
        if (!nextWide(wide.data(), wide.size(), i, cp)) cp = kReplacement;
        appendUtf8(out, cp);
    }
    return out;
}

// A surrogate pair is joined by nextWide and written as one four-byte sequence; an unpaired
// surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    size_t i = 0;
    while (i < utf16.size()) {
        char32_t cp;
        if (!nextWide(utf16.data(), utf16.size(), i, cp)) cp = kReplacement;
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!decodeUtf8(s, utf8.size(), i, cp)) cp = kReplacement;
        if (cp >= 0x10000) {
            // Reverses the joining in nextWide: 0x1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Changes only a to z and ignores the locale. Bytes of 0x80 and above stay as they are, so UTF-8
// sequences survive; upperAnsi also maps the Latin-1 letters.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Folds ASCII letters only, so an accented capital and its small form differ here although
// lstrcmpiW treats them as equal. Folding keeps the length, which makes the early size test valid.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Maps a copy by size and not up to a NUL, so text after an embedded NUL is mapped too. The length
// stays the same, which lets mapCase work inside the string's own buffer.
std::string upperAnsi(std::string_view text) {
    std::string out(text);
    mapCase(out.data(), out.size(), true);
    return out;
}

}  // namespace kivo::win
