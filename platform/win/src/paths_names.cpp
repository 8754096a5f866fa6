// Path names as text: full names, the current and temporary folders, shell path helpers, splitters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"

namespace detail = kivo::win::detail;

namespace {

// Turns path names into the forms Win32 callers expect. Drive and UNC names come out with
// backslashes, while Linux and relative names come out as Linux paths. The folder queries build a
// std::string and pass it through copyOut, so they share one rule for short buffers. The shell
// helpers work on the caller's own buffer: they return pointers into it or edit it in place, and
// those that lengthen a path take MAX_PATH as the buffer's size. _splitpath and fnsplit share one
// splitter and differ in their size limits and in the flags fnsplit returns.
bool isDriveSpec(const char* p) {
    return p && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Lexical normalisation of a Windows-form path: "." and ".." resolved below the root.
std::string normaliseWindows(const std::string& root, std::string_view rest, char sep) {
    std::vector<std::string> comps;
    size_t i = 0;
    // The bound is <= so that an empty tail is still visited; i = j + 1 then steps past the end
    // and stops the loop.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !detail::isPathSep(rest[j])) ++j;
        std::string_view c = rest.substr(i, j - i);
        if (c == "..") {
            // At the root there is nothing left to drop, so extra ".." parts vanish: "\..\a" below
            // "C:\" gives "C:\a".
            if (!comps.empty()) comps.pop_back();
        } else if (!c.empty() && c != ".") {
            comps.emplace_back(c);
        }
        i = j + 1;
    }
    std::string out = root;
    for (size_t k = 0; k < comps.size(); ++k) {
        // A root such as "C:\" already ends in the separator. An empty root does not, so its
        // result starts with one, which the UNC caller cuts off again.
        if (k || (out.empty() || out.back() != sep)) out += sep;
        out += comps[k];
    }
    if (out.empty()) out = std::string(1, sep);
    // A closing separator is kept, but not when no parts remain, because the root would then end
    // in two.
    bool trailing = !rest.empty() && detail::isPathSep(rest.back()) && !comps.empty();
    if (trailing) out += sep;
    return out;
}

std::string currentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string text(name), full;
    // The text after the colon always goes below the drive's root, so "c:x\..\y" and "c:\y" both
    // give "C:\y".
    if (isDriveSpec(name)) {
        std::string root =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":\\";
        full = normaliseWindows(root, std::string_view(text).substr(2), '\\');
    } else if (text.size() >= 2 && detail::isPathSep(text[0]) && detail::isPathSep(text[1])) {
        // With an empty root "srv\share" comes back as "\srv\share"; substr(1) drops that
        // separator before the two leading ones are added. This test must precede the
        // single-separator cases, which would match too.
        full = "\\\\" + normaliseWindows("", std::string_view(text).substr(2), '\\').substr(1);
    } else if (text[0] == '/') {
        full = normaliseWindows("/", text, '/');
    } else if (text[0] == '\\') {
        full = normaliseWindows("C:\\", text, '\\');
    } else {
        // The current folder is a Linux path, so the result is one as well: "a\b" in /home/u gives
        // "/home/u/a/b".
        full = normaliseWindows("/", currentDirectory() + "/" + text, '/');
    }
    DWORD n = detail::copyOut(full, buffer, size);
    // copyOut returns less than size only when the text was copied. On a short buffer *filePart is
    // left untouched; a path that ends in a separator sets it to null.
    if (filePart && buffer && n < size) {
        char* last = nullptr;
        for (char* p = buffer; *p; ++p)
            if (detail::isPathSep(*p)) last = p;
        *filePart = (last && last[1]) ? last + 1 : nullptr;
    }
    return n;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    return detail::copyOut(currentDirectory(), buffer, size);
}

