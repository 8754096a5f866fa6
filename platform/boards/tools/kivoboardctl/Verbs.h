// kivoboardctl's verbs: one row each in the table of main.cpp.
#pragma once

#include <string>
#include <vector>

namespace kivoboardctl {

using Args = std::vector<std::string>;

struct Verb {
    const char* name;
    const char* usage;             // the arguments, for the help text
    int (*run)(const Args& args);  // args after the verb; 0 success, 1 failure, 2 bad use
};

// Parses a whole decimal number (or 0x hex with hex=true); false for anything else.
bool parseNumber(const std::string& text, long long* value, bool hex = false);

}  // namespace kivoboardctl
