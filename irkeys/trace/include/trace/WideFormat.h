// Wide printf with the Windows meaning of its conversions, bounded to a caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace kivo::irtrace {

// The glibc form of a Windows wide format: %s and %c (wide on Windows) become %ls and %lc,
// %S, %C, %hs and %hc (narrow) become %s and %c, I64 becomes ll, I32 goes, I becomes z.
std::wstring toHostWideFormat(const wchar_t* format);

// Formats into buffer (size wide characters, terminator included) with the Windows meaning of
// the format; text that does not fit is cut. Answers the characters written, without the zero.
std::size_t formatWide(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args);
std::size_t formatWideArgs(wchar_t* buffer, std::size_t size, const wchar_t* format, ...);

}  // namespace kivo::irtrace
