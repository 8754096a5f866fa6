// Text splitters: pieces between separators, and items between open and close characters.
#pragma once

#include <string>
#include <vector>

// The ordered list of texts that the splitters fill.
using StringList = std::vector<std::string>;

// Clears out and fills it with the trimmed pieces between separators (empty pieces kept); their number.
int splitString(const char* text, StringList* out, char separator);
// Appends the trimmed text between each open character and the next close character; always 1.
int extractDelimitedItems(const char* text, StringList* out, char open, char close);
// The text without leading and trailing blanks and control characters.
std::string trimText(const std::string& text);

// When the pause (time-shift ring) file name equals the record file name, ignoring letter case, the name
// the ring file takes instead, so that it never overwrites the recording: the record file's folder (up
// to its last "\" or drive colon, closed by a "\"; a lone "\" when it has none), "temp_" and its name.
// Empty when the two names differ.
std::string pauseNameApartFromRecord(const char* recordName, const char* pauseName);
