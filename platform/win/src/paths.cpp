// The drive mapping: Windows and Linux paths to Linux paths, well-known folders, the runtime folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <filesystem>
#include <system_error>

#include "paths_internal.h"
#include "win/files.h"

namespace kivo::win {
namespace {

// Process-wide state behind one mutex. The mutex is not recursive, so code holding it must not
// call another function here that locks it too.
struct PathState {
    std::mutex mutex;
    std::string programDirOverride;
    std::string programDir;  // cached /proc/self/exe folder
    std::string runtimeDir;
    // Separate from runtimeDir because an empty runtimeDir is also a valid cached answer, meaning
    // that no usable folder was found.
    bool runtimeChecked = false;
    // Keyed by upper-case letter; setDriveType and driveTypeOverride both convert before touching
    // the map.
    std::map<char, UINT> driveTypeOverrides;
};

PathState& state() {
    static PathState* s = new PathState;  // never destroyed: used from other static destructors
    return *s;
}

// A variable that is set but empty counts as unset and yields the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeDirectory() {
    return envOr("HOME", "/");
}

std::string dataHome() {
    return envOr("XDG_DATA_HOME", homeDirectory() + "/.local/share");
}

// The size check keeps a lone "/" intact, so the root never turns into an empty string.
std::string stripTrailingSeps(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool pathExists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as an existing entry.
    return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without case; empty when there is none.
std::string findNoCase(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.c_str());
    // A missing or unreadable folder, or a plain file, simply has no match.
    if (!d) return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // Several entries may differ only in case. Taking the smallest in byte order makes the
        // choice independent of readdir order: "README" beats "Readme". Assigning to best copies
        // the name, as the next readdir may reuse the entry.
        if (detail::equalsNoCase(n, name) && (best.empty() || n < best)) best = n;
    }
    closedir(d);
    return best;
}

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string r = dir;
    // Avoids a double slash when dir is the root "/".
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// Splits and normalises components onto `comps`: "." dropped, ".." pops (never below the root).
void pushComponents(std::string_view text, std::vector<std::string>* comps) {
    size_t i = 0;
    // The bound is inclusive, but a trailing empty component is dropped below, so empty text adds
    // nothing. For "a\..\b" the list goes a, then empty, then b.
    while (i <= text.size()) {
        size_t j = i;
        while (j < text.size() && !detail::isPathSep(text[j])) ++j;
        std::string_view c = text.substr(i, j - i);
        if (c == "..") {
            // This also pops components that an earlier call pushed, which is how ".." climbs out
            // of the current folder in a relative path.
            if (!comps->empty()) comps->pop_back();
        } else if (!c.empty() && c != ".") {
            comps->emplace_back(c);
        }
        i = j + 1;
    }
}

// Looks the components up below `root`, component by component without case where needed.
std::string lookUp(const std::string& root, const std::vector<std::string>& comps) {
    std::string exact = root;
    for (const auto& c : comps) exact = joinPath(exact, c);
    // The exact spelling wins and saves the folder scans. With no components the root itself is
    // the answer, whether it exists or not.
    if (comps.empty() || pathExists(exact)) return stripTrailingSeps(exact);
    // Otherwise walk down one level at a time, taking the exact name first and a case-blind match
    // second. With /r/foo/Bar on disk, Foo, bar, new under /r gives /r/foo/Bar/new.
    std::string cur = root;
    size_t i = 0;
    for (; i < comps.size(); ++i) {
        std::string cand = joinPath(cur, comps[i]);
        if (pathExists(cand)) {
            cur = cand;
            continue;
        }
        std::string match = findNoCase(cur, comps[i]);
        // Nothing below a missing entry can exist, so the search stops here with i at the first
        // unmatched component.
        if (match.empty()) break;
        cur = joinPath(cur, match);
    }
    // The unmatched tail keeps the caller's spelling, so a path for a file yet to be created still
    // resolves.
    for (; i < comps.size(); ++i) cur = joinPath(cur, comps[i]);
    return stripTrailingSeps(cur);
}

std::string currentDirectory() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) return buf;
    // getcwd can fail, for instance when the current folder has been deleted; callers still get an
    // absolute path.
    return "/";
}

std::string selfExecutable() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

namespace detail {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = asciiLower(c);
    return r;
}

