// Helpers that the COM layer's source files share.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace kivo::com::detail {

// Drops every entry of the running object table (releasing the objects).
void resetRunningObjectTable();
// Case-insensitive comparison for names of streams, properties and items (ASCII and Latin letters).
bool equalsNoCaseWide(std::wstring_view a, std::wstring_view b);
std::wstring upperWide(std::wstring_view s);
// A copy in task memory, zero-terminated.
LPOLESTR taskMemString(std::wstring_view s);
size_t wideLength(const OLECHAR* s);

}  // namespace kivo::com::detail
