// kivoregsvr: registers a COM server module (DllRegisterServer) or, with /u, unregisters it.
#include <cstdio>
#include <cstring>
#include <string>

#include "com/runtime.h"
#include "com/server.h"
#include "win/error.h"
#include "win/module.h"

namespace {

// Exit codes: 0 done, 1 bad arguments, 2 the module's call failed, 3 the module did not load,
// 4 the module lacks the entry point.
int usage() {
    std::fprintf(stderr, "usage: kivoregsvr [/u] [/s] <module>\n");
    return 1;
}

// An exact two-character match: a[2] == 0 leaves "/usr/mod.so" to be taken as a path. The letter
// must be lowercase, since letter - 'a' + 'A' turns 'u' into 'U'. Short-circuiting stops at the
// terminator of an empty argument.
bool isFlag(const char* a, char letter) {
    return (a[0] == '/' || a[0] == '-') && (a[1] == letter || a[1] == (letter - 'a' + 'A')) && a[2] == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (isFlag(argv[i], 'u'))
            unregister = true;
        else if (isFlag(argv[i], 's'))
            silent = true;
        else if (!path)
            path = argv[i];
        else
            return usage();
    }
    if (!path) return usage();
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    // OLE is up before the module loads, so its load-time code and entry point can use COM on this
    // thread. Each later return pairs this with OleUninitialize.
    OleInitialize(nullptr);
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::fprintf(stderr, "kivoregsvr: %s could not be loaded (error %u)\n", path,
                     static_cast<unsigned>(GetLastError()));
        OleUninitialize();
        return 3;
    }
    auto fn = reinterpret_cast<LPFNREGISTERSERVER>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    if (!fn) {
        std::fprintf(stderr, "kivoregsvr: %s has no %s\n", path, entry);
        FreeLibrary(module);
        OleUninitialize();
        return 4;
    }
    // The code at fn goes away with FreeLibrary, so the result is kept in hr and judged after the
    // cleanup.
    HRESULT hr = fn();
    FreeLibrary(module);
    OleUninitialize();
    // FAILED looks at the sign bit, so S_FALSE counts as success and prints as 0x00000001.
    if (FAILED(hr)) {
        std::fprintf(stderr, "kivoregsvr: %s in %s failed: 0x%08X\n", entry, path, static_cast<unsigned>(hr));
        return 2;
    }
    if (!silent) std::printf("%s in %s succeeded: 0x%08X\n", entry, path, static_cast<unsigned>(hr));
    return 0;
}
