// Loading and saving reservation.txt, the map's edits, and the editor's registry settings.
#include "ReservationItemMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "MyDebug.h"
#include "ReservationTime.h"
#include "gui/sysutils.h"
#include "win/files.h"

MYDEBUG_FILE_CHANNEL(dbg, "ReservationItemMap")

namespace {

std::string reservationPathIn(const char* folder) {
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
    return path + RESERVATION_FILE_NAME;
}

// The whole file; false when it cannot be read.
bool readWhole(const std::string& path, std::string* content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    content->clear();
    char buffer[65536];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        content->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file with the content through a temporary file beside it, so that a crash or a full
// disk leaves the previous file whole and a reader never sees half of it. A read-only file is
// replaced too, and keeps its permissions.
bool replaceFile(const std::string& path, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
    bool ok = writeAll(fd, content) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    const size_t cut = path.find_last_of('/');
    int dir =
        ::open(cut == std::string::npos ? "." : path.substr(0, cut + 1).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

// Lines ended by CR LF, a lone CR or a lone LF; a last line without an end is a line too.
StringList splitLines(const std::string& content) {
    StringList lines;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(content.substr(start, i - start));
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < content.size()) lines.push_back(content.substr(start));
    return lines;
}

bool isBlank(const std::string& line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

}  // namespace

ReservationItemMap::ReservationItemMap(const char* folder)
    : StringRegData(nullptr, reservationPathIn(folder).c_str(), UNSET_TEXT_MARKER) {
    load();
}

ReservationItemMap::~ReservationItemMap() = default;

void ReservationItemMap::load() {
    // The file's attributes are left as they are: the tray only reads, and a save replaces the file anyway.
    const std::string path = kivo::win::toHostPath(getValue());
    std::string content;
    struct stat st {};
    if (path.empty()) {
        dbg().print("reservation file %s cannot be named here", getValue());
    } else if (::stat(path.c_str(), &st) == 0) {
        unreadableFile_ = !readWhole(path, &content);
        if (unreadableFile_) dbg().print("reservation file %s cannot be read", getValue());
    } else {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
        else
            dbg().print("reservation file %s cannot be created: %s", getValue(), std::strerror(errno));
    }

    const double now = kivo::vcl::Now();
    ReservationTime time(&map_);
    for (const std::string& line : splitLines(content)) {
        ReservationUiItem item;
        if (parseReservationLine(line.c_str(), &item) == 0 && !isBlank(line)) ++unreadableLines_;
        item.stateFlags = 0;
        time.markItemState(&item, now);
        // A line that did not parse stays in the default state, which is always expired.
        if ((item.stateFlags & RES_STATE_EXPIRED) != 0) continue;
        map_.emplace(item.id, item);
    }
    refreshStates();
}

void ReservationItemMap::putItem(const ReservationUiItem* item) {
    if (item == nullptr) return;
    map_.erase(item->id);
    map_.emplace(item->id, *item);
    refreshStates();
}

bool ReservationItemMap::removeItem(int id) {
    if (map_.erase(id) == 0) return false;
    refreshStates();
    return true;
}

ReservationUiItem* ReservationItemMap::findItem(int id) {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
}

void ReservationItemMap::refreshStates() {
    ReservationTime(&map_).markStates();
}

bool ReservationItemMap::save() {
    const std::string path = kivo::win::toHostPath(getValue());
    if (path.empty()) return false;
    // A schedule that could not be read is never replaced by one that does not hold it.
    if (unreadableFile_) {
        dbg().print("reservation file %s was not read, so it is not replaced", getValue());
        return false;
    }
    // Lines that did not parse are about to go: the file they came from is kept once beside it.
    if (unreadableLines_ > 0 && !badCopyKept_) {
        std::string old;
        if (readWhole(path, &old)) {
            if (!replaceFile(path + RESERVATION_BAD_FILE_SUFFIX, old)) {
                dbg().print("reservation file %s: no copy of its unreadable lines could be kept", getValue());
                return false;
            }
        }
        badCopyKept_ = true;
    }
    std::string content;
    content.reserve(map_.size() * 300);
    for (const auto& [id, item] : map_) {
        content += formatReservationLine(&item);
        content += "\r\n";
    }
    if (!replaceFile(path, content)) {
        dbg().print("reservation file %s cannot be written: %s", getValue(), std::strerror(errno));
        return false;
    }
    return true;
}

// ---- ReservationRegData ----

ReservationRegData::ReservationRegData(const char* keyPath)
    : IntRegData("EnableReservation", 1, UNSET_INT_MARKER),
      keyPath_(keyPath != nullptr ? keyPath : ""),
      listViewColumnWIdth_("listViewColumnWIdth", LIST_VIEW_COLUMN_WIDTH_DEFAULT, UNSET_TEXT_MARKER) {
    HKLM_RegDataRW key(keyPath_.c_str(), 1);
    if (!key.isOpened()) return;
    load(&key);
    listViewColumnWIdth_.load(&key);
}

ReservationRegData::~ReservationRegData() {
    HKLM_RegDataRW key(keyPath_.c_str(), 0);
    if (!key.isOpened()) return;
    save(&key);
    listViewColumnWIdth_.save(&key);
}
