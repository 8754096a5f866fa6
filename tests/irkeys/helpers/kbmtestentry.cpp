// A module with rundll32-style entries for the executive's tests: each writes what it was given.
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "win/strings.h"
#include "win/types.h"

namespace {

// Without KBM_TEST_ENTRY_OUT nothing is written. Mode "w" empties the file, so it holds the last
// call alone. The text comes last since it may hold spaces: window 0x10, show 5 and "a b" through
// EntryW give "W 10 5 a b".
void record(char kind, HWND hwnd, const char* text, int show) {
    const char* out = std::getenv("KBM_TEST_ENTRY_OUT");
    if (!out) return;
    if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%c %llx %d %s", kind,
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)), show, text);
        std::fclose(f);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void EntryW(HWND hwnd, HINSTANCE, LPWSTR text, int show) {
    // The converted string is a temporary that lives until record returns.
    record('W', hwnd, kivo::win::toUtf8(text).c_str(), show);
}

extern "C" __attribute__((visibility("default"))) void NarrowA(HWND hwnd, HINSTANCE, LPSTR text, int show) {
    record('A', hwnd, text, show);
}

extern "C" __attribute__((visibility("default"))) void Plain(HWND hwnd, HINSTANCE, LPSTR text, int show) {
    record('P', hwnd, text, show);
}
