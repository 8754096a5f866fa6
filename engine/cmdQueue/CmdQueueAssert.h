// Broken mailbox invariants stop the process through the standard assertion facility, naming the
// expression and the mailbox source and line that the programs' crash reports know.
#pragma once

namespace cmdqueue {

[[noreturn]] void assertFailed(const char* expression, int line);

inline void check(bool holds, const char* expression, int line) {
    if (!holds) assertFailed(expression, line);
}

}  // namespace cmdqueue
