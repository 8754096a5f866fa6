// File handles: CreateFile with share modes, ReadFile, WriteFile, seeking, sizes and times.
//
// Share modes hold across processes through open-file-description locks on marker bytes far
// beyond any real data: an open holds a shared lock on the marker of each access it has and
// of each sharing it denies, and checks the opposite markers first (under a lock file in the
// runtime folder, so that two processes cannot both pass). The locks belong to the open file,
// so they also separate two opens in one process, and end when the file closes, also when its
// process dies. Only opens made through CreateFile count, and only files that can be opened
// for reading carry markers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "files_internal.h"
#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/devices.h"
#include "win/sync.h"

namespace kivo::win {

// Carries the Windows file calls over to POSIX descriptors. CreateFileA turns a name into an
// object, either a FileObject or whatever a registered device opener returns, and registers it as
// a handle; the later calls look the handle up as an IoObject and forward to its methods. IoObject
// supplies the default answers for operations an object does not support, and FileObject replaces
// them for files on disk. Three helpers at the end work on host paths without handles: a bounded
// read, private folder creation and an atomic private write.
BOOL IoObject::read(void*, DWORD, DWORD*, OVERLAPPED*) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
BOOL IoObject::write(const void*, DWORD, DWORD*, OVERLAPPED*) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
BOOL IoObject::deviceIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
// The count is the one that FileObject::complete stores in InternalHigh. A null OVERLAPPED still
// succeeds and reports 0 bytes.
BOOL IoObject::overlappedResult(OVERLAPPED* ov, DWORD* transferred, BOOL) {
    // Synchronous objects finished the transfer already.
    if (transferred) *transferred = ov ? static_cast<DWORD>(ov->InternalHigh) : 0;
    return TRUE;
}
// Succeeds without doing anything, which fits objects whose transfers are over when the call
// returns; one that keeps transfers pending needs its own version.
BOOL IoObject::cancelIo() {
    return TRUE;
}
BOOL IoObject::seek(int64_t, DWORD, int64_t*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL IoObject::size(int64_t*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL IoObject::setEnd() {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL IoObject::flush() {
    return TRUE;
}
BOOL IoObject::times(FILETIME*, FILETIME*, FILETIME*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL IoObject::setTimes(const FILETIME*, const FILETIME*, const FILETIME*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// A FILETIME counts steps of 100 ns from 1601, split into two 32-bit halves. Unix time 0 becomes
// 11644473600 * 10000000 = 116444736000000000 steps. Nanoseconds are cut to whole steps, so 199 ns
// counts as 1.
FILETIME fileTimeFromUnix(int64_t seconds, long nanoseconds) {
    constexpr int64_t kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970
    uint64_t t = static_cast<uint64_t>((seconds + kEpochDiff) * 10000000LL + nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// The reverse of fileTimeFromUnix: 116444736000000005 steps give 0 seconds and 500 nanoseconds.
// Both halves are joined as unsigned values so that the low one is not sign-extended.
void fileTimeToUnix(const FILETIME& ft, int64_t* seconds, long* nanoseconds) {
    constexpr int64_t kEpochDiff = 11644473600LL;
    int64_t t = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    *seconds = t / 10000000LL - kEpochDiff;
    *nanoseconds = static_cast<long>((t % 10000000LL) * 100);
}

namespace {

// Close to the largest off_t, with room left for the marker bytes. A lock may cover bytes past the
// end of a file, and it neither needs data there nor makes the file grow.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFF0000LL;
// Each value is a byte offset from kMarkerBase, so kDeniesRead is the lock on byte base + 3.
// Processes recognise each other's opens by these offsets, so renumbering them would break sharing
// checks between programs built before and after the change.
enum Marker { kHasRead = 0, kHasWrite, kHasDelete, kDeniesRead, kDeniesWrite, kDeniesDelete };

// Checks and takes the markers atomically: a mutex within the process, and between the
// user's processes an exclusive lock on one file in the runtime folder.
std::mutex& markerMutex() {
    static std::mutex m;
    return m;
}

// Both locks are needed: all guards in a process use the same descriptor, and flock on one
// descriptor does not keep its own threads apart. lock_ is initialised before the constructor
// body, so the static variables in there are touched only under the mutex, and it is released
// after the destructor body has dropped the file lock.
class ShareGuard {
  public:
    ShareGuard() : lock_(markerMutex()) {
        static int fd = -1;
        static std::string* forDir = new std::string;
        std::string dir = runtimeDirectory();
        // The descriptor is kept open between guards and replaced only when the runtime folder
        // changes. Without a folder, or if the open fails, it stays at -1 and only the mutex
        // within the process applies.
        if (dir != *forDir) {
            if (fd >= 0) ::close(fd);
            fd = dir.empty() ? -1
                             : ::open((dir + "/file-share.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            *forDir = dir;
        }
        fd_ = fd;
        // Waits until no other process is between its checks and its locks; a signal during the
        // wait restarts it.
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ShareGuard() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    ShareGuard(const ShareGuard&) = delete;
    ShareGuard& operator=(const ShareGuard&) = delete;

  private:
    std::lock_guard<std::mutex> lock_;
    int fd_ = -1;
};

// Asks whether an exclusive lock on the marker byte would be possible, without taking it. The
// shared locks of other opens would conflict with an exclusive one and so show up, while a probe
// for a shared lock would miss them. Locks held through fd's own open file do not count.
bool markerHeldByOthers(int fd, Marker m) {
    // The zeroing matters: the open-file-description lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkerBase + m;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no lock support: no sharing checks
    // The kernel sets l_type to F_UNLCK when nothing conflicts, and otherwise describes the lock
    // in the way.
    return fl.l_type != F_UNLCK;
}

// Takes a shared lock, so that several opens can hold the same marker side by side. The kernel
// grants a shared lock only on a descriptor open for reading, which is why CreateFileA prefers
// O_RDWR for writers.
void takeMarker(int fd, Marker m) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkerBase + m;
    fl.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &fl);
}

// The entries are shared pointers so that openDevice can copy the list under deviceMutex and call
// the openers without it; an opener removed meanwhile lives on until that call is done.
std::vector<std::shared_ptr<std::pair<int, DeviceOpener>>>& deviceOpeners() {
    static std::vector<std::shared_ptr<std::pair<int, DeviceOpener>>> v;
    return v;
}
std::mutex& deviceMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

namespace detail {

// Sharing has to agree in both directions. Suppose one open has GENERIC_READ and shares only
// reading: it holds kHasRead, kDeniesWrite and kDeniesDelete. A second open of the same kind
// passes both checks, while one that wants GENERIC_WRITE meets kDeniesWrite and is refused.
bool claimSharing(int fd, DWORD access, DWORD share) {
    // Held until the function returns. If it ended between the checks and the locks, two opens
    // that exclude each other could both find the markers free.
    ShareGuard guard;
    bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    bool del = access & 0x00010000u;  // DELETE
    // First direction: does an existing open deny an access that this one wants?
    if ((read && markerHeldByOthers(fd, kDeniesRead)) || (write && markerHeldByOthers(fd, kDeniesWrite)) ||
        (del && markerHeldByOthers(fd, kDeniesDelete)))
        return false;
    // Second direction: does an existing open have an access that this one refuses to share?
    if ((!(share & FILE_SHARE_READ) && markerHeldByOthers(fd, kHasRead)) ||
        (!(share & FILE_SHARE_WRITE) && markerHeldByOthers(fd, kHasWrite)) ||
        (!(share & FILE_SHARE_DELETE) && markerHeldByOthers(fd, kHasDelete)))
        return false;
    // Reached only when both checks passed, so a refused claim leaves no marker behind. A share
    // value of 0 takes all three deny markers.
    if (read) takeMarker(fd, kHasRead);
    if (write) takeMarker(fd, kHasWrite);
    if (del) takeMarker(fd, kHasDelete);
    if (!(share & FILE_SHARE_READ)) takeMarker(fd, kDeniesRead);
    if (!(share & FILE_SHARE_WRITE)) takeMarker(fd, kDeniesWrite);
    if (!(share & FILE_SHARE_DELETE)) takeMarker(fd, kDeniesDelete);
    return true;
}

// Tells whether some open of the file refuses to share deletion. A file that cannot be opened for
// reading answers false. O_NONBLOCK keeps a pipe under this name from blocking the open.
bool openWithoutDeleteSharing(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    // The probe takes no lock. Closing the descriptor afterwards does not disturb other opens in
    // this process, because these locks belong to each open file; classic POSIX locks would be
    // dropped by such a close.
    bool held = markerHeldByOthers(fd, kDeniesDelete);
    ::close(fd);
    return held;
}

// Only the owner's write bit decides: 0444 counts as read-only and 0644 does not, whatever the
// group and other bits say.
bool isReadOnlyMode(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

}  // namespace detail

// For objects destroyed without onLastHandleClosed having run. That method sets fd_ to -1, so the
// descriptor is not closed twice.
FileObject::~FileObject() {
    if (fd_ >= 0) ::close(fd_);
}

// The name is removed while the descriptor, and with it the share markers, is still held. The
// object may live on after this, but without a usable descriptor.
void FileObject::onLastHandleClosed() {
    if (deleteOnClose_) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Regular files complete at once: the OVERLAPPED gets the result, its event is set, and a
// handle opened without FILE_FLAG_OVERLAPPED moves on past the transfer as Windows does.
void FileObject::complete(OVERLAPPED* ov, off_t at, size_t total) {
    ov->Internal = 0;
    ov->InternalHigh = total;
    // pread and pwrite leave the file position alone, so it is moved by hand: a transfer of 20
    // bytes at offset 100 leaves it at 120.
    if (!overlapped_) ::lseek(fd_, at + static_cast<off_t>(total), SEEK_SET);
    // Last on purpose: a thread woken by the event must find the result fields already filled in.
    if (ov->hEvent) SetEvent(ov->hEvent);
}

// Without an OVERLAPPED the read starts at the file position and advances it; with one it starts
// at the given offset, and complete() reports the result.
BOOL FileObject::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (done) *done = 0;
    if (!canRead_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    size_t total = 0;
    // The two halves form a 64-bit offset: OffsetHigh 1 and Offset 16 mean byte 4294967312.
    off_t at = ov ? static_cast<off_t>((static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    // A single read may return less than asked, so the loop goes on until the request is filled or
    // the file ends.
    while (total < size) {
        ssize_t n = ov ? ::pread(fd_, static_cast<char*>(buffer) + total, size - total,
                                 at + static_cast<off_t>(total))
                       : ::read(fd_, static_cast<char*>(buffer) + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(detail::errorFromErrno(errno));
            return FALSE;
        }
        // The end of the file is no error: the call returns TRUE with the bytes found so far,
        // which is 0 when it started at the end.
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    if (done) *done = static_cast<DWORD>(total);
    if (ov) complete(ov, at, total);
    return TRUE;
}

// Works like read, but either writes all of size or fails; a short count never comes with TRUE.
BOOL FileObject::write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
    if (done) *done = 0;
    if (!canWrite_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    size_t total = 0;
    off_t at = ov ? static_cast<off_t>((static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    while (total < size) {
        const char* p = static_cast<const char*>(buffer) + total;
        ssize_t n = ov ? ::pwrite(fd_, p, size - total, at + static_cast<off_t>(total))
                       : ::write(fd_, p, size - total);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as a full disk; retrying it could loop
        // forever.
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            // A failure still tells how much arrived: if 4096 of 10000 bytes went out before the
            // error, done is 4096.
            if (done) *done = static_cast<DWORD>(total);
            SetLastError(detail::errorFromErrno(err));
            return FALSE;
        }
        total += static_cast<size_t>(n);
    }
    // Placed before complete(), so the sync has run by the time the event wakes a waiter.
    if (writeThrough_) ::fdatasync(fd_);
    if (done) *done = static_cast<DWORD>(total);
    if (ov) complete(ov, at, total);
    return TRUE;
}

// Works out the absolute target first and moves the position only after the range check, so a
// refused seek leaves it where it was. newPosition may be null.
BOOL FileObject::seek(int64_t distance, DWORD method, int64_t* newPosition) {
    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = ::lseek(fd_, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        if (::fstat(fd_, &st) != 0) {
            SetLastError(detail::errorFromErrno(errno));
            return FALSE;
        }
        base = st.st_size;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the lseek for FILE_CURRENT can get here with -1, and its errno is still intact.
    if (base < 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    // base is not negative here, so adding a negative distance cannot overflow, while the positive
    // case is tested by subtraction to avoid it. From position 10, a distance of -11 gives
    // ERROR_NEGATIVE_SEEK, and INT64_MAX gives ERROR_INVALID_PARAMETER.
    if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance)) {
        SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A target beyond the end is allowed; the file grows only when something is written there or
    // setEnd is called.
    off_t pos = ::lseek(fd_, static_cast<off_t>(base + distance), SEEK_SET);
    if (pos < 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    if (newPosition) *newPosition = pos;
    return TRUE;
}

BOOL FileObject::size(int64_t* size) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    *size = st.st_size;
    return TRUE;
}

// Makes the current position the new end. At position 100 a file of 500 bytes is cut to 100, and
// one of 40 bytes grows to 100 with zeros in the gap.
BOOL FileObject::setEnd() {
    if (!canWrite_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd_, pos) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FileObject::flush() {
    // fsync answers EINVAL for descriptors that do not support syncing; that counts as success, as
    // there is nothing to flush.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FileObject::times(FILETIME* creation, FILETIME* access, FILETIME* write) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    // Linux keeps no portable birth time here: the change time stands in for creation.
    if (creation) *creation = fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (access) *access = fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (write) *write = fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

// The creation time is accepted and ignored, since futimens sets only the access and modification
// times.
BOOL FileObject::setTimes(const FILETIME*, const FILETIME* access, const FILETIME* write) {
    struct timespec ts[2];
    // The default for both entries is to leave the time as it is. fill overrides it only for a
    // FILETIME that is given and not zero, so a caller can change one time and keep the other.
    ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
    auto fill = [](const FILETIME* ft, timespec* t) {
        if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0)) return;
        int64_t s;
        long ns;
        fileTimeToUnix(*ft, &s, &ns);
        t->tv_sec = s;
        t->tv_nsec = ns;
    };
    fill(access, &ts[0]);
    fill(write, &ts[1]);
    if (::futimens(fd_, ts) != 0) {
        SetLastError(detail::errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// Returns the id that removeDeviceOpener takes. Ids start at 1 and are not handed out again after
// a removal. Openers are asked in the order they were added.
int addDeviceOpener(DeviceOpener opener) {
    static int next = 1;
    std::lock_guard lock(deviceMutex());
    int id = next++;
    deviceOpeners().push_back(std::make_shared<std::pair<int, DeviceOpener>>(id, std::move(opener)));
    return id;
}

// An unknown id is ignored. An openDevice call that copied the list earlier can still run the
// opener after this returns, so whatever the opener uses must outlive such calls.
void removeDeviceOpener(int id) {
    std::lock_guard lock(deviceMutex());
    auto& v = deviceOpeners();
    for (auto it = v.begin(); it != v.end(); ++it)
        if ((*it)->first == id) {
            v.erase(it);
            return;
        }
}

namespace {

HANDLE openDevice(const std::string& name, DWORD access, DWORD share, DWORD flags) {
    // The simulated machine's devices open through the openers its library adds when it loads.
    ensureMachineLoaded();
    // Copied so that the openers run without deviceMutex; one that adds or removes openers would
    // otherwise deadlock.
    std::vector<std::shared_ptr<std::pair<int, DeviceOpener>>> openers;
    {
        std::lock_guard lock(deviceMutex());
        openers = deviceOpeners();
    }
    // Each opener has three possible answers. An object ends the search with success, a null with
    // an error ends it with that error, and a null with err still ERROR_SUCCESS passes the name on
    // to the next opener.
    for (auto& o : openers) {
        DWORD err = ERROR_SUCCESS;
        auto obj = o->second(name, access, share, flags, &err);
        if (obj) {
            SetLastError(ERROR_SUCCESS);
            return registerHandle(obj);
        }
        if (err != ERROR_SUCCESS) {
            SetLastError(err);
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

}  // namespace kivo::win

using kivo::win::FileObject;
using kivo::win::IoObject;
namespace detail = kivo::win::detail;

// Decides most Windows errors from a stat before opening, because errno alone would not tell them
// apart. Then the order is fixed: open, claim the sharing, truncate, register the handle. A step
// that fails after the open closes the descriptor.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                          DWORD flagsAndAttributes, HANDLE) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string device;
    if (detail::isDevicePath(name, &device))
        return kivo::win::openDevice(device, access, share, flagsAndAttributes);
    std::string path;
    if (DWORD err = detail::resolvePath(name, &path); err != ERROR_SUCCESS) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    bool wantRead = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Windows distinguishes a missing folder from a missing file, so the parent is tested here; a
    // missing file in an existing folder is handled after the switch.
    if (!exists) {
        std::string parent = detail::parentOf(path);
        struct stat pst;
        if (parent.empty() || ::stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    int oflags = O_CLOEXEC | O_NOCTTY;
    bool truncate = false;
    switch (creation) {
        case CREATE_NEW:
            if (exists) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            // O_EXCL also covers a file that appears between the stat above and the open: the open
            // then fails instead of taking it over.
            oflags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            oflags |= O_CREAT;
            // Only remembered here, not passed to open as O_TRUNC, since that would empty the file
            // before the sharing check could refuse the call.
            truncate = exists;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            oflags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            if (!wantWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            truncate = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (!exists && (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Read-only files refuse writers even to a superuser, as on Windows.
    if (exists && detail::isReadOnlyMode(st.st_mode) && (wantWrite || truncate)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Counts only if the open creates the file. With 0444 the creating open can still write
    // through its own descriptor; later writers are refused by the read-only check.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Markers need a readable descriptor: open for reading too where the file allows it.
    int fd = ::open(path.c_str(), oflags | (wantWrite ? O_RDWR : O_RDONLY), mode);
    bool readable = fd >= 0;
    // For a file that may be written but not read, such as one with mode 0200. The write-only
    // descriptor cannot hold shared locks, so readable stays false and the sharing check is
    // skipped.
    if (fd < 0 && wantWrite && !wantRead && errno == EACCES)
        fd = ::open(path.c_str(), oflags | O_WRONLY, mode);
    if (fd < 0) {
        SetLastError(detail::errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (readable && !detail::claimSharing(fd, access, share)) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        // Saved first, because close may change errno.
        int err = errno;
        ::close(fd);
        SetLastError(detail::errorFromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<FileObject>(fd, path, wantRead, wantWrite);
    obj->setWriteThrough(flagsAndAttributes & FILE_FLAG_WRITE_THROUGH);
    obj->setDeleteOnClose(flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);
    obj->setOverlapped(flagsAndAttributes & FILE_FLAG_OVERLAPPED);
    HANDLE h = kivo::win::registerHandle(obj);
    // Success with ERROR_ALREADY_EXISTS is how a caller learns that an existing file was opened or
    // emptied. Set last, so that nothing done while registering the handle can overwrite it.
    SetLastError(exists && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                  : ERROR_SUCCESS);
    return h;
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                          DWORD flagsAndAttributes, HANDLE templateFile) {
    std::string n = detail::narrow(name);
    // A null name is passed on as null, so that CreateFileA reports it in its own way.
    return CreateFileA(name ? n.c_str() : nullptr, access, share, sa, creation, flagsAndAttributes,
                       templateFile);
}

namespace {
// Sets the last error for an unknown handle, or one that is no IoObject, so callers only return
// their own failure value.
std::shared_ptr<IoObject> ioObject(HANDLE h) {
    auto obj = kivo::win::lookupHandleAs<IoObject>(h);
    if (!obj) SetLastError(ERROR_INVALID_HANDLE);
    return obj;
}
}  // namespace

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    auto obj = ioObject(file);
    if (!obj) return FALSE;
    return obj->read(buffer, toRead, read, overlapped);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    auto obj = ioObject(file);
    if (!obj) return FALSE;
    return obj->write(buffer, toWrite, written, overlapped);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    auto obj = ioObject(file);
    if (!obj) return INVALID_SET_FILE_POINTER;
    // With a high part, the low half is unsigned: high 0 and distance -1 mean 4294967295 forward,
    // while high -1 and distance -1 mean one byte back. Without it, distance is an ordinary signed
    // 32-bit number.
    int64_t d =
        distanceHigh
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                   static_cast<uint32_t>(distance))
            : static_cast<int64_t>(distance);
    int64_t pos = 0;
    if (!obj->seek(d, method, &pos)) return INVALID_SET_FILE_POINTER;
    // 0xFFFFFFFF is excluded as well, because it equals INVALID_SET_FILE_POINTER.
    if (!distanceHigh && pos > 0xFFFFFFFELL) {
        // The position does not fit the one 32-bit answer.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // With a high part, a valid position such as 0x1FFFFFFFF has the low half 0xFFFFFFFF, the same
    // as the failure value. The cleared last error is what lets the caller tell them apart.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    auto obj = ioObject(file);
    if (!obj) return FALSE;
    int64_t pos = 0;
    if (!obj->seek(distance.QuadPart, method, &pos)) return FALSE;
    if (newPosition) newPosition->QuadPart = pos;
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
    auto obj = ioObject(file);
    return obj ? obj->setEnd() : FALSE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto obj = ioObject(file);
    int64_t size = 0;
    if (!obj || !obj->size(&size)) return INVALID_FILE_SIZE;
    // A size of 5368709120 bytes is returned as high 1 and low 1073741824.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF can be a real
    // size.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto obj = ioObject(file);
    int64_t s = 0;
    if (!obj || !obj->size(&s)) return FALSE;
    if (size) size->QuadPart = s;
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
    auto obj = ioObject(file);
    return obj ? obj->flush() : FALSE;
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
    auto obj = ioObject(file);
    return obj ? obj->times(creation, access, write) : FALSE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                        const FILETIME* write) {
    auto obj = ioObject(file);
    return obj ? obj->setTimes(creation, access, write) : FALSE;
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped) {
    auto obj = ioObject(device);
    return obj ? obj->deviceIoControl(code, in, inSize, out, outSize, returned, overlapped) : FALSE;
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    auto obj = ioObject(file);
    return obj ? obj->overlappedResult(overlapped, transferred, wait) : FALSE;
}

BOOL WINAPI CancelIo(HANDLE file) {
    auto obj = ioObject(file);
    return obj ? obj->cancelIo() : FALSE;
}

namespace kivo::win {

// Returns true with the whole file in data, or false with data emptied and, if why is given, a
// reason worded to follow the file's name.
bool readBoundedFile(const std::string& hostPath, size_t limit, std::string* data, std::string* why) {
    data->clear();
    auto refuse = [&](std::string reason) {
        data->clear();
        if (why) *why = std::move(reason);
        return false;
    };
    // Non-blocking, so that a pipe or device named here cannot hang the open.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refuse(std::strerror(errno));
    struct stat st {};
    // Tests the opened descriptor rather than the path, so the file checked is the file read. st
    // starts zeroed, so a failed fstat is reported as not a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return refuse(folder ? "is a folder" : "is not a regular file");
    }
    // A file of exactly limit bytes is accepted.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return refuse("is larger than " + std::to_string(limit) + " bytes");
    }
    data->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // One byte beyond the size seen, so that a file that grows meanwhile is still bounded.
    char extra = 0;
    // For a file of 10 bytes the loop fills data and then asks for one more byte into extra.
    // Getting 0 there confirms the end; getting 1 means the file has grown, and it is refused
    // rather than returned in part.
    for (;;) {
        void* to = got < data->size() ? data->data() + got : &extra;
        const size_t room = got < data->size() ? data->size() - got : 1;
        const ssize_t n = ::read(fd, to, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return refuse(std::strerror(e));
        }
        if (n == 0) break;
        if (got >= data->size()) {
            ::close(fd);
            return refuse("grew while it was read");
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file shrank after the fstat, fewer bytes arrived, and this cuts off the unfilled
    // tail.
    data->resize(got);
    return true;
}

// Creates the missing levels with mode 0700, then requires the last one to be a real folder owned
// by the effective user and closed to everyone else. Folders above it are accepted as they are.
bool makePrivateFolders(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    // The search starts at 1 to skip a leading slash: "/a/b/c" tries "/a", then "/a/b", and
    // finally the whole path, when find returns npos. Levels that exist already are passed over.
    for (size_t at = hostPath.find('/', 1);; at = hostPath.find('/', at + 1)) {
        const std::string level = hostPath.substr(0, at);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link as the last level is refused even if it
    // leads to a folder.
    if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // An existing folder with 0755 is narrowed to 0700; if that fails, so does the call.
    return (st.st_mode & 077) == 0 || ::chmod(hostPath.c_str(), st.st_mode & 0700) == 0;
}

// Writes a temporary file beside the target and renames it over the target, so readers find either
// the old content or the new, never a part. The process id keeps processes apart, but calls for
// the same path within one process must not overlap, as they would share the temporary name.
bool writePrivateFile(const std::string& hostPath, std::string_view data) {
    const std::string tmp = hostPath + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    // O_EXCL relies on the unlink before it to remove a leftover of the same name; if the name is
    // taken again by now, the call fails instead of writing into that file.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the condition so that it runs even after a short write, and its own
    // failure also counts, as it can report a late write error.
    const bool ok = ::close(fd) == 0 && done == data.size();
    if (ok && ::rename(tmp.c_str(), hostPath.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace kivo::win
