// Leaks that are not ours, left out of the sanitizer's report. Every test executable gets them
// through the test main; a test's helper program includes this in exactly one of its files and
// exports the symbol (-Wl,--export-dynamic-symbol=__lsan_default_suppressions), since the
// sanitizer runtime is a shared library.
#pragma once

// fontconfig keeps what it parsed from its configuration until exit (any text drawn through Qt);
// libdbus keeps its connection data, which Qt's X platform opens, likewise.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
