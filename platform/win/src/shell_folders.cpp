// Shell folders: user folders from the XDG user folders, system folders inside the drive mapping.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"

namespace detail = kivo::win::detail;

namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kFalse = 1;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);

// A variable set to nothing counts as unset, so callers never build paths from an empty base.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string home() {
    return envOr("HOME", "/");
}

// An XDG user folder: user-dirs.dirs when it names one, else ~/<fallback>.
std::string xdgUserDir(const char* key, const char* fallback) {
    std::string config = envOr("XDG_CONFIG_HOME", home() + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    // The '=' is part of the searched text, so a key that is only the start of a longer key does
    // not match.
    std::string line, wanted = std::string(key) + "=";
    // A missing or unreadable file makes the first getline fail, which leads straight to the
    // fallback. The first line with a valid value wins; a matching line with an invalid one is
    // passed over and the search goes on.
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, wanted.size(), wanted) != 0) continue;
        std::string value = line.substr(start + wanted.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, the entry "$HOME/Docs/" loses its quotes, then its first five
        // characters are replaced to give /home/u/Docs/, and the trailing slash is dropped to give
        // /home/u/Docs. A lone "/" is kept.
        if (value.rfind("$HOME", 0) == 0)
            value = home() + value.substr(5);
        else if (value.empty() || value[0] != '/')
            continue;  // only absolute and $HOME-relative forms are valid
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return home() + "/" + fallback;
}

// Supplies the profile folder name: USER first, then the account of the effective user id, then a
// fixed name, so the result is not left empty for lack of a USER variable.
std::string userName() {
    if (const char* u = std::getenv("USER"); u && *u) return u;
    if (passwd* pw = getpwuid(geteuid())) return pw->pw_name;
    return "User";
}

// Passes the result of folderFor to folderPath, which uses the system flag to decide whether to
// create a missing folder.
struct Folder {
    std::string path;
    bool system = false;  // inside the drive mapping: always created on demand
};

// Expects an id with its flag bits already removed. Returns false for an id not listed, and also
// when a system path has no host mapping; both reach the caller as an invalid argument.
bool folderFor(int csidl, Folder* out) {
    const std::string profile = "C:\\Documents and Settings\\" + userName();
    const std::string allUsers = "C:\\Documents and Settings\\All Users";
    // System folders are written as Windows paths and translated by toHostPath, while the user
    // lambda takes paths that are already host paths.
    auto sys = [&](const std::string& windowsPath) {
        out->path = kivo::win::toHostPath(windowsPath);
        out->system = true;
        return !out->path.empty();
    };
    auto user = [&](const std::string& path) {
        out->path = path;
        out->system = false;
        return true;
    };
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            return user(xdgUserDir("XDG_DESKTOP_DIR", "Desktop"));
        case CSIDL_PERSONAL:
            return user(xdgUserDir("XDG_DOCUMENTS_DIR", "Documents"));
        case CSIDL_MYVIDEO:
            return user(xdgUserDir("XDG_VIDEOS_DIR", "Videos"));
        case CSIDL_MYPICTURES:
            return user(xdgUserDir("XDG_PICTURES_DIR", "Pictures"));
        case CSIDL_MYMUSIC:
            return user(xdgUserDir("XDG_MUSIC_DIR", "Music"));
        case CSIDL_PROFILE:
            return user(home());
        case CSIDL_APPDATA:
            return user(envOr("XDG_CONFIG_HOME", home() + "/.config"));
        case CSIDL_LOCAL_APPDATA:
            return user(envOr("XDG_DATA_HOME", home() + "/.local/share"));
        case CSIDL_WINDOWS:
            return sys("C:\\WINDOWS");
        case CSIDL_SYSTEM:
            return sys("C:\\WINDOWS\\system32");
        case CSIDL_FONTS:
            return sys("C:\\WINDOWS\\Fonts");
        case CSIDL_PROGRAM_FILES:
            return sys("C:\\Program Files");
        case CSIDL_STARTMENU:
            return sys(profile + "\\Start Menu");
        case CSIDL_PROGRAMS:
            return sys(profile + "\\Start Menu\\Programs");
        case CSIDL_STARTUP:
            return sys(profile + "\\Start Menu\\Programs\\Startup");
        case CSIDL_COMMON_STARTMENU:
            return sys(allUsers + "\\Start Menu");
        case CSIDL_COMMON_PROGRAMS:
            return sys(allUsers + "\\Start Menu\\Programs");
        case CSIDL_COMMON_STARTUP:
            return sys(allUsers + "\\Start Menu\\Programs\\Startup");
        case CSIDL_COMMON_DESKTOPDIRECTORY:
            return sys(allUsers + "\\Desktop");
        case CSIDL_COMMON_DOCUMENTS:
            return sys(allUsers + "\\Documents");
        case CSIDL_COMMON_APPDATA:
            return sys(allUsers + "\\Application Data");
        default:
            return false;
    }
}

