// The text form shared by dvbtFreq.frq and fmFreq.frq: lines, numbers, station names and the atomic write.
#pragma once

#include <string>
#include <vector>

namespace frqtext {

// Every line of the file without its line end; false when the file cannot be read.
bool readLines(const std::string& path, std::vector<std::string>* lines);
// Writes the lines with CR LF into a temporary file beside path, then renames it over path, so that a
// reader never sees a half-written list; false (and path untouched) when that fails.
bool writeLinesAtomically(const std::string& path, const std::vector<std::string>& lines);
// False when the folder of path lies on a CD-ROM or a network drive, where the lists are not rewritten.
bool isWritableDrive(const std::string& path);

// The text after the first "=" of a line; empty without one.
std::string valueOf(const std::string& line);
// A decimal integer with leading blanks skipped; fallback when the text starts with no integer.
int integerOf(const std::string& text, int fallback);
// The text without leading and trailing blanks and control characters.
std::string trimmed(const std::string& text);

// A name as written in a "chName = " line: '%', control characters (line breaks too), brackets, the
// blanks at either end and the key word "theFreq" are written as %XX, so that no name can end its line,
// read as a header or a key, or lose its blanks.
std::string encodeName(const std::string& name);
// The name back from its written form; a '%' not followed by two hex digits stays as it is.
std::string decodeName(const std::string& text);

}  // namespace frqtext
