// File and folder operations by name: attributes, delete, move, copy, folders, find-first/next.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "files_internal.h"
#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"

namespace detail = kivo::win::detail;

namespace {

// Resolves `name` or sets the last error; true on success.
bool resolveOrFail(LPCSTR name, std::string* out) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // resolvePath reports an unusable name as ERROR_INVALID_NAME; callers of this helper see it as
    // a file that was not found. FindFirstFileA resolves by itself because it needs
    // ERROR_PATH_NOT_FOUND there.
    DWORD err = detail::resolvePath(name, out);
    if (err == ERROR_INVALID_NAME) err = ERROR_FILE_NOT_FOUND;
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return false;
    }
    return true;
}

// ERROR_FILE_NOT_FOUND when the folder exists, ERROR_PATH_NOT_FOUND when it does not.
DWORD missingError(const std::string& path) {
    struct stat st;
    // An empty parent counts as missing. Callers use this after ENOENT, which by itself does not
    // tell whether the last name or a folder before it is absent.
    std::string parent = detail::parentOf(path);
    return (!parent.empty() && stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                                      : ERROR_PATH_NOT_FOUND;
}

std::string baseName(const std::string& p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Derives the flags from the mode; the name matters only for the hidden flag.
// FILE_ATTRIBUTE_NORMAL is returned only when no other flag applies, as for a writable pipe
// without a leading dot, since regular files carry the archive flag.
DWORD attributesOf(const std::string& name, const struct stat& st) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (detail::isReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
    // ".profile" is hidden, but the folder entries "." and ".." are not: the length test excludes
    // the first, the comparison the second.
    if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISREG(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) a |= FILE_ATTRIBUTE_DEVICE;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Shared by the find calls and GetFileAttributesExA, so both report the same attributes, times and
// sizes for a file.
void fillFindData(const std::string& name, const struct stat& st, WIN32_FIND_DATAA* d) {
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = attributesOf(name, st);
    // st_ctim is the time of the last inode change; it fills the creation field here.
    d->ftCreationTime = kivo::win::fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    d->ftLastAccessTime = kivo::win::fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    d->ftLastWriteTime = kivo::win::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Folders report size 0. Other sizes are split into two halves: 5 GiB is 0x140000000, so the
    // high part is 1 and the low part 0x40000000.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    // A longer name is cut to MAX_PATH - 1 bytes. strncpy adds no terminator in that case; the
    // memset above has already put it there.
    std::strncpy(d->cFileName, name.c_str(), MAX_PATH - 1);
}

// The entries of one FindFirstFile, taken at once and handed out by FindNextFile.
class FindObject final : public kivo::win::KernelObject {
  public:
    // The stat result is kept with the name, so FindNextFileA answers from memory and shows the
    // state at the time of the listing.
    struct Entry {
        std::string name;
        struct stat st;
    };
    bool isSignaled(DWORD) const override { return false; }
    std::vector<Entry> entries;
    // Index of the entry to hand out next. FindFirstFileA delivers entry 0 itself and sets this to
    // 1.
    size_t next = 0;
};

// Copies until end of file. On false, errno holds the reason, which copyFileData saves before it
// makes further calls.
bool copyData(int from, int to) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take less than asked. If 40000 of 65536 bytes go out, the next round sends the
        // remaining 25536 from offset 40000.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(to, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so one is supplied for the caller to
                // translate.
                if (w == 0) errno = ENOSPC;
                return false;
            }
            off += w;
        }
    }
}

