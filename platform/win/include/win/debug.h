// Debug output (OutputDebugString to the debug sink) and the system's texts of error codes.
//
// The sink is named by KIVO_DEBUG_OUTPUT: "stderr", a file path (appended to), or empty or
// "none" for nothing. It is read at the first output and again after testing::resetDebugOutput.
// Each call is written as one whole line (a newline is added when the text has none), so
// lines of several threads or processes never mix.
#pragma once

#include <functional>
#include <string>

#include "win/types.h"

#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_RESOURCE_LANG_NOT_FOUND 15100L

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu

void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
#define OutputDebugString OutputDebugStringA
BOOL WINAPI IsDebuggerPresent();

// Only FORMAT_MESSAGE_FROM_SYSTEM is provided: the English text of an error code, ending
// in "\r\n" (a non-zero FORMAT_MESSAGE_MAX_WIDTH_MASK width drops that line end). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer points to a pointer that receives a buffer to
// free with LocalFree. Inserts such as %1 stay as they are. Arguments is not read.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, void* Arguments);
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, void* Arguments);
#define FormatMessage FormatMessageA

namespace kivo::win {

// The system's English text of an error code without the line end; empty when unknown.
std::string systemErrorText(DWORD code);

namespace testing {
// Receives the text of every OutputDebugString call (as given, from any thread), in
// addition to the sink. An empty function removes the capture.
void setDebugCapture(std::function<void(const std::string&)> capture);
// Forgets the sink (KIVO_DEBUG_OUTPUT is read again at the next output) and the capture.
void resetDebugOutput();
}  // namespace testing

}  // namespace kivo::win
