// String conversion and ANSI string functions of the Win32 API, and the layer's own UTF-8 helpers.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

// Here the ANSI code page (CP_ACP, CP_THREAD_ACP, CP_OEMCP) is UTF-8, like CP_UTF8. wchar_t is 32 bits,
// so a wide string holds one UTF-32 code point per wchar_t; surrogate pairs met in wide input are joined.
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF7 65000u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// cbMultiByte -1: src is zero-terminated and the count includes the terminator. cchWideChar 0: returns
// the size needed. Invalid UTF-8 becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS. A short buffer fails with ERROR_INSUFFICIENT_BUFFER.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar and lpUsedDefaultChar must be null for CP_UTF8 (as on Windows); for CP_ACP an
// unconvertible character becomes *lpDefaultChar (else U+FFFD) and sets *lpUsedDefaultChar.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

int WINAPI lstrlenA(LPCSTR lpString);
int WINAPI lstrlenW(LPCWSTR lpString);
LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 bytes and always terminates.
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
// Compares without case (ASCII and Latin-1 letters); <0, 0, >0.
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// ANSI case mapping in place: ASCII letters and the Latin-1 letters (two-byte UTF-8 sequences, whose
// length never changes). A pointer whose upper bits are zero is a single character, as on Windows.
LPSTR WINAPI CharUpperA(LPSTR lpsz);
DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
LPSTR WINAPI CharLowerA(LPSTR lpsz);
DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);

#define lstrlen lstrlenA
#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define CharUpper CharUpperA
#define CharUpperBuff CharUpperBuffA
#define CharLower CharLowerA
#define CharLowerBuff CharLowerBuffA

namespace kivo::win {

// UTF-8 to wide (UTF-32 in wchar_t); invalid bytes become U+FFFD.
std::wstring toWide(std::string_view utf8);
// Wide (UTF-32, surrogate pairs joined) to UTF-8; invalid code points become U+FFFD.
std::string toUtf8(std::wstring_view wide);
// UTF-16 (device strings, descriptors) to and from UTF-8.
std::string utf16ToUtf8(std::u16string_view utf16);
std::u16string utf8ToUtf16(std::string_view utf8);

// ASCII letters only; other bytes (UTF-8 sequences) pass through.
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
// The ANSI upper case of CharUpperA (ASCII and Latin-1 letters).
std::string upperAnsi(std::string_view text);

}  // namespace kivo::win
