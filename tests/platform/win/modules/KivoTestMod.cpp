// A module that the LoadLibrary tests load by its Windows name ("KivoTestMod.DLL").
//
// DllMain appends "attach <path>" and "detach" lines to the file KIVO_TESTMOD_LOG names.
#include <cstdio>
#include <cstdlib>

#include "win/module.h"

#define TESTMOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void logLine(const char* what, HINSTANCE self) {
    const char* log = std::getenv("KIVO_TESTMOD_LOG");
    if (!log) return;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, sizeof path);
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s\n", what, path);
        std::fclose(f);
    }
}
}  // namespace

KIVO_VERSION_INFO("FileVersion=2.5.0.17\nProductName=Kivo Test Module\nLegalCopyright=(c) Kivo \xc3\xa4\n");

TESTMOD_EXPORT int KivoTestMod_add(int a, int b) {
    return a + b;
}
TESTMOD_EXPORT __attribute__((alias("KivoTestMod_add"))) int _KivoTestMod_add(int a, int b);

// LoadLibrary called from inside this module: finds modules beside it.
TESTMOD_EXPORT HMODULE KivoTestMod_loadByName(const char* name) {
    return LoadLibraryA(name);
}

TESTMOD_EXPORT BOOL DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) logLine("attach", self);
    if (reason == DLL_PROCESS_DETACH) logLine("detach", self);
    return TRUE;
}
