// Modules: Windows module names found as shared objects, reference counts, DllMain, module paths.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/module.h"

namespace kivo::win {
// Answers GetProcAddress on the system pseudo-modules; null for names it does not know.
FARPROC systemProcAddress(const char* module, const char* name) __attribute__((weak));
}  // namespace kivo::win

namespace {

namespace detail = kivo::win::detail;

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The address of a record is the HMODULE handed to callers, so a record must stay at one address
// from load to unload. Modules loaded here are counted and erased at zero; pinned ones stay for
// the life of the process.
struct Module {
    std::string path;        // the .so, or the program; empty for a system pseudo-module
    std::string systemName;  // "kernel32.dll" for a pseudo-module
    void* dl = nullptr;
    // Null for the program and for system modules. With no map, ownSymbol cannot check who owns a
    // symbol and accepts whatever dlsym finds.
    link_map* map = nullptr;
    int refs = 0;
    bool pinned = false;    // the program, linked libraries and system modules never unload
    bool detached = false;  // DLL_PROCESS_DETACH ran at process exit
};

// The loader lock: recursive, as DllMain may load further modules.
std::recursive_mutex& loaderLock() {
    // Allocated once and never destroyed, so the lock still works in detachAtExit and in static
    // destructors that call in here late.
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Kept in load order, which detachAtExit relies on. The unique_ptr keeps each record in place when
// the vector grows or erases, so handles stay valid. Hold loaderLock() while using it.
std::vector<std::unique_ptr<Module>>& modules() {
    static auto* v = new std::vector<std::unique_ptr<Module>>;
    return *v;
}

// devmgr.dll is not among them: it is a module of its own, found beside the program.
const char* const kSystemModules[] = {
    "kernel32", "user32",   "gdi32",  "advapi32", "shell32",  "shlwapi", "ole32",    "oleaut32", "winmm",
    "version",  "setupapi", "hid",    "comctl32", "comdlg32", "ntdll",   "powrprof", "imagehlp",
    "dbghelp",  "msvcrt",   "ws2_32", "winspool", "uxtheme",  "msimg32", "gdiplus",  "rpcrt4",   "psapi",
    "newdev",
};

// Resolves symbolic links, so that two names of one file compare equal as strings. When realpath
// fails the text comes back unchanged.
std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

std::string selfExe() {
    return realPath("/proc/self/exe");
}

// Creates the program's record on first use. Its handle comes from dlopen(nullptr), so lookups
// cover the program and the libraries loaded with it, not the program alone.
Module* programModule() {
    std::lock_guard lock(loaderLock());
    for (auto& m : modules())
        if (m->pinned && m->path == selfExe() && m->systemName.empty()) return m.get();
    auto m = std::make_unique<Module>();
    m->path = selfExe();
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->pinned = true;
    m->refs = 1;
    modules().push_back(std::move(m));
    return modules().back().get();
}

// The caller must hold the loader lock. The handle is only compared, never dereferenced, so null
// or a made-up value gives null.
Module* findModule(HMODULE h) {
    for (auto& m : modules())
        if (reinterpret_cast<HMODULE>(m.get()) == h) return m.get();
    return nullptr;
}

// "..\x\Wdmgrab.DLL" -> folder text "..\x\", file "Wdmgrab.DLL", stem "Wdmgrab".
void splitModuleName(const std::string& name, std::string* folder, std::string* file, std::string* stem) {
    // Both slash styles count, since callers may pass Windows or host paths.
    size_t cut = name.find_last_of("\\/");
    *folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    *file = cut == std::string::npos ? name : name.substr(cut + 1);
    // Only the last dot counts: "a.b.dll" has the stem "a.b", and a name without a dot is its own
    // stem.
    size_t dot = file->find_last_of('.');
    *stem = dot == std::string::npos ? *file : file->substr(0, dot);
}

// Folder and extension play no part, so "C:\x\KERNEL32.DLL" and "kernel32" both match.
bool isSystemModule(const std::string& stem) {
    for (const char* s : kSystemModules)
        if (detail::equalsNoCase(stem, s)) return true;
    return false;
}

bool isRegularFile(const std::string& p) {
    // stat follows links, so a link to a regular file passes while a directory does not.
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lib<stem>.so, <stem>.so or the file name itself in `dir`, names compared without case.
std::string findInFolder(const std::string& dir, const std::string& stem, const std::string& file) {
    if (dir.empty()) return {};
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    // The order is the preference: a lib<stem>.so wins over <stem>.so, and both win over the
    // literal file name.
    const std::string wanted[] = {"lib" + stem + ".so", stem + ".so", file};
    std::string found[3];
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // When names differ only in case the smallest in byte order is kept, so the choice does
        // not depend on readdir order: of "libfoo.so" and "libFoo.so" the second wins.
        for (int i = 0; i < 3; ++i)
            if (detail::equalsNoCase(n, wanted[i]) && (found[i].empty() || n < found[i])) found[i] = n;
    }
    closedir(d);
    for (const auto& f : found) {
        if (f.empty()) continue;
        std::string p = dir + "/" + f;
        // A directory that bears a preferred name is passed over and the next form is tried.
        if (isRegularFile(p)) return p;
    }
    return {};
}

// Finds the folder of the library or program that contains the caller's code address. An empty
// result makes findInFolder report no match.
std::string callerFolder(const void* caller) {
    Dl_info info;
    if (!caller || !dladdr(caller, &info) || !info.dli_fname || !*info.dli_fname) return {};
    return detail::parentOf(realPath(info.dli_fname));
}

link_map* linkMapOf(void* dl) {
    link_map* map = nullptr;
    if (dl && dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

// A symbol of the module itself, not of a library it depends on (Windows exports are per module).
void* ownSymbol(const Module& m, const char* name) {
    // dlsym also searches the module's dependencies, so the owner of the address is compared
    // below. Without that, a module lacking DllMain could have a dependency's DllMain run in its
    // name.
    void* sym = dlsym(m.dl, name);
    if (!sym || !m.map) return sym;
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
    return owner == m.map ? sym : nullptr;
}

// At normal process exit every module still loaded gets DLL_PROCESS_DETACH, last loaded first, as on
// Windows. A handler is registered after each load, so the first to run comes before the static
// destructors of every module loaded so far; later handlers find nothing left to detach.
void detachAtExit() {
    std::lock_guard lock(loaderLock());
    // The list is scanned afresh on each round, because a DllMain may load or free modules and so
    // change the vector.
    for (;;) {
        Module* last = nullptr;
        for (auto& m : modules())
            if (!m->pinned && m->dl && !m->detached) last = m.get();
        if (!last) return;
        // Set before the call, so that neither a nested pass nor a FreeLibrary from inside DllMain
        // detaches the module twice.
        last->detached = true;
        // A non-null last argument tells DllMain that the process is ending; FreeLibrary passes
        // null. Nothing is closed here, so code and handles stay usable for later exit handlers.
        if (auto entry = reinterpret_cast<DllMainFn>(ownSymbol(*last, "DllMain")))
            entry(reinterpret_cast<HINSTANCE>(last), DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    }
}

kivo::win::DriverModuleResolver& driverModuleResolver() {
    static auto* r = new kivo::win::DriverModuleResolver;
    return *r;
}

// Tries in turn: system module, the driver resolver, the exact file, then the search folders. A
// module already loaded only gains a reference, and its DllMain is not run again.
HMODULE loadModule(const char* name, const void* caller) {
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string folder, file, stem;
    splitModuleName(name, &folder, &file, &stem);
    std::lock_guard lock(loaderLock());
    // Tested before any file lookup, so a file on disk with a system module's name is never loaded
    // in its place.
    if (isSystemModule(stem)) {
        std::string sysName = detail::lowerAscii(stem) + ".dll";
        for (auto& m : modules())
            if (m->systemName == sysName) {
                ++m->refs;
                return reinterpret_cast<HMODULE>(m.get());
            }
        auto m = std::make_unique<Module>();
        m->systemName = sysName;
        m->refs = 1;
        m->pinned = true;
        modules().push_back(std::move(m));
        return reinterpret_cast<HMODULE>(modules().back().get());
    }
    // A driver's helper library loads from its driver's folder only, never through the search order.
    std::string path;
    // The resolver must leave path empty when it returns false: a non-empty path skips the folder
    // searches below.
    bool driverModule = false;
    if (const auto& resolve = driverModuleResolver()) driverModule = resolve(stem, &path);
    if (driverModule && (path.empty() || !isRegularFile(path))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A file named exactly (a plug-in "PLUGIN\x.SIR") loads as it is; else the search order.
    std::string given = folder.empty() || driverModule ? std::string() : kivo::win::toHostPath(name);
    // Applies only to names with a folder part; a bare name is not looked up in the current
    // directory.
    if (!given.empty() && isRegularFile(given)) path = given;
    // The program's folder comes first, then the caller's, then the named one. If "PLUGIN\x.SIR"
    // is not there as such, libx.so, x.so and x.SIR are looked for in each folder in turn.
    if (path.empty()) path = findInFolder(kivo::win::programDirectory(), stem, file);
    if (path.empty()) path = findInFolder(callerFolder(caller), stem, file);
    if (path.empty() && !folder.empty()) path = findInFolder(kivo::win::toHostPath(folder), stem, file);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Must precede the comparison below, or one file reached through two paths would get two
    // records and a second DllMain attach.
    path = realPath(path);
    for (auto& m : modules())
        if (m->path == path && m->systemName.empty()) {
            ++m->refs;
            return reinterpret_cast<HMODULE>(m.get());
        }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from satisfying those of modules loaded later.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        // Read at once, as a later dl call could replace the message. The cause is told from its
        // text because dlerror gives no code.
        const char* why = dlerror();
        // A missing dependency is a missing module; anything else is not a loadable image.
        bool missingDep = why && std::strstr(why, "cannot open shared object file");
        SetLastError(missingDep ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto owned = std::make_unique<Module>();
    owned->path = path;
    owned->dl = dl;
    owned->map = linkMapOf(dl);
    owned->refs = 1;
    Module* m = owned.get();
    // Listed before DllMain runs, so that DllMain can already use its own handle with
    // GetProcAddress or GetModuleFileName.
    modules().push_back(std::move(owned));
    auto entry = reinterpret_cast<DllMainFn>(ownSymbol(*m, "DllMain"));
    if (entry && !entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_ATTACH, nullptr)) {
        // As on Windows, a module that refuses to attach gets a detach call before it is unloaded.
        entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
        auto& v = modules();
        // Looked up by address rather than taken as the last entry, since DllMain may have loaded
        // more modules. The erase frees *m, so only the local dl may be used after it.
        v.erase(std::find_if(v.begin(), v.end(), [m](auto& p) { return p.get() == m; }));
        dlclose(dl);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    std::atexit(detachAtExit);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(m);
}

// The record of a library mapped into the process (linked, not loaded by us).
Module* linkedModule(link_map* map, const std::string& path) {
    // Matching by map or path returns the existing record, so a module that loadModule opened
    // keeps its one handle. The caller must hold the loader lock.
    for (auto& m : modules())
        if ((map && m->map == map) || (!m->path.empty() && m->path == path && m->systemName.empty()))
            return m.get();
    auto m = std::make_unique<Module>();
    m->path = path;
    // RTLD_NOLOAD gives a handle only if the library is already mapped, so this never loads
    // anything. The handle is not closed, as the record is pinned.
    m->dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    m->map = m->dl ? linkMapOf(m->dl) : map;
    m->refs = 1;
    m->pinned = true;
    modules().push_back(std::move(m));
    return modules().back().get();
}

// size includes the terminator: a 10-character name needs 11. With size 10, nine characters and a
// null are written and 10 is returned; a full copy returns 10 as well, so the last error tells
// them apart.
DWORD copyModuleName(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    // Too small: the name is cut and still terminated, and the answer is the buffer's size.
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

std::string moduleFileName(HMODULE module, bool* ok) {
    *ok = true;
    // For null, the folder comes from programDirectory() and only the file name from the
    // executable. The handle from programModule() instead yields the resolved path stored in its
    // record.
    if (!module) {
        std::string exe = selfExe();
        std::string dir = kivo::win::programDirectory();
        size_t slash = exe.find_last_of('/');
        return dir + "/" + (slash == std::string::npos ? exe : exe.substr(slash + 1));
    }
    std::lock_guard lock(loaderLock());
    Module* m = findModule(module);
    if (!m) {
        *ok = false;
        return {};
    }
    if (!m->systemName.empty()) return kivo::win::systemDirectory() + "/" + m->systemName;
    return m->path;
}

}  // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    // The return address must be taken in the exported function itself; inside loadModule it would
    // point into this library and callerFolder would search the wrong place.
    return loadModule(name, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
    std::string n = detail::narrow(name);
    // Calls loadModule directly, not LoadLibraryA, which would see this function as its caller. A
    // null name stays null and so fails with ERROR_MOD_NOT_FOUND.
    return loadModule(name ? n.c_str() : nullptr, __builtin_return_address(0));
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE, DWORD) {
    return loadModule(name, __builtin_return_address(0));
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    // Names only: an ordinal (a number below 65536 in place of a name) is never exported here.
    if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(loaderLock());
    Module* m = module ? findModule(module) : programModule();
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* sym = nullptr;
    if (!m->systemName.empty()) {
        // systemProcAddress is a weak symbol: its address is null when no definition is linked in,
        // and then each lookup in a system module ends in ERROR_PROC_NOT_FOUND.
        FARPROC f = kivo::win::systemProcAddress ? kivo::win::systemProcAddress(m->systemName.c_str(), name)
                                                 : nullptr;
        sym = reinterpret_cast<void*>(f);
    } else {
        sym = ownSymbol(*m, name);
    }
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    std::unique_lock lock(loaderLock());
    Module* m = findModule(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m->pinned) {
        // The count of a pinned module stops at 1, so surplus calls still succeed and never unload
        // it.
        if (m->refs > 1) --m->refs;
        return TRUE;
    }
    if (--m->refs > 0) return TRUE;
    if (m->detached) return TRUE;  // the process is ending; the module stays mapped
    // The record is still listed during this call, so DllMain can use its own handle while it
    // cleans up.
    if (auto entry = reinterpret_cast<DllMainFn>(ownSymbol(*m, "DllMain")))
        entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
    // Copied out first because the erase below destroys the record. dlclose comes last, after
    // DllMain has returned from the code it may unmap.
    void* dl = m->dl;
    auto& v = modules();
    v.erase(std::find_if(v.begin(), v.end(), [m](auto& p) { return p.get() == m; }));
    dlclose(dl);
    return TRUE;
}

// Adds no reference for the caller, so the result must not be passed to FreeLibrary to balance
// this call.
HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (!name) return reinterpret_cast<HMODULE>(programModule());
    std::string folder, file, stem;
    splitModuleName(name, &folder, &file, &stem);
    std::lock_guard lock(loaderLock());
    if (isSystemModule(stem)) {
        // System modules are always there; the handle is the pseudo-module's.
        HMODULE h = loadModule(name, nullptr);
        // Takes back the reference loadModule added. A record just created stays at 1; an existing
        // one goes from 1 to 2 and back to 1.
        if (Module* m = findModule(h); m && m->refs > 1) --m->refs;
        return h;
    }
    // lib<stem>.so and <stem>.so name <stem>; another file its name without the extension.
    auto stemOf = [](const std::string& path) -> std::string {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
        // kept.
        std::string base = path.substr(path.find_last_of('/') + 1);
        if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) {
            base.resize(base.size() - 3);
            // "libWdmgrab.so" becomes "Wdmgrab", while "lib.so" stays "lib" because nothing would
            // be left. A versioned "libx.so.6" does not end in ".so" and takes the branch below,
            // giving "libx.so".
            if (base.size() > 3 && base.compare(0, 3, "lib") == 0) base = base.substr(3);
            return base;
        }
        size_t dot = base.find_last_of('.');
        return dot == std::string::npos ? base : base.substr(0, dot);
    };
    for (auto& m : modules())
        if (!m->path.empty() && m->systemName.empty() && m->path != selfExe() &&
            detail::equalsNoCase(stemOf(m->path), stem))
            return reinterpret_cast<HMODULE>(m.get());
    // A library the program was linked with is loaded too.
    struct Search {
        std::string stem;
        std::string path;
        // dl_iterate_phdr takes a plain function pointer, so its callback cannot capture; the
        // stem, the helper and the result travel through this struct.
        std::string (*stemFn)(const std::string&);
    } search{stem, {}, +stemOf};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The main program is reported with an empty name and is skipped here.
            if (info->dlpi_name && *info->dlpi_name &&
                detail::equalsNoCase(s->stemFn(info->dlpi_name), s->stem)) {
                s->path = info->dlpi_name;
                // A non-zero value ends the iteration, so the first match wins.
                return 1;
            }
            return 0;
        },
        &search);
    // No map is at hand here, so the record is matched by resolved path, and linkedModule gets the
    // map from the library's own handle.
    if (!search.path.empty()) return reinterpret_cast<HMODULE>(linkedModule(nullptr, realPath(search.path)));
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    std::string n = detail::narrow(name);
    return GetModuleHandleA(name ? n.c_str() : nullptr);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    bool ok;
    std::string name = moduleFileName(module, &ok);
    if (!ok) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return copyModuleName(name, buffer, size);
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    bool ok;
    std::string name = moduleFileName(module, &ok);
    if (!ok) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // Widened before measuring, because size and the return value count wide characters, not the
    // bytes of the narrow text. The truncation rules are those of copyModuleName.
    std::wstring w = detail::widen(name);
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (w.size() < size) {
        std::wmemcpy(buffer, w.c_str(), w.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(w.size());
    }
    std::wmemcpy(buffer, w.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) {
    // DllMain is called here only for process attach and detach, so there are no thread calls to
    // turn off.
    return TRUE;
}

namespace kivo::win {

void setDriverModuleResolver(DriverModuleResolver resolver) {
    // loadModule holds the same lock while it calls the resolver, so another thread cannot replace
    // it during a load.
    std::lock_guard lock(loaderLock());
    driverModuleResolver() = std::move(resolver);
}

std::string systemModuleName(HMODULE module) {
    std::lock_guard lock(loaderLock());
    Module* m = findModule(module);
    // An empty result means either an unknown handle or a module that comes from a file.
    return m ? m->systemName : std::string();
}

std::string modulePathOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
    // The main program's link map has an empty name, so its path is taken from selfExe().
    if (!map || !map->l_name || !*map->l_name) return selfExe();
    return realPath(map->l_name);
}

HMODULE moduleHandleOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    if (!map || !map->l_name || !*map->l_name) return reinterpret_cast<HMODULE>(programModule());
    std::lock_guard lock(loaderLock());
    // Passing the map lets a module opened by loadModule be found by identity, so its code gets
    // the same handle that LoadLibrary returned. No reference is added.
    return reinterpret_cast<HMODULE>(linkedModule(map, realPath(map->l_name)));
}

}  // namespace kivo::win
