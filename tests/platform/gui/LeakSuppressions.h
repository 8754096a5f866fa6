// Leaks that are not ours, left out of the sanitizer's report (exported by the test programs).
#pragma once

// fontconfig keeps what it parsed from its configuration until exit.
// Included by exactly one file of each program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