// Tells device names from long-form file paths: "\\.\COM1" gives true and "COM1", while "\\?\C:\x"
// and "\\?\UNC\srv\pub" give false because they name files. deviceName is written only on true and
// may be null.
bool isDevicePath(std::string_view p, std::string* deviceName) {
    if (p.size() < 4 || !isPathSep(p[0]) || !isPathSep(p[1]) || !isPathSep(p[3])) return false;
    if (p[2] != '.' && p[2] != '?') return false;
    std::string_view rest = p.substr(4);
    if (p[2] == '?') {
        if (rest.size() >= 2 && rest[1] == ':') return false;
        if (rest.size() >= 4 && equalsNoCase(rest.substr(0, 3), "UNC") && isPathSep(rest[3])) return false;
    }
    if (deviceName) *deviceName = std::string(rest);
    return true;
}

// Turns a path into a Linux path by picking a root, collecting normalised components and looking
// them up below it. Success does not mean that the target exists; on an error *out stays empty.
DWORD resolvePath(std::string_view path, std::string* out) {
    out->clear();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::string p(path);
    if (isDevicePath(p, nullptr)) return ERROR_INVALID_NAME;
    if (p.size() >= 4 && isPathSep(p[0]) && isPathSep(p[1]) && p[2] == '?' && isPathSep(p[3])) {
        std::string_view rest = std::string_view(p).substr(4);
        // isDevicePath has already taken every "\\?\" form except a drive or UNC one, so the other
        // branch can cut the four characters "UNC\" without a length check. "\\?\UNC\srv\pub"
        // becomes "\\srv\pub".
        p = (rest.size() >= 2 && rest[1] == ':') ? std::string(rest) : "\\\\" + std::string(rest.substr(4));
    }
    std::vector<std::string> comps;
    if (p.size() >= 2 && isPathSep(p[0]) && isPathSep(p[1])) {
        // \\server\share\rest: server and share are the root, never left by "..".
        std::string_view text = std::string_view(p).substr(2);
        std::vector<std::string> share;
        // Takes exactly two names, skipping repeated separators. "." and ".." are refused here
        // because lookUp would use them literally and could leave the configured UNC root.
        while (share.size() < 2) {
            size_t s0 = 0;
            while (s0 < text.size() && isPathSep(text[s0])) ++s0;
            text.remove_prefix(s0);
            size_t e = 0;
            while (e < text.size() && !isPathSep(text[e])) ++e;
            if (e == 0) return ERROR_BAD_PATHNAME;
            std::string_view c = text.substr(0, e);
            if (c == "." || c == "..") return ERROR_BAD_PATHNAME;
            share.emplace_back(c);
            text.remove_prefix(e);
        }
        std::string uncRoot = envOr("KIVO_UNC_ROOT", "");
        if (uncRoot.empty()) return ERROR_BAD_NETPATH;
        std::string root = lookUp(stripTrailingSeps(uncRoot), share);
        // Unlike the rest of the path, server and share must already exist.
        if (!pathExists(root)) return ERROR_BAD_NETPATH;
        // Only the part after the share is normalised. With KIVO_UNC_ROOT=/mnt,
        // "\\srv\pub\a\..\..\b" ends as b below /mnt/srv/pub, since the second ".." finds nothing
        // to pop.
        pushComponents(text, &comps);
        *out = lookUp(root, comps);
        return ERROR_SUCCESS;
    }
    std::string root;
    std::string_view rest;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        root = driveRoot(letter);
        if (root.empty()) return ERROR_PATH_NOT_FOUND;
        rest = std::string_view(p).substr(2);
        if (rest.empty() || !isPathSep(rest[0])) {
            // Drive-relative: against the current folder when it is on that drive.
            std::string cwd = currentDirectory();
            // With the current folder at sub on drive D, "D:x" means sub/x on D; from another
            // drive it means x at the root of D. Cutting off the root's length leaves the
            // components below the drive.
            if (driveOfHostPath(cwd) == letter) pushComponents(cwd.substr(root.size()), &comps);
        }
    } else if (p[0] == '\\') {
        // Root of the current drive (C: when the current folder is on none).
        char letter = driveOfHostPath(currentDirectory());
        root = driveRoot(letter ? letter : 'C');
        // The leading separator only yields an empty component, which pushComponents drops.
        rest = p;
    } else if (p[0] == '/') {
        root = "/";
        rest = p;
    } else {
        // A plain relative path starts from "/" rather than a drive root, so ".." can climb above
        // a mapped drive: from /a/b, "..\c" gives /a/c.
        root = "/";
        pushComponents(currentDirectory(), &comps);
        rest = p;
    }
    pushComponents(rest, &comps);
    *out = lookUp(stripTrailingSeps(root), comps);
    return ERROR_SUCCESS;
}

