// Shared helpers of the file, module and process areas: path resolution and text conversion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace kivo::win::detail {

inline bool isPathSep(char c) {
    return c == '\\' || c == '/';
}
inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equalsNoCase(std::string_view a, std::string_view b);
std::string lowerAscii(std::string_view s);

// Resolves a Windows or Linux path to a Linux path; returns ERROR_SUCCESS or the Win32 error
// (ERROR_BAD_NETPATH for an unmapped UNC name, ERROR_INVALID_NAME for device names,
// ERROR_PATH_NOT_FOUND for an empty one).
DWORD resolvePath(std::string_view path, std::string* out);
// True for "\\.\x" and "\\?\x" names that do not name a drive path (device paths).
bool isDevicePath(std::string_view path, std::string* deviceName);
// True when drive `letter` is there: its folder is named by $KIVO_DRIVE_X or its default exists.
bool drivePresent(char letter);
// The drive letter whose mapped root holds `hostPath` (upper case), or 0.
char driveOfHostPath(const std::string& hostPath);
// Creates a folder and its parents (mode 0755); true when it exists afterwards.
bool makeDirectories(const std::string& hostPath);
// The type a test or KIVO_DRIVE_TYPES gives a letter; DRIVE_UNKNOWN when none.
UINT driveTypeOverride(char letter);
// The Win32 error for an errno value of a file operation.
DWORD errorFromErrno(int err);
// The parent folder of a Linux path ("/" for "/x"); empty for a bare name.
std::string parentOf(const std::string& hostPath);

// UTF-8 and wide (UTF-32 wchar_t) text.
std::string narrow(const wchar_t* s);
std::wstring widen(std::string_view s);

// Copies `text` into a caller's buffer of `size` chars by the usual Win32 rule: returns the
// length without the terminator when it fits, else the size needed with the terminator.
DWORD copyOut(const std::string& text, char* buffer, DWORD size);

}  // namespace kivo::win::detail
