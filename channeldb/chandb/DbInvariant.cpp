// Reporting of broken invariants of the static data.
#include "DbInvariant.h"

#include <string>

#include <windows.h>

void reportBrokenInvariant(const char* expression, const char* source, int line) {
    std::string text = std::string("Assertion failed: ") + expression + ", file " + source + ", line " +
                       std::to_string(line) + "\n";
    OutputDebugStringA(text.c_str());
}
