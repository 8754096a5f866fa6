// Profile (ini file) functions of the Win32 API: read and key-by-key update of ini files.
#pragma once

#include "win/types.h"

// A file name without a folder names a file in the Windows folder, as on Windows. Section and key
// names compare without case; files are read and written as bytes (UTF-8 or ANSI), a UTF-8 byte-order
// mark is skipped on read; lines end in CR LF when written, LF alone is accepted on read. Each write
// replaces the file atomically (temporary file in the same folder, flushed, then renamed).

// lpAppName null: every section name; lpKeyName null: every key of the section; each name ends in a
// zero and the list in a second one. Returns the characters copied without the final zero (size - 1
// for a cut value, size - 2 for a cut list).
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// The leading decimal (or 0x hexadecimal) number of the value, negative allowed; nDefault when absent.
UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Every "key=value" line of the section, each zero-terminated, a second zero at the end.
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                       LPCSTR lpFileName);
DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);

// Creates file, section and key as needed; lpString null deletes the key, lpKeyName null the section.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                       LPCSTR lpFileName);
// Replaces the section's lines by lpString ("key=value" entries, each zero-terminated, double zero at
// the end); the section is created when missing.
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);

#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define GetPrivateProfileSection GetPrivateProfileSectionA
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesA
#define WritePrivateProfileString WritePrivateProfileStringA
#define WritePrivateProfileSection WritePrivateProfileSectionA
