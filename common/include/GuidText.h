// GUIDs as text: the 38-character braced form with upper-case digits, and a tolerant reader of it.
#pragma once

#include <string>

#include "win/types.h"

// Length of "{12345678-1234-1234-1234-123456789012}".
inline constexpr int GUID_TEXT_LENGTH = 38;

// 1 and *guid set when text is a GUID in braced form once upper-cased and stripped of every
// character that cannot belong to it; 0 otherwise (*guid untouched).
int stringToGuid(const char* text, GUID* guid);
// The braced form with upper-case hexadecimal digits, as the registry stores CLSIDs.
std::string guidToString(const GUID& guid);
// The same into buffer (at most bufferSize - 1 characters); false when it does not fit whole.
bool guidToString(const GUID& guid, char* buffer, int bufferSize);
