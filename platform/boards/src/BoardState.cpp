// Board and machine state as files in the runtime folder, one file per key, under a lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "boards/Machine.h"
#include "win/files.h"

namespace kivo::boards {

// A recursive lock: a process-local mutex for the threads, flock for the other processes.
struct BoardState::Sync {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
};

namespace {

bool validKey(std::string_view key) {
    if (key.empty() || key.size() > 120 || key[0] == '.') return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

std::vector<uint8_t> readWhole(const std::string& path) {
    std::vector<uint8_t> out;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return out;
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

// Written beside and renamed, so that a reader never sees half a value.
void writeWhole(const std::string& path, const void* data, size_t size) {
    win::writePrivateFile(path, std::string_view(static_cast<const char*>(data), size));
}

}  // namespace

BoardState::BoardState(std::string folder) : folder_(std::move(folder)), sync_(std::make_unique<Sync>()) {
    // A folder that is not this user's own (or none) keeps nothing.
    if (!win::makePrivateFolders(folder_)) {
        folder_.clear();
        return;
    }
    sync_->fd = ::open((folder_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

BoardState::~BoardState() {
    if (sync_->fd >= 0) ::close(sync_->fd);
}

void BoardState::lockShared() const {
    sync_->mutex.lock();
    if (sync_->depth++ == 0 && sync_->fd >= 0)
        while (::flock(sync_->fd, LOCK_EX) < 0 && errno == EINTR) {
        }
}

void BoardState::unlockShared() const {
    if (--sync_->depth == 0 && sync_->fd >= 0) ::flock(sync_->fd, LOCK_UN);
    sync_->mutex.unlock();
}

BoardState::Lock::Lock(const BoardState& s) : s_(s) {
    s_.lockShared();
}
BoardState::Lock::~Lock() {
    s_.unlockShared();
}

std::string BoardState::pathOf(std::string_view key) const {
    if (folder_.empty() || !validKey(key)) return {};
    return folder_ + "/" + std::string(key);
}

bool BoardState::has(std::string_view key) const {
    std::string p = pathOf(key);
    Lock l(*this);
    return !p.empty() && ::access(p.c_str(), F_OK) == 0;
}

std::vector<uint8_t> BoardState::get(std::string_view key) const {
    std::string p = pathOf(key);
    if (p.empty()) return {};
    Lock l(*this);
    return readWhole(p);
}

void BoardState::set(std::string_view key, const void* data, size_t size) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    Lock l(*this);
    writeWhole(p, data, size);
}

void BoardState::erase(std::string_view key) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    Lock l(*this);
    ::unlink(p.c_str());
}

long long BoardState::getInt(std::string_view key, long long def) const {
    std::string t = getText(key);
    if (t.empty()) return def;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    return end && end != t.c_str() ? v : def;
}

void BoardState::setInt(std::string_view key, long long value) {
    setText(key, std::to_string(value));
}

std::string BoardState::getText(std::string_view key, std::string_view def) const {
    std::string p = pathOf(key);
    if (p.empty()) return std::string(def);
    Lock l(*this);
    if (::access(p.c_str(), F_OK) != 0) return std::string(def);
    std::vector<uint8_t> b = readWhole(p);
    return std::string(b.begin(), b.end());
}

void BoardState::setText(std::string_view key, std::string_view text) {
    set(key, text.data(), text.size());
}

void BoardState::update(std::string_view key, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    Lock l(*this);
    std::vector<uint8_t> b = readWhole(p);
    change(b);
    writeWhole(p, b.data(), b.size());
}

long long BoardState::add(std::string_view key, long long delta) {
    Lock l(*this);
    long long v = getInt(key, 0) + delta;
    setInt(key, v);
    return v;
}

}  // namespace kivo::boards