// Follows symbolic links, because stat does, so a link to a directory counts as a folder.
bool isFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's path into `path` (MAX_PATH chars): S_OK, S_FALSE when it does not exist
// and was not to be created, or a failure.
HRESULT folderPath(int csidl, bool create, LPSTR path) {
    if (!path) return kInvalidArg;
    // Cleared before anything can fail, so each later error leaves an empty string in the buffer.
    path[0] = 0;
    Folder f;
    // Flags such as CSIDL_FLAG_CREATE share the integer with the folder id and would keep every
    // case from matching. Callers read the flag themselves and pass it as create.
    if (!folderFor(csidl & ~CSIDL_FLAG_MASK, &f)) return kInvalidArg;
    // The outcome of the creation is not examined here; the isFolder test at the end decides
    // between S_OK and S_FALSE.
    if ((create || f.system) && !isFolder(f.path)) detail::makeDirectories(f.path);
    // The terminator needs a place too: with a MAX_PATH of 260, a path of 259 characters fits and
    // one of 260 fails.
    if (f.path.size() >= MAX_PATH) return kFail;
    std::memcpy(path, f.path.c_str(), f.path.size() + 1);
    return isFolder(f.path) ? kOk : kFalse;
}

}  // namespace

BOOL WINAPI SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL create) {
    // Creation can be asked for by the parameter or by the flag inside csidl; either one is
    // enough.
    HRESULT hr = folderPath(csidl, create || (csidl & CSIDL_FLAG_CREATE), path);
    // A BOOL cannot express S_FALSE, so a folder that does not exist becomes FALSE with an empty
    // path. SHGetFolderPathA keeps the name in the same case.
    if (hr == kFalse && path) path[0] = 0;
    return hr == kOk ? TRUE : FALSE;
}

HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
    HRESULT hr = folderPath(csidl, (csidl & CSIDL_FLAG_CREATE) != 0, path);
    // A user folder that is not there is still named (S_FALSE), as the shell does for virtual ones.
    return hr;
}

namespace {
// Marks an item as built by pidlFromPath; pathFromPidl returns nothing for an item without it.
constexpr BYTE kPidlMagic[4] = {'K', 'V', 'P', '1'};
}  // namespace

// Builds one item holding a 16-bit size, the marker, the path and a NUL, followed by a zero size
// that ends the list. For "/tmp" the item is 2 + 4 + 4 + 1 = 11 bytes and the block 13. The block
// comes from malloc and is released with ILFree.
LPITEMIDLIST kivo::win::pidlFromPath(std::string_view path) {
    size_t itemSize = sizeof(USHORT) + sizeof kPidlMagic + path.size() + 1;
    // The size is stored in 16 bits, so a larger item is refused rather than cut short: the
    // longest path is 65528 bytes.
    if (path.empty() || itemSize > 0xFFFF) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(itemSize + sizeof(USHORT)));
    if (!block) return nullptr;
    auto cb = static_cast<USHORT>(itemSize);
    std::memcpy(block, &cb, sizeof cb);
    std::memcpy(block + sizeof cb, kPidlMagic, sizeof kPidlMagic);
    std::memcpy(block + sizeof cb + sizeof kPidlMagic, path.data(), path.size());
    block[itemSize - 1] = 0;
    USHORT end = 0;
    // Copied with memcpy because itemSize may be odd, as in the 11-byte example, and a direct
    // USHORT store could then be misaligned.
    std::memcpy(block + itemSize, &end, sizeof end);  // the list ends with an empty item
    return reinterpret_cast<LPITEMIDLIST>(block);
}

// Reads the first item only. Null, an empty list and an item without the marker all give an empty
// string.
std::string kivo::win::pathFromPidl(LPCITEMIDLIST pidl) {
    if (!pidl) return {};
    const auto* block = reinterpret_cast<const BYTE*>(pidl);
    USHORT cb;
    std::memcpy(&cb, block, sizeof cb);
    // The size is tested first, so for an empty list, whose cb is 0, the marker comparison does
    // not read past the terminator. The smallest accepted item is 7 bytes.
    if (cb < sizeof(USHORT) + sizeof kPidlMagic + 1 ||
        std::memcmp(block + sizeof cb, kPidlMagic, sizeof kPidlMagic) != 0)
        return {};
    const char* text = reinterpret_cast<const char*>(block + sizeof cb + sizeof kPidlMagic);
    // The length is bounded by the item as well as by the NUL, so text without a terminator does
    // not run into what follows.
    return std::string(text, strnlen(text, cb - sizeof cb - sizeof kPidlMagic));
}

// On success the caller owns the list and frees it with ILFree; on failure *pidl is null.
HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* pidl) {
    if (!pidl) return kInvalidArg;
    *pidl = nullptr;
    char path[MAX_PATH];
    HRESULT hr = folderPath(csidl, false, path);
    // Only negative values are failures. S_FALSE passes, because folderPath has filled in the name
    // of a folder that does not exist yet and that is enough to build the list.
    if (hr < 0) return hr;
    *pidl = kivo::win::pidlFromPath(path);
    return *pidl ? kOk : static_cast<HRESULT>(0x8007000Eu);  // E_OUTOFMEMORY
}

BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path) {
    if (!path) return FALSE;
    std::string p = kivo::win::pathFromPidl(pidl);
    // An empty result covers a null or foreign list, and the length test leaves room for the
    // terminator. Both clear the caller's buffer, which must hold MAX_PATH characters.
    if (p.empty() || p.size() >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::memcpy(path, p.c_str(), p.size() + 1);
    return TRUE;
}

// Pairs with the malloc in pidlFromPath. Null is accepted, since free ignores it.
void WINAPI ILFree(LPITEMIDLIST pidl) {
    std::free(pidl);
}