// Copies a regular file's data and mode; the target is created or replaced.
DWORD copyFileData(const std::string& from, const std::string& to, bool failIfExists) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT ? missingError(from) : detail::errorFromErrno(errno);
    struct stat st;
    // Taken from the open descriptor, so the type, identity, mode and times belong to the very
    // file being read, even if its name is reused meanwhile.
    fstat(in, &st);
    // Opening a folder with O_RDONLY succeeds on Linux, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        close(in);
        return ERROR_ACCESS_DENIED;
    }
    struct stat tst;
    // These checks must come before the target is opened: O_TRUNC would empty the source if both
    // names lead to the same file.
    if (stat(to.c_str(), &tst) == 0) {
        // Device and inode together identify a file, so hard links and links to the source are
        // recognized as well as equal paths.
        if (st.st_dev == tst.st_dev && st.st_ino == tst.st_ino) {
            close(in);
            return ERROR_SHARING_VIOLATION;  // a file cannot be copied onto itself
        }
        if (failIfExists) {
            close(in);
            return ERROR_FILE_EXISTS;
        }
        // The mode is tested explicitly because open alone would let a privileged process
        // overwrite a read-only file.
        if (S_ISDIR(tst.st_mode) || detail::isReadOnlyMode(tst.st_mode)) {
            close(in);
            return ERROR_ACCESS_DENIED;
        }
    }
    // With failIfExists, O_EXCL covers a target that appears between the stat above and this open:
    // the open fails instead of truncating it. A new file starts as 0600, so others cannot read it
    // before the final mode is set.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0), 0600);
    if (out < 0) {
        // The source is already open, so ENOENT concerns the target's path. The error is worked
        // out before close, which may change errno.
        DWORD err = errno == ENOENT ? ERROR_PATH_NOT_FOUND : detail::errorFromErrno(errno);
        close(in);
        return err;
    }
    bool ok = copyData(in, out);
    // Saved at once, because the calls that follow may overwrite errno before the failure is
    // reported.
    int err = errno;
    // Set after the data is written. The descriptor stays writable even if this makes the file
    // read-only, and unlike the mode given to open, this one is not reduced by the umask.
    fchmod(out, st.st_mode & 07777);
    // The times must be set after the last write, which would otherwise move the modification time
    // to now.
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    futimens(out, ts);
    close(in);
    // Some file systems report a write error only on close, so a failure here also fails the copy.
    // An earlier copy error keeps precedence.
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // No partial target is left behind. A file that was being replaced is gone too, since the
        // open had already truncated it.
        unlink(to.c_str());
        return detail::errorFromErrno(err);
    }
    return ERROR_SUCCESS;
}

}  // namespace

// stat follows links, so a link reports its target's type and mode, while the hidden flag comes
// from the resolved path's own last name.
DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    std::string path;
    if (!resolveOrFail(name, &path)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? missingError(path) : detail::errorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesOf(baseName(path), st);
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
    std::string n = detail::narrow(name);
    // A null name is passed on as null, so the narrow version rejects it and sets the last error.
    return GetFileAttributesA(name ? n.c_str() : nullptr);
}

BOOL WINAPI GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!resolveOrFail(name, &path)) return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? missingError(path) : detail::errorFromErrno(errno));
        return FALSE;
    }
    WIN32_FIND_DATAA fd;
    fillFindData(baseName(path), st, &fd);
    auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    out->dwFileAttributes = fd.dwFileAttributes;
    out->ftCreationTime = fd.ftCreationTime;
    out->ftLastAccessTime = fd.ftLastAccessTime;
    out->ftLastWriteTime = fd.ftLastWriteTime;
    out->nFileSizeHigh = fd.nFileSizeHigh;
    out->nFileSizeLow = fd.nFileSizeLow;
    return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
    std::string path;
    if (!resolveOrFail(name, &path)) return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? missingError(path) : detail::errorFromErrno(errno));
        return FALSE;
    }
    // Read-only is the write permission; hidden, system and archive have no Linux counterpart.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears the write bit for everyone, but clearing it returns write
    // permission to the owner only: 0666 becomes 0444 and then 0644.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // chmod is skipped when nothing changes, so a caller that does not own the file can still
    // succeed with, say, only the hidden flag.
    if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
    std::string path;
    if (!resolveOrFail(name, &path)) return FALSE;
    struct stat st;
    // lstat looks at the link itself, as unlink does, so a link to a folder is removed as a link
    // and not refused as a folder.
    if (lstat(path.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? missingError(path) : detail::errorFromErrno(errno));
        return FALSE;
    }
    // unlink needs write permission on the folder, not on the file, so without this test read-only
    // files would be deleted. Folders are left to RemoveDirectoryA.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && detail::isReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // As on Windows, a file that someone holds open without delete sharing stays.
    if (S_ISREG(st.st_mode) && detail::openWithoutDeleteSharing(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
    std::string n = detail::narrow(name);
    return DeleteFileA(name ? n.c_str() : nullptr);
}

// Checks the source's sharing, then the target, and only then renames. The target checks have to
// come first because rename silently replaces an existing file.
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string src, dst;
    if (!resolveOrFail(from, &src) || !resolveOrFail(to, &dst)) return FALSE;
    struct stat sst, dst_st;
    if (lstat(src.c_str(), &sst) != 0) {
        SetLastError(errno == ENOENT ? missingError(src) : detail::errorFromErrno(errno));
        return FALSE;
    }
    if (S_ISREG(sst.st_mode) && detail::openWithoutDeleteSharing(src)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (lstat(dst.c_str(), &dst_st) == 0) {
        // Equal device and inode mean that the target name resolved to the source itself. This
        // case needs no MOVEFILE_REPLACE_EXISTING.
        if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
            // The same file under another case: rename to the case given.
            std::string literal = std::string(to);
            // Takes the last name as the caller typed it: for "C:\dir\README.txt" that is
            // "README.txt", which is joined to the resolved parent folder. Without it, the new
            // letter case could be lost in the resolved path.
            size_t cut = literal.find_last_of("\\/");
            dst =
                detail::parentOf(dst) + "/" + (cut == std::string::npos ? literal : literal.substr(cut + 1));
        } else if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        } else if (S_ISDIR(dst_st.st_mode) || detail::isReadOnlyMode(dst_st.st_mode) ||
                   detail::openWithoutDeleteSharing(dst)) {
            // The same tests choose the error: a folder or read-only target is access denied, and
            // only what is left is a sharing violation.
            SetLastError(S_ISDIR(dst_st.st_mode) || detail::isReadOnlyMode(dst_st.st_mode)
                             ? ERROR_ACCESS_DENIED
                             : ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
    // rename cannot cross file systems and reports EXDEV. With the caller's consent a regular file
    // is then copied; folders and links fail with the translated error.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(sst.st_mode)) {
        DWORD err = copyFileData(src, dst, false);
        // The source is removed only after a complete copy. If that removal fails, err is zero,
        // errno from unlink is reported, and both files remain.
        if (err == ERROR_SUCCESS && unlink(src.c_str()) == 0) return TRUE;
        SetLastError(err ? err : detail::errorFromErrno(errno));
        return FALSE;
    }
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : detail::errorFromErrno(errno));
    return FALSE;
}

BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to) {
    // Without MOVEFILE_REPLACE_EXISTING, a different file at the target makes the move fail with
    // ERROR_ALREADY_EXISTS.
    return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    std::string src, dst;
    if (!resolveOrFail(from, &src) || !resolveOrFail(to, &dst)) return FALSE;
    DWORD err = copyFileData(src, dst, failIfExists);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    std::string path;
    if (!resolveOrFail(name, &path)) return FALSE;
    // Creates one level only, so ENOENT means that a parent is missing. The process umask reduces
    // the 0777.
    if (mkdir(path.c_str(), 0777) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
    std::string n = detail::narrow(name);
    return CreateDirectoryA(name ? n.c_str() : nullptr, sa);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
    std::string path;
    if (!resolveOrFail(name, &path)) return FALSE;
    if (rmdir(path.c_str()) != 0) {
        // POSIX lets rmdir report a non-empty folder as either EEXIST or ENOTEMPTY. The first is
        // mapped here, because elsewhere it stands for a name already taken; the second goes
        // through errorFromErrno.
        DWORD err = errno == ENOTDIR  ? ERROR_DIRECTORY
                    : errno == ENOENT ? missingError(path)
                    : errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                      : detail::errorFromErrno(errno);
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

namespace {
// Creates `path` and its missing parents; a Win32 error or ERROR_SUCCESS.
DWORD createWithParents(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    std::string parent = detail::parentOf(path);
    // The comparison ends the recursion if a path is its own parent. For /a/b/c with only /a
    // present, the calls go up to /a, then create b and c on the way back.
    if (!parent.empty() && parent != path) {
        DWORD err = createWithParents(parent);
        // An existing parent is the normal end of the climb. ERROR_FILE_EXISTS, a non-folder in
        // the way, stops the whole creation.
        if (err != ERROR_SUCCESS && err != ERROR_ALREADY_EXISTS) return err;
    }
    // EEXIST is accepted because another process may create the folder between the stat above and
    // this call.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return detail::errorFromErrno(errno);
    return ERROR_SUCCESS;
}
}  // namespace

// The result is the error code itself, so 0 means success. A folder that already exists is
// reported as ERROR_ALREADY_EXISTS, unlike in MakeSureDirectoryPathExists.
int WINAPI SHCreateDirectoryExA(HWND, LPCSTR path, const SECURITY_ATTRIBUTES*) {
    if (!path || !*path) return ERROR_BAD_PATHNAME;
    // The shell takes full paths only.
    bool full =
        detail::isPathSep(path[0]) || (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    if (!full) {
        SetLastError(ERROR_BAD_PATHNAME);
        return ERROR_BAD_PATHNAME;
    }
    std::string host;
    DWORD err = detail::resolvePath(path, &host);
    if (err == ERROR_SUCCESS) err = createWithParents(host);
    SetLastError(err);
    return static_cast<int>(err);
}

BOOL WINAPI MakeSureDirectoryPathExists(LPCSTR dirPath) {
    if (!dirPath || !*dirPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Only the folders up to the last separator: a trailing file name is not a folder.
    std::string text(dirPath);
    // "C:\a\b\x.txt" is cut to "C:\a\b\", while "C:\a\b" without a final separator creates only
    // C:\a.
    size_t cut = text.find_last_of("\\/");
    // A bare name has no folder part, so there is nothing to create.
    if (cut == std::string::npos) return TRUE;
    text.resize(cut + 1);
    std::string host;
    DWORD err = detail::resolvePath(text, &host);
    if (err == ERROR_SUCCESS) err = createWithParents(host);
    // The caller wants the folders to exist, so finding them already there is a success.
    if (err != ERROR_SUCCESS && err != ERROR_ALREADY_EXISTS) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

// Splits the pattern into folder and mask, reads the whole folder, sorts the matches and stores
// them behind a handle. Wildcards work only in the last part of the path.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !*pattern || !data) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string text(pattern);
    size_t cut = text.find_last_of("\\/");
    std::string folderText, mask;
    if (cut == std::string::npos) {
        // "C:*.txt" has no separator; it splits into the folder "C:" and the mask "*.txt".
        if (text.size() >= 2 && text[1] == ':') {
            folderText = text.substr(0, 2);
            mask = text.substr(2);
        } else {
            folderText = ".";
            mask = text;
        }
    } else {
        folderText = text.substr(0, cut + 1);
        mask = text.substr(cut + 1);
    }
    // A pattern ending in a separator, such as "C:\dir\", names nothing to look for.
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder;
    DWORD err = detail::resolvePath(folderText, &folder);
    if (err != ERROR_SUCCESS) {
        SetLastError(err == ERROR_INVALID_NAME ? ERROR_PATH_NOT_FOUND : err);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool hasWild = mask.find_first_of("*?") != std::string::npos;
    bool isDriveRoot = detail::driveOfHostPath(folder) != 0 &&
                       folder == kivo::win::driveRoot(detail::driveOfHostPath(folder));
    auto obj = std::make_shared<FindObject>();
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Drive roots list no "." and ".." (folder roots on Windows have none).
        if ((name == "." || name == "..") && (isDriveRoot || folder == "/")) continue;
        // Without wildcards the names are compared regardless of case, so on a case-sensitive file
        // system one plain name can match several entries.
        bool match = hasWild ? kivo::win::matchesWildcard(mask, name) : detail::equalsNoCase(mask, name);
        if (!match) continue;
        FindObject::Entry entry{name, {}};
        if (stat((folder + "/" + name).c_str(), &entry.st) != 0) continue;  // dangling link
        obj->entries.push_back(std::move(entry));
    }
    closedir(dir);
    // NTFS lists a folder in its names' order without case; do the same so that "first" is stable.
    std::sort(obj->entries.begin(), obj->entries.end(), [](const auto& a, const auto& b) {
        std::string la = detail::lowerAscii(a.name), lb = detail::lowerAscii(b.name);
        // Names that differ only in case fall back to byte order, so "A.txt" comes before "a.txt"
        // and the result does not depend on readdir's order.
        return la != lb ? la < lb : a.name < b.name;
    });
    // No handle is created for an empty result, so a registered FindObject has at least one entry.
    if (obj->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fillFindData(obj->entries[0].name, obj->entries[0].st, data);
    obj->next = 1;
    SetLastError(ERROR_SUCCESS);
    return kivo::win::registerHandle(obj);
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    // The lookup asks for a FindObject, so a handle of another kind is refused like an unknown
    // one.
    auto obj = kivo::win::lookupHandleAs<FindObject>(find);
    if (!obj || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The position stays at the end, so further calls keep answering ERROR_NO_MORE_FILES until the
    // handle is closed.
    if (obj->next >= obj->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const auto& e = obj->entries[obj->next++];
    fillFindData(e.name, e.st, data);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find) {
    // The type is checked before closing; otherwise this call would also close handles that did
    // not come from FindFirstFileA.
    if (!kivo::win::lookupHandleAs<FindObject>(find) || !kivo::win::closeHandleEntry(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