// Returns the letter whose root is the longest prefix of hostPath, or 0 when none fits. With C at
// /data and D at /data/d, /data/d/x belongs to D. If two letters share a root, the later one wins.
char driveOfHostPath(const std::string& hostPath) {
    char best = 0;
    size_t bestLen = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string r = driveRoot(l);
        if (r.empty() || r.size() < bestLen) continue;
        // The character after the prefix must be a slash, or /data/drive would count as lying
        // under /data/d. The root "/" already ends in one and needs no such check.
        if (hostPath == r || (hostPath.size() > r.size() && hostPath.compare(0, r.size(), r) == 0 &&
                              (r == "/" || hostPath[r.size()] == '/'))) {
            best = l;
            bestLen = r.size();
        }
    }
    return best;
}

bool makeDirectories(const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    struct stat st;
    // The result of the creation is ignored and the final state decides, so a folder that already
    // existed counts as success. stat follows links, so a symlink to a folder is accepted too.
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Many errno values share one Windows code, so the mapping cannot be reversed. Values not listed
// become ERROR_GEN_FAILURE.
DWORD errorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            // ENOENT does not tell whether the last name or a folder above it is missing; both
            // arrive here as file not found.
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EBUSY:
        // ETXTBSY, a write to a running executable, is reported like a file in use.
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EXDEV:
            return 17;  // ERROR_NOT_SAME_DEVICE
        case EIO:
            return ERROR_GEN_FAILURE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Expects no trailing slash: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// an empty string.
std::string parentOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

// Encodes to UTF-8, treating each wchar_t as a whole code point as on Linux, where it has 32 bits.
// A null pointer gives an empty string.
std::string narrow(const wchar_t* s) {
    std::string r;
    if (!s) return r;
    for (; *s; ++s) {
        auto c = static_cast<uint32_t>(*s);
        // Surrogates and values beyond Unicode have no UTF-8 form and become U+FFFD. The unsigned
        // cast above makes negative values large, so they land here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            r += static_cast<char>(c);
        } else if (c < 0x800) {
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte example: U+20AC splits into 2, 0x02 and 0x2C, giving the bytes E2 82 AC.
            r += static_cast<char>(0xE0 | (c >> 12));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            r += static_cast<char>(0xF0 | (c >> 18));
            r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// Decodes UTF-8 without ever failing; malformed input shows up as U+FFFD in the result.
std::wstring widen(std::string_view s) {
    std::wstring r;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            r += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text gives one U+FFFD, and decoding stops before
        // the loop below could read past the view.
        if (i + len > s.size()) {
            r += static_cast<wchar_t>(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        r += ok ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD);
        // After a bad continuation byte only the lead byte is skipped, so the following byte is
        // decoded afresh: C3 41 gives U+FFFD and then "A".
        i += ok ? len : 1;
    }
    return r;
}

// Follows the Win32 convention: success returns the length without the terminator, a null or short
// buffer returns the size needed with it. For three characters, size 4 copies and returns 3, while
// size 3 leaves the buffer alone and returns 4.
DWORD copyOut(const std::string& text, char* buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace detail

// Drops the error code; callers that must tell the reasons apart need resolvePath.
std::string toHostPath(std::string_view windowsOrHostPath) {
    std::string out;
    if (detail::resolvePath(windowsOrHostPath, &out) != ERROR_SUCCESS) return {};
    return out;
}

namespace {
// $KIVO_DRIVE_X for an upper-case letter, empty when unset.
std::string configuredDriveRoot(char letter) {
    char var[] = "KIVO_DRIVE_X";
    // sizeof counts the terminating zero, so the index two below it is the final X.
    var[sizeof var - 2] = letter;
    const char* v = std::getenv(var);
    return v && *v ? stripTrailingSeps(v) : std::string();
}
}  // namespace

// Every letter maps, present or not, so that a path on a missing drive never falls back to the
// current folder; whether the drive is there is drivePresent's question.
std::string driveRoot(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return {};
    // The environment is read on every call, so a changed variable takes effect at once. A
    // configured root is returned without being created.
    if (std::string root = configuredDriveRoot(letter); !root.empty()) return root;
    std::string def = dataHome() + "/kivo/drive_" + static_cast<char>(std::tolower(letter));
    // Calls that only ask for a mapping, such as the letter scan in driveOfHostPath, can therefore
    // create this folder on disk.
    if (letter == 'C') detail::makeDirectories(def);  // the system drive always exists
    return def;
}

namespace detail {
bool drivePresent(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return false;
    // A configured drive counts as present even if its folder is missing. An unconfigured one
    // needs its default folder, which driveRoot has just tried to create for C.
    return !configuredDriveRoot(letter).empty() || pathExists(driveRoot(letter));
}
}  // namespace detail

namespace {
std::string mappedFolder(const char* windowsPath) {
    std::string p = toHostPath(windowsPath);
    // A failed creation is not reported; the path is returned all the same.
    if (!p.empty()) detail::makeDirectories(p);
    return p;
}
}  // namespace

std::string windowsDirectory() {
    return mappedFolder("C:\\WINDOWS");
}
std::string systemDirectory() {
    return mappedFolder("C:\\WINDOWS\\system32");
}
std::string programFilesDirectory() {
    return mappedFolder("C:\\Program Files");
}

std::string programDirectory() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The override is kept apart from the cache, so clearing it brings the real program folder
    // back.
    if (!s.programDirOverride.empty()) return s.programDirOverride;
    // If the link cannot be read the cache stays empty, and the next call tries again.
    if (s.programDir.empty()) s.programDir = detail::parentOf(selfExecutable());
    return s.programDir;
}

// Finds or creates a private per-user folder and caches the outcome, including a failure, which is
// returned as an empty string until resetPaths runs.
std::string runtimeDirectory() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.runtimeChecked) return s.runtimeDir;
    std::string xdg = envOr("XDG_RUNTIME_DIR", "");
    std::string dir =
        !xdg.empty() ? stripTrailingSeps(xdg) + "/kivo" : "/tmp/kivo-" + std::to_string(geteuid());
    // The result is ignored because the folder usually exists already; the checks below decide.
    // Only the last level is created, so a missing parent makes them fail.
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // lstat rather than stat, so a symlink at this name is refused, as is a folder owned by
    // another user.
    bool ok = lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // An existing folder may be open to group or others. It is narrowed to the owner, and rejected
    // if that fails.
    if (ok && (st.st_mode & 077) != 0) ok = chmod(dir.c_str(), 0700) == 0;
    s.runtimeDir = ok ? dir : std::string();
    s.runtimeChecked = true;
    return s.runtimeDir;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    // Iterative match with one backtrack point for the last '*'.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || detail::asciiLower(pattern[p]) == detail::asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; its position and the current name position are
            // saved for later retries.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star swallows one more character and matching resumes behind
            // it. For "*.txt" and "a.b.txt", the first dot matches but "b" is not "t", so the star
            // grows until it covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // "name." in a pattern matches a name without an extension, as Windows does.
    if (p + 1 == pattern.size() && pattern[p] == '.' && name.find('.') == std::string_view::npos) return true;
    return p == pattern.size();
}

namespace testing {

// Clears cached and overridden values but not the environment, so variables still set apply again
// on the next call.
void resetPaths() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.programDirOverride.clear();
    s.programDir.clear();
    s.runtimeDir.clear();
    s.runtimeChecked = false;
    s.driveTypeOverrides.clear();
}

void setDriveType(char letter, UINT type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.driveTypeOverrides[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = type;
}

void setProgramDirectory(const std::string& folder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An empty folder removes the override, since programDirectory treats empty as not set.
    s.programDirOverride = stripTrailingSeps(folder);
}

}  // namespace testing

namespace detail {

// The type a test or KIVO_DRIVE_TYPES gives a letter; DRIVE_UNKNOWN when none.
UINT driveTypeOverride(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        auto it = s.driveTypeOverrides.find(letter);
        // A type set through setDriveType takes precedence over the environment variable.
        if (it != s.driveTypeOverrides.end()) return it->second;
    }
    std::string spec = envOr("KIVO_DRIVE_TYPES", "");
    static const std::pair<const char*, UINT> kNames[] = {
        {"fixed", DRIVE_FIXED},         {"cdrom", DRIVE_CDROM},     {"remote", DRIVE_REMOTE},
        {"removable", DRIVE_REMOVABLE}, {"ramdisk", DRIVE_RAMDISK}, {"none", DRIVE_NO_ROOT_DIR}};
    size_t i = 0;
    while (i < spec.size()) {
        size_t j = spec.find(',', i);
        if (j == std::string::npos) j = spec.size();
        std::string item = spec.substr(i, j - i);
        size_t eq = item.find('=');
        // The equals sign must come right after a single letter, so an item with a leading space
        // is skipped. In "C=fixed,D=cdrom" the second item starts at 8 and gives DRIVE_CDROM for
        // D.
        if (eq == 1 && std::toupper(static_cast<unsigned char>(item[0])) == letter) {
            std::string type = lowerAscii(item.substr(2));
            // An unknown type name is passed over, and a later item for the same letter can still
            // supply the answer.
            for (auto& [name, value] : kNames)
                if (type == name) return value;
        }
        i = j + 1;
    }
    return DRIVE_UNKNOWN;
}

}  // namespace detail

}  // namespace kivo::win