// Changes the folder of the whole process, so relative names in all threads are affected. Each
// resolution failure is reported as ERROR_PATH_NOT_FOUND, whatever resolvePath returned.
BOOL WINAPI SetCurrentDirectoryA(LPCSTR name) {
    std::string path;
    if (!name || detail::resolvePath(name, &path) != ERROR_SUCCESS) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (chdir(path.c_str()) != 0) {
        SetLastError(errno == ENOTDIR  ? ERROR_DIRECTORY
                     : errno == ENOENT ? ERROR_FILE_NOT_FOUND
                                       : detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    // TMP, TEMP and TMPDIR as Windows and Linux name them; else the mapped Windows temp folder.
    std::string dir;
    // The first variable that is set and not empty wins, even if its folder does not exist.
    for (const char* var : {"TMP", "TEMP", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            dir = kivo::win::toHostPath(v);
            break;
        }
    }
    if (dir.empty()) {
        dir = kivo::win::windowsDirectory() + "/Temp";
        detail::makeDirectories(dir);
    }
    // Callers append a file name directly, so the result must end in a separator. dir cannot be
    // empty here, which back() needs.
    if (dir.back() != '/') dir += '/';
    return detail::copyOut(dir, buffer, size);
}

UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    std::string dir;
    if (!path || !tempFileName || detail::resolvePath(path, &dir) != ERROR_SUCCESS) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // At most three prefix characters count: "abcd" with number 0x1A2B gives "abc1A2B.TMP".
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto nameFor = [&](UINT n) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
        return dir + "/" + pre + hex + ".TMP";
    };
    auto put = [&](const std::string& name) {
        // The caller's buffer is taken to hold MAX_PATH chars, the terminator included.
        if (name.size() >= MAX_PATH) return false;
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return true;
    };
    if (unique) {
        // A given number only builds the name; the file is not created.
        if (!put(nameFor(unique))) return 0;
        return unique & 0xFFFFu;
    }
    // Mixing pid and time lets processes start at different numbers, which shortens the search for
    // a free name.
    UINT start = static_cast<UINT>(getpid() ^ time(nullptr)) & 0xFFFFu;
    for (UINT i = 0; i < 0x10000u; ++i) {
        // 0 is the failure result, so it cannot serve as a number: after 0xFFFF the search goes on
        // with 1.
        UINT n = ((start + i) & 0xFFFFu) ? (start + i) & 0xFFFFu : 1;
        std::string name = nameFor(n);
        // O_EXCL makes the test and the creation one step, so two processes cannot both claim the
        // same name.
        int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            if (!put(name)) {
                // The caller never learns this name, so the empty file must not stay behind.
                unlink(name.c_str());
                return 0;
            }
            return n;
        }
        // Only a taken name is worth another try; an error such as a missing permission would
        // repeat for each number.
        if (errno != EEXIST) {
            SetLastError(detail::errorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// The buffer comes before the size here, the reverse of GetCurrentDirectoryA and GetTempPathA.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return detail::copyOut(kivo::win::windowsDirectory(), buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return detail::copyOut(kivo::win::systemDirectory(), buffer, size);
}

// Shell path helpers.

BOOL WINAPI PathFileExistsA(LPCSTR path) {
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI PathIsDirectoryA(LPCSTR path) {
    if (!path) return FALSE;
    DWORD a = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
    // first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

// A separator starts a new name only if another character follows, so "C:\a\b\" gives "b\" and not
// an empty text. The result points into path.
LPSTR WINAPI PathFindFileNameA(LPCSTR path) {
    if (!path) return nullptr;
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if ((detail::isPathSep(*p) || *p == ':') && p[1] && !detail::isPathSep(p[1])) last = p + 1;
    return const_cast<LPSTR>(last);
}

// A separator or a blank after a dot cancels it: "a.b\c" has no extension. Without one the result
// is the terminator, not null, and the callers that cut or replace at this place rely on that.
LPSTR WINAPI PathFindExtensionA(LPCSTR path) {
    if (!path) return nullptr;
    const char* dot = nullptr;
    const char* p = path;
    for (; *p; ++p) {
        if (detail::isPathSep(*p) || *p == ' ')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return const_cast<LPSTR>(dot ? dot : p);
}

BOOL WINAPI PathRemoveFileSpecA(LPSTR path) {
    if (!path || !*path) return FALSE;
    char* last = nullptr;
    for (char* p = path; *p; ++p)
        if (detail::isPathSep(*p)) last = p;
    if (!last) {
        // "C:file" keeps "C:", a bare name becomes empty.
        if (isDriveSpec(path) && path[2]) {
            path[2] = 0;
            return TRUE;
        }
        bool changed = *path != 0;
        *path = 0;
        return changed;
    }
    bool keepSep = last == path || (last == path + 2 && isDriveSpec(path));  // roots keep their separator
    if (keepSep) {
        // A bare root such as "C:\" has nothing to remove; "C:\a" is cut to "C:\".
        if (!last[1]) return FALSE;
        last[1] = 0;
    } else {
        *last = 0;
    }
    return TRUE;
}

LPSTR WINAPI PathAddBackslashA(LPSTR path) {
    if (!path) return nullptr;
    size_t n = std::strlen(path);
    // Leaves room for one more character and the terminator. The result points at the terminator,
    // so a caller can go on writing there.
    if (n + 1 >= MAX_PATH) return nullptr;
    if (n && !detail::isPathSep(path[n - 1])) {
        path[n] = '\\';
        path[n + 1] = 0;
        ++n;
    }
    return path + n;
}

LPSTR WINAPI PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file) {
    if (!dest || (!dir && !file)) return nullptr;
    std::string out;
    // A rooted or drive-qualified file replaces dir altogether.
    if (file && (detail::isPathSep(file[0]) || isDriveSpec(file))) {
        out = file;
    } else {
        out = dir ? dir : "";
        if (file && *file) {
            if (!out.empty() && !detail::isPathSep(out.back())) out += '\\';
            out += file;
        }
    }
    if (out.size() >= MAX_PATH) {
        dest[0] = 0;
        return nullptr;
    }
    // The result is complete in out before dest is written, so dest may be the same buffer as dir
    // or file.
    std::memmove(dest, out.c_str(), out.size() + 1);
    return dest;
}

// Leading separators of more are skipped so that PathCombineA appends it instead of treating it as
// rooted: "C:\a" and "\b" give "C:\a\b". A drive name in more still replaces the path, and a
// result that is too long leaves path empty.
BOOL WINAPI PathAppendA(LPSTR path, LPCSTR more) {
    if (!path || !more) return FALSE;
    while (detail::isPathSep(*more)) ++more;
    std::string base = path;
    return PathCombineA(path, base.c_str(), more) ? TRUE : FALSE;
}

void WINAPI PathRemoveExtensionA(LPSTR path) {
    if (!path) return;
    char* ext = PathFindExtensionA(path);
    *ext = 0;
}

BOOL WINAPI PathRenameExtensionA(LPSTR path, LPCSTR ext) {
    if (!path || !ext) return FALSE;
    char* old = PathFindExtensionA(path);
    size_t keep = static_cast<size_t>(old - path);
    // Checked before writing, so a refused call leaves the path as it was. ext is copied as given
    // and brings its own dot.
    if (keep + std::strlen(ext) >= MAX_PATH) return FALSE;
    std::strcpy(old, ext);
    return TRUE;
}

void WINAPI PathStripPathA(LPSTR path) {
    if (!path) return;
    char* name = PathFindFileNameA(path);
    // Source and target overlap in one buffer, hence memmove.
    if (name != path) std::memmove(path, name, std::strlen(name) + 1);
}

BOOL WINAPI PathIsRelativeA(LPCSTR path) {
    if (!path || !*path) return TRUE;
    return !(detail::isPathSep(path[0]) || isDriveSpec(path));
}

namespace {

// The parts keep their punctuation (colon, closing separator, leading dot), so joined in order
// they give the path again.
struct SplitParts {
    std::string drive, dir, name, ext;
};

// "C:\a\b.tar.gz" splits into "C:", "\a\", "b.tar" and ".gz".
SplitParts splitPath(const char* path) {
    SplitParts s;
    std::string p = path ? path : "";
    size_t pos = 0;
    if (isDriveSpec(p.c_str())) {
        s.drive = p.substr(0, 2);
        pos = 2;
    }
    size_t lastSep = p.find_last_of("\\/");
    size_t nameStart = pos;
    if (lastSep != std::string::npos && lastSep >= pos) {
        s.dir = p.substr(pos, lastSep + 1 - pos);
        nameStart = lastSep + 1;
    }
    std::string rest = p.substr(nameStart);
    // Searched only after the last separator, so a dot in a folder name does not count.
    size_t dot = rest.find_last_of('.');
    if (dot != std::string::npos) {
        s.name = rest.substr(0, dot);
        s.ext = rest.substr(dot);
    } else {
        s.name = rest;
    }
    return s;
}

// limit counts the terminator and must be at least 1. Longer text is cut silently, and a null out
// means the caller does not want that part.
void putLimited(char* out, const std::string& text, size_t limit) {
    if (!out) return;
    size_t n = std::min(text.size(), limit - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

extern "C" void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    SplitParts s = splitPath(path);
    putLimited(drive, s.drive, _MAX_DRIVE);
    putLimited(dir, s.dir, _MAX_DIR);
    putLimited(fname, s.name, _MAX_FNAME);
    putLimited(ext, s.ext, _MAX_EXT);
}

extern "C" int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    SplitParts s = splitPath(path);
    putLimited(drive, s.drive, MAXDRIVE);
    putLimited(dir, s.dir, MAXDIR);
    putLimited(name, s.name, MAXFILE);
    putLimited(ext, s.ext, MAXEXT);
    int flags = 0;
    // Wildcards count anywhere in the path, and the other flags come from the uncut parts, so null
    // output buffers do not change the result.
    if (path && std::strpbrk(path, "*?")) flags |= kivo::win::kFnsplitWildcards;
    if (!s.ext.empty()) flags |= kivo::win::kFnsplitExtension;
    if (!s.name.empty()) flags |= kivo::win::kFnsplitFilename;
    if (!s.dir.empty()) flags |= kivo::win::kFnsplitDirectory;
    if (!s.drive.empty()) flags |= kivo::win::kFnsplitDrive;
    return flags;
}
