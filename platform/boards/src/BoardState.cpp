// Board and machine state as files in the runtime folder, one file per key, under a lock file.
//
// The lock file also holds the folder's change count (8 bytes, mapped by every process): a writer
// raises it under the lock before it touches a key's file. Each process keeps the values (and the
// absences) it has read, good while the count stands, so a read that finds the count unchanged makes
// no system call; a count that moved drops them all and the read goes to the files under the lock.
// Raising before the write means a writer that dies midway still leaves the count moved, and a reader
// that finds the count moved waits on the lock for the write to end.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "boards/Machine.h"
#include "win/files.h"

namespace kivo::boards {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// A recursive lock: a process-local mutex for the threads, flock for the other processes.
struct BoardState::Sync {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
    uint64_t* count = nullptr;  // null: no count, nothing is kept and every read goes to the files

    // This process's copy, taken at `seen`; its own mutex, so that reads need not wait for a thread
    // holding the lock for long.
    std::mutex cacheMutex;
    bool valid = false;
    uint64_t seen = 0;
    std::map<std::string, Bytes, std::less<>> values;  // null: absent

    uint64_t current() const { return __atomic_load_n(count, __ATOMIC_SEQ_CST); }

    // The kept value of `key` while the count stands.
    bool cached(std::string_view key, Bytes* out) {
        if (!count) return false;
        std::lock_guard<std::mutex> g(cacheMutex);
        if (!valid || current() != seen) return false;
        auto it = values.find(key);
        if (it == values.end()) return false;
        *out = it->second;
        return true;
    }
    // With the lock held (no other writer can move the count): drops a copy the count has left behind.
    void refresh() {
        const uint64_t c = current();
        if (valid && c == seen) return;
        values.clear();
        seen = c;
        valid = true;
    }
};

namespace {

bool validKey(std::string_view key) {
    if (key.empty() || key.size() > 120 || key[0] == '.') return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// The file's bytes; null when there is no such file; `failed` when it could not be told.
Bytes readWhole(const std::string& path, bool* failed) {
    *failed = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        *failed = true;
        return std::make_shared<std::vector<uint8_t>>();
    }
    auto out = std::make_shared<std::vector<uint8_t>>();
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *failed = true;
        if (n <= 0) break;
        out->insert(out->end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

// Maps the count from the lock file, made 8 bytes long first where it is shorter (a new or damaged
// file: any value serves, only its changes count).
uint64_t* mapCount(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (st.st_size < static_cast<off_t>(sizeof(uint64_t)) && ::ftruncate(fd, sizeof(uint64_t)) != 0)
        return nullptr;
    void* m = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return m == MAP_FAILED ? nullptr : static_cast<uint64_t*>(m);
}

}  // namespace

BoardState::BoardState(std::string folder) : folder_(std::move(folder)), sync_(std::make_unique<Sync>()) {
    // A folder that is not this user's own (or none) keeps nothing.
    if (!win::makePrivateFolders(folder_)) {
        folder_.clear();
        return;
    }
    sync_->fd = ::open((folder_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sync_->fd >= 0) {
        // Under the lock, so that no process reads the count while another lengthens the file.
        Lock l(*this);
        sync_->count = mapCount(sync_->fd);
    }
}

BoardState::~BoardState() {
    if (sync_->count) ::munmap(sync_->count, sizeof(uint64_t));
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

Bytes BoardState::fetch(std::string_view key, const std::string& path) const {
    Sync& s = *sync_;
    if (s.count) {
        std::lock_guard<std::mutex> g(s.cacheMutex);
        s.refresh();
        auto it = s.values.find(key);
        if (it != s.values.end()) return it->second;
    }
    bool failed = false;
    Bytes b = readWhole(path, &failed);
    if (s.count && !failed) {
        std::lock_guard<std::mutex> g(s.cacheMutex);
        s.values.emplace(std::string(key), b);
    }
    return b;
}

void BoardState::store(std::string_view key, const std::string& path, Bytes bytes) {
    Sync& s = *sync_;
    if (s.count) {
        std::lock_guard<std::mutex> g(s.cacheMutex);
        s.refresh();
        auto it = s.values.find(key);
        if (it != s.values.end() && (it->second && bytes ? *it->second == *bytes : it->second == bytes))
            return;
        __atomic_fetch_add(s.count, 1, __ATOMIC_SEQ_CST);
    }
    const bool ok =
        bytes ? win::writePrivateFile(
                    path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
              : ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (s.count) {
        std::lock_guard<std::mutex> g(s.cacheMutex);
        s.seen = s.current();
        auto it = s.values.find(key);
        if (ok && it != s.values.end())
            it->second = std::move(bytes);
        else if (ok)
            s.values.emplace(std::string(key), std::move(bytes));
        else if (it != s.values.end())
            s.values.erase(it);
    }
}

Bytes BoardState::read(std::string_view key) const {
    if (folder_.empty() || !validKey(key)) return nullptr;
    Bytes b;
    if (sync_->cached(key, &b)) return b;
    Lock l(*this);
    return fetch(key, pathOf(key));
}

bool BoardState::has(std::string_view key) const {
    return read(key) != nullptr;
}

std::vector<uint8_t> BoardState::get(std::string_view key) const {
    Bytes b = read(key);
    return b ? *b : std::vector<uint8_t>();
}

void BoardState::set(std::string_view key, const void* data, size_t size) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    const auto* from = static_cast<const uint8_t*>(data);
    Lock l(*this);
    store(key, p, std::make_shared<const std::vector<uint8_t>>(from, from + size));
}

void BoardState::erase(std::string_view key) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    Lock l(*this);
    store(key, p, nullptr);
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
    Bytes b = read(key);
    return b ? std::string(b->begin(), b->end()) : std::string(def);
}

void BoardState::setText(std::string_view key, std::string_view text) {
    set(key, text.data(), text.size());
}

void BoardState::update(std::string_view key, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::string p = pathOf(key);
    if (p.empty()) return;
    Lock l(*this);
    Bytes old = fetch(key, p);
    auto b = std::make_shared<std::vector<uint8_t>>(old ? *old : std::vector<uint8_t>());
    change(*b);
    store(key, p, std::move(b));
}

long long BoardState::add(std::string_view key, long long delta) {
    Lock l(*this);
    long long v = getInt(key, 0) + delta;
    setInt(key, v);
    return v;
}

}  // namespace kivo::boards
