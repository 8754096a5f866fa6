// Drives and disk space: drive types from the mapping and the drive-type map, statvfs for free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"

namespace detail = kivo::win::detail;

namespace {

// Falls back to "/" when getcwd fails, for example after the current folder was deleted, so
// callers get a non-empty absolute path in either case.
std::string currentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// stat follows links, so a link to a folder counts as a folder. Any stat failure, a permission
// error included, reads as "no folder".
bool folderExists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder whose file system a free-space query asks about; a Win32 error when none.
DWORD spaceFolder(LPCSTR directory, std::string* out) {
    std::string text = directory && *directory ? std::string(directory) : currentDirectory();
    DWORD err = detail::resolvePath(text, out);
    // A name that cannot be resolved gets the same error as a folder that is not there.
    if (err == ERROR_INVALID_NAME) err = ERROR_PATH_NOT_FOUND;
    if (err != ERROR_SUCCESS) return err;
    // statvfs would also accept a regular file, so this check is what limits the queries to
    // folders.
    if (!folderExists(*out)) return ERROR_PATH_NOT_FOUND;
    return ERROR_SUCCESS;
}

// An override wins over the mapping, and DRIVE_UNKNOWN stands for "no override". A letter can thus
// have a type without being present, and an override of DRIVE_NO_ROOT_DIR would hide a present
// drive from GetLogicalDrives.
UINT mappedType(char letter) {
    UINT t = detail::driveTypeOverride(letter);
    if (t != DRIVE_UNKNOWN) return t;
    return detail::drivePresent(letter) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

}  // namespace

// The three results are optional, and they are written only after both the folder check and
// statvfs succeed, so a failed call leaves them untouched.
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER availableToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree) {
    std::string folder;
    if (DWORD err = spaceFolder(directory, &folder); err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    // statvfs counts blocks in f_frsize units; f_bsize serves only when that field is zero. With a
    // unit of 4096, 1000000 blocks are 4096000000 bytes.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (availableToCaller) availableToCaller->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
    if (total) total->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
    // f_bfree includes blocks reserved for privileged users, while f_bavail above leaves them out,
    // so this number can be the larger one.
    if (totalFree) totalFree->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters) {
    std::string folder;
    if (DWORD err = spaceFolder(root, &folder); err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // One file system block plays the cluster, split into 512-byte sectors: a unit of 4096 gives
    // 8. The floor of 1 keeps a smaller unit from yielding zero sectors.
    DWORD sectors = static_cast<DWORD>(unit >= 512 ? unit / 512 : 1);
    // Counts beyond 32 bits stick at the maximum instead of wrapping: 0x100000005 becomes
    // 0xFFFFFFFF, not 5.
    auto clamp = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    if (sectorsPerCluster) *sectorsPerCluster = sectors;
    if (bytesPerSector) *bytesPerSector = 512;
    if (freeClusters) *freeClusters = clamp(vfs.f_bavail);
    if (totalClusters) *totalClusters = clamp(vfs.f_blocks);
    return TRUE;
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
    std::string text = root && *root ? std::string(root) : std::string();
    if (text.empty()) {
        // With no root given, the current folder's host path is mapped back to a letter; a zero
        // letter means that no drive covers it.
        char letter = detail::driveOfHostPath(currentDirectory());
        return letter ? mappedType(letter) : DRIVE_FIXED;
    }
    // Only the first two characters decide, so "C:\none" gives the type of C: without a look at
    // whether the folder exists.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        return mappedType(text[0]);
    // This test must precede the Linux path case, because a path starting with two slashes would
    // otherwise be taken for a local one.
    if (text.size() >= 2 && detail::isPathSep(text[0]) && detail::isPathSep(text[1])) {
        std::string host;
        return detail::resolvePath(text, &host) == ERROR_SUCCESS ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    // A Linux path: its drive's type when it lies in the mapping, else a fixed disk if it exists.
    std::string host;
    if (detail::resolvePath(text, &host) != ERROR_SUCCESS) return DRIVE_NO_ROOT_DIR;
    // The mapping is asked before the disk, so a missing folder below a mapped drive still reports
    // that drive's type.
    if (char letter = detail::driveOfHostPath(host)) return mappedType(letter);
    return folderExists(host) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

// Bit 0 stands for A:. With only C: and D: usable, the mask is 4 + 8 = 12.
DWORD WINAPI GetLogicalDrives() {
    DWORD mask = 0;
    for (char l = 'A'; l <= 'Z'; ++l)
        if (mappedType(l) != DRIVE_NO_ROOT_DIR) mask |= 1u << (l - 'A');
    return mask;
}

// Each drive takes four bytes, as in "C:\" and its terminator. For two drives a buffer of at least
// 9 bytes is needed; a smaller or null one returns 9 and stays untouched, while success returns 8.
DWORD WINAPI GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    std::string all;
    DWORD mask = GetLogicalDrives();
    for (char l = 'A'; l <= 'Z'; ++l)
        if (mask & (1u << (l - 'A'))) {
            all += l;
            all += ":\\";
            all += '\0';
        }
    // The list ends with a second terminator; the answer counts without it.
    if (!buffer || size < all.size() + 1) return static_cast<DWORD>(all.size() + 1);
    // The text holds terminators between the drives, so it is copied by length; a string copy
    // would stop after the first drive.
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = 0;
    return static_cast<DWORD>(all.size());
}

// Drive 0 is the current one, 1 is A: and 26 is Z:. The result is 0 or EINVAL, not a BOOL, and the
// last error comes from GetDiskFreeSpaceA when that call fails.
extern "C" unsigned _getdiskfree(unsigned drive, struct _diskfree_t* info) {
    if (!info || drive > 26) return EINVAL;
    // Drive 3 gives "C:\". For drive 0 the letter would be '@', but the call below then passes
    // null instead of this text.
    char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', 0};
    DWORD spc, bps, freeClusters, totalClusters;
    if (!GetDiskFreeSpaceA(drive == 0 ? nullptr : root, &spc, &bps, &freeClusters, &totalClusters))
        return EINVAL;
    info->total_clusters = totalClusters;
    info->avail_clusters = freeClusters;
    info->sectors_per_cluster = spc;
    info->bytes_per_sector = bps;
    return 0;
}
