// How the display tests' programs tell the test what happened: one line on standard output each.
#pragma once

#include <cstdio>
#include <string>

inline void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}
