// The process-wide debug trace: per-program category switches and log file under HKLM\SOFTWARE\KbmDebug.
#pragma once

#include <cstddef>

#include "win/types.h"

// One category record of a program's table; each program picks its own name length
// (KeyBeam 64 characters, Tunely 32).
template <std::size_t NameChars>
struct TRACE_CATEGORY_T {
    DWORD dwDefault;  // 1 = on
    WCHAR szName[NameChars];
};

// The untyped form of TraceInit: a table of count records of recordSize bytes, each a DWORD
// default followed by a zero-terminated wide name filling the rest of the record.
DWORD TraceInitTable(HINSTANCE hInstance, const void* table, DWORD count, std::size_t recordSize);

// Called once at program start, before any trace; answers the start time (timeGetTime).
template <std::size_t NameChars>
DWORD TraceInit(HINSTANCE hInstance, const TRACE_CATEGORY_T<NameChars>* table, DWORD count) {
    return TraceInitTable(hInstance, table, count, sizeof(TRACE_CATEGORY_T<NameChars>));
}

// One line of category's text, from any thread. The format follows the Windows wide printf:
// %s and %c take wide text, %hs, %S, %hc and %C narrow text (see trace/WideFormat.h).
// A text longer than the line is cut; the line always ends in "\r\n".
void TracePrint(DWORD category, const WCHAR* format, ...);

// Called once at program end; later traces print nothing.
void TraceUninit();

// A line holds at most this many wide characters, its terminating zero included.
constexpr std::size_t TRACE_LINE_CHARS = 2000;
