// Events, mutexes (named ones shared with the user's processes), critical sections and waits.
#include "win/sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "win/clock.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/strings.h"

namespace kivo::win {

namespace {

// ---------- names ----------

// One session: the global and local name spaces are the same.
std::string objectName(const char* name) {
    // Strips one leading prefix, matched case-sensitively: "Global\app" and "Local\app" both
    // become "app", so they name the same object. The else-if means a second prefix is kept:
    // "Global\Local\x" gives "Local\x".
    std::string n(name);
    if (n.rfind("Global\\", 0) == 0)
        n.erase(0, 7);
    else if (n.rfind("Local\\", 0) == 0)
        n.erase(0, 6);
    return n;
}

// Maps a stripped name to the live object of that name in this process. The pointers are weak, so
// the table keeps nothing alive; findNamed() erases an expired entry when it meets one. The mutex
// guards the map and also covers the creation of named objects.
struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<KernelObject>> objects;
};

// Allocated once and not freed, so the table still exists for code that runs during static
// destruction.
NameTable& names() {
    static NameTable* t = new NameTable;
    return *t;
}

// ---------- the runtime folder and lock files ----------

// $XDG_RUNTIME_DIR/kivo, else /tmp/kivo-<uid>; made 0700 and refused unless it is ours.
bool runtimeDir(std::string* dir) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset. User 1000 without it gets /tmp/kivo-1000.
    std::string path = xdg && *xdg ? std::string(xdg) + "/kivo" : "/tmp/kivo-" + std::to_string(::getuid());
    // An existing entry is accepted here only because the next check looks at what it is and who
    // owns it.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat rather than stat: a symbolic link shows up as a link, fails S_ISDIR and is refused
    // instead of being followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // mkdir leaves the mode of an existing folder alone, so wider or narrower permissions are
    // corrected here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    *dir = path;
    return true;
}

// A file name that no object name can turn into another path.
std::string lockFileName(const std::string& name, const char* prefix = "mutex-") {
    static const char hex[] = "0123456789abcdef";
    std::string out = prefix;
    // Characters outside the plain set become % and two hex digits, so "a.b" gives
    // "mutex-a%2eb.lock". The percent sign is escaped too, which keeps different names from
    // meeting in one escaped form.
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // Escaping can triple the length, and file systems commonly allow 255 bytes for a file name. A
    // longer result keeps its first 160 characters and gets "~" plus 16 hex digits of a hash over
    // the whole unescaped name: 160 + 1 + 16 + 5 for ".lock" is 182.
    if (out.size() > 200) {
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
        std::string tail;
        for (int i = 0; i < 16; ++i) tail += hex[(h >> (60 - 4 * i)) & 15];
        out = out.substr(0, 160) + "~" + tail;
    }
    return out + ".lock";
}

// Byte 0: ownership (write lock while a thread owns the mutex) and its state: '1' while
// owned, '0' after a release, so an acquirer that finds '1' knows the owner died.
// Byte 1: every process with a handle holds a read lock, so "exists elsewhere" is known.
bool setLock(int fd, short type, off_t start, bool wait) {
    // Locks one byte with an open file description lock. Such a lock belongs to the opened file,
    // not to the process or thread: a second open of the same file conflicts even within this
    // process, and the lock goes when the last descriptor of that open is closed. The zero
    // initialisation matters, as l_pid must be 0 for these commands.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    for (;;) {
        // With wait false a conflicting lock makes this return false at once; with wait true it
        // blocks. A signal that interrupts the call only leads to another try.
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Asks whether a write lock could be placed, without placing it. The kernel answers F_UNLCK when
// nothing conflicts, and locks made through this same fd do not conflict. A failed query counts as
// held, so a mutex then looks busy rather than free.
bool lockHeldElsewhere(int fd, off_t start) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

// An empty or unreadable file reads as '0': not owned for a mutex, not signalled for an event.
char readState(int fd) {
    char c = '0';
    if (::pread(fd, &c, 1, 0) != 1) return '0';
    return c;
}

void writeState(int fd, char c) {
    // A failed write leaves the previous state; an acquirer then at worst reports abandonment.
    if (::pwrite(fd, &c, 1, 0) != 1) return;
}

// Opens (or creates) the lock file of a named mutex. existsElsewhere tells whether another
// process has the mutex open. onlyExisting: fail with ERROR_FILE_NOT_FOUND when none has.
// Opens (or creates) a named object's file in the runtime folder; -1 with the last error set.
int openRuntimeFile(const std::string& fileName, bool onlyExisting) {
    std::string dir;
    if (!runtimeDir(&dir)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    std::string path = dir + "/" + fileName;
    // O_CLOEXEC keeps the descriptor out of programs started by this process; an inherited copy
    // would hold the locks after this process is gone. O_NOFOLLOW refuses a symbolic link in place
    // of the file.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (onlyExisting ? 0 : O_CREAT), 0600);
    if (fd < 0) SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return fd;
}

int openLockFile(const std::string& name, bool onlyExisting, bool* existsElsewhere) {
    // The file stays behind when its last holder closes it, so finding it proves nothing. The lock
    // on byte 1 decides whether the mutex exists.
    int fd = openRuntimeFile(lockFileName(name), onlyExisting);
    if (fd < 0) return -1;
    // Every holder keeps a read lock on byte 1, so this write lock can be had only when there is
    // no holder.
    if (setLock(fd, F_WRLCK, 1, false)) {
        // No other process holds it: a fresh mutex, whatever a dead owner left behind.
        if (onlyExisting) {
            ::close(fd);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return -1;
        }
        // Clears a '1' left by a dead owner while the write lock still keeps other openers out.
        // Otherwise the first acquirer of this fresh mutex would be told it was abandoned.
        writeState(fd, '0');
        // Turns the write lock into the read lock that marks this process as a holder, so that
        // others can join.
        setLock(fd, F_RDLCK, 1, false);
        *existsElsewhere = false;
    } else {
        // The conflict may come from a creator that still has the write lock. Waiting for the read
        // lock lets it finish resetting the state first.
        setLock(fd, F_RDLCK, 1, true);
        *existsElsewhere = true;
    }
    return fd;
}

// Opens (or creates) the file of a named event. A fresh event takes `manual` and `initial`; an existing
// one keeps its own, given back in *manualOut. onlyExisting: ERROR_FILE_NOT_FOUND when no process has it.
int openEventFile(const std::string& name, bool onlyExisting, bool manual, bool initial,
                  bool* existsElsewhere, bool* manualOut) {
    // The "event-" prefix gives an event and a mutex of the same name separate files.
    int fd = openRuntimeFile(lockFileName(name, "event-"), onlyExisting);
    if (fd < 0) return -1;
    if (setLock(fd, F_WRLCK, 1, false)) {
        // Nobody holds it: whatever a last holder left is gone with it.
        if (onlyExisting) {
            ::close(fd);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return -1;
        }
        // A manual event that starts signalled is written as "1-m", an auto-reset one that starts
        // unsignalled as "0-a". The middle byte is filler: only the lock on it carries meaning.
        const char init[3] = {initial ? '1' : '0', '-', manual ? 'm' : 'a'};
        // A failed write fails the whole creation, since later openers learn the reset kind from
        // this file alone.
        if (::pwrite(fd, init, 3, 0) != 3) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        setLock(fd, F_RDLCK, 1, false);
        *existsElsewhere = false;
        *manualOut = manual;
    } else {
        // Waits until a creator has written all three bytes and given up its write lock; only then
        // is the kind in byte 2 worth reading.
        setLock(fd, F_RDLCK, 1, true);
        char kind = 'a';
        // A kind that cannot be read is taken as auto-reset.
        if (::pread(fd, &kind, 1, 2) != 1) kind = 'a';
        *existsElsewhere = true;
        *manualOut = kind == 'm';
    }
    return fd;
}

// ---------- objects ----------

// A named event shared with the user's other processes lives in a file of the runtime folder:
// byte 0 its state ('1' signalled), byte 1 read-locked by every process holding a handle (so the
// event is gone with the last holder, a dead one too), byte 2 'm' for manual reset.
class EventObject : public KernelObject {
  public:
    // Takes over fd and closes it in the destructor, which also drops this process's hold on byte
    // 1. With fd -1 the event is local and `signaled` is its state; with a file, the file's byte 0
    // is the state and `signaled` is not consulted.
    EventObject(bool manual, bool initial, int fd = -1) : manual(manual), signaled(initial), fd(fd) {}
    ~EventObject() override {
        if (fd >= 0) ::close(fd);
    }
    bool isSignaled(DWORD) const override { return fd >= 0 ? readState(fd) == '1' : signaled; }
    // Events have no owner that could die, so the abandoned result is always false.
    bool acquire(DWORD tid) override {
        bool abandoned = false;
        tryAcquire(tid, &abandoned);
        return false;
    }
    bool tryAcquire(DWORD, bool* abandoned) override {
        *abandoned = false;
        // A local event needs no lock of its own here: waits and SetEvent reach it under
        // waitMutex(). A manual event stays signalled, an auto-reset one is used up by this one
        // success.
        if (fd < 0) {
            if (!signaled) return false;
            if (!manual) signaled = false;
            return true;
        }
        // Test and reset as one step against the other processes.
        setLock(fd, F_WRLCK, 0, true);
        bool was = readState(fd) == '1';
        if (was && !manual) writeState(fd, '0');
        setLock(fd, F_UNLCK, 0, false);
        return was;
    }
    // Undoes a successful tryAcquire when a wait for all objects cannot complete. A manual event
    // was not changed by the acquire, so there is nothing to restore.
    void unacquire(DWORD) override {
        if (manual) return;
        if (fd < 0) {
            signaled = true;
            return;
        }
        setShared(true);
    }
    // Another process changes the file without waking this one, so a wait on a shared event has to
    // look again every 5 ms. 0 asks for no polling.
    DWORD pollIntervalMs() const override { return fd >= 0 ? 5 : 0; }
    void set(bool on) {
        if (fd >= 0)
            setShared(on);
        else
            signaled = on;
    }
    // Takes the same byte 0 lock as tryAcquire, so a set or reset cannot fall between another
    // process's test and its reset.
    void setShared(bool on) {
        setLock(fd, F_WRLCK, 0, true);
        writeState(fd, on ? '1' : '0');
        setLock(fd, F_UNLCK, 0, false);
    }

    const bool manual;
    bool signaled;
    const int fd;
    // PulseEvent: waits that began before pulse number pulseSeq see it; an auto-reset
    // pulse is one ticket for one of them.
    uint64_t pulseSeq = 0;
    // True while an auto-reset pulse is still unclaimed; the first wait that takes it clears it.
    bool pulseTicket = false;
    // Number of wait entries now registered on this event, kept under waitMutex(). PulseEvent does
    // nothing beyond the reset when it is 0.
    size_t waiters = 0;
};

// A counter that lives in this process only, even when named: unlike events and mutexes it has no
// file. The count stays between 0 and maximum, with ReleaseSemaphore checking the upper end.
class SemaphoreObject : public KernelObject {
  public:
    SemaphoreObject(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}
    bool isSignaled(DWORD) const override { return count > 0; }
    // Does not test the count, so it must be above 0 before the call, as isSignaled() reports.
    bool acquire(DWORD) override {
        --count;
        return false;
    }
    void unacquire(DWORD) override { ++count; }

    LONG count;
    const LONG maximum;
};

class MutexObject;
// Weak references to the mutexes of this process, named or not, so that those of an ending thread
// can be found by owner.
std::vector<std::weak_ptr<MutexObject>>& allMutexes() {  // guarded by waitMutex()
    static auto* v = new std::vector<std::weak_ptr<MutexObject>>;
    return *v;
}

// Ownership has two levels. `owner` and `recursion`, under waitMutex(), separate the threads of
// this process; the write lock on byte 0 of the file, present only for named mutexes, separates
// the processes. The file lock cannot tell threads apart, so `owner` is tested first. Owner 0
// means that no thread here holds it.
class MutexObject : public KernelObject {
  public:
    explicit MutexObject(int fd = -1) : fd(fd) {}
    ~MutexObject() override {
        if (fd >= 0) ::close(fd);  // drops both locks; a state of '1' marks an abandoned owner
    }

    bool isSignaled(DWORD tid) const override {
        // The owner may take it again, so for that thread the mutex always looks signalled.
        if (owner == tid) return true;
        if (owner != 0) return false;
        return fd < 0 || !lockHeldElsewhere(fd, 0);
    }
    bool acquire(DWORD tid) override {
        bool abandoned = false;
        tryAcquire(tid, &abandoned);
        return abandoned;
    }
    bool tryAcquire(DWORD tid, bool* abandoned) override {
        *abandoned = false;
        // A repeated acquire only raises the count. The file and the abandonment flags belong to
        // the first acquire and stay untouched.
        if (owner == tid) {
            ++recursion;
            return true;
        }
        if (owner != 0) return false;
        // Kept so that unacquire() can put the pending report back.
        prevAbandoned = abandonedPending;
        bool fileAbandoned = false;
        if (fd >= 0) {
            // Must not block: waits call this with waitMutex() held, and blocking would stall the
            // other waits of this process. A refusal means another process owns the mutex.
            if (!setLock(fd, F_WRLCK, 0, false)) return false;
            prevState = readState(fd);
            fileAbandoned = prevState == '1';
            // Written while holding the lock. If this process dies, the kernel drops the lock but
            // the '1' stays, and the next acquirer reads it as abandonment.
            writeState(fd, '1');
        }
        detail::ensureThreadExitHook();
        owner = tid;
        recursion = 1;
        *abandoned = abandonedPending || fileAbandoned;
        // Abandonment is reported to one acquirer only; after that the mutex is an ordinary owned
        // one.
        abandonedPending = false;
        return true;
    }
    // Puts everything back as it was before tryAcquire, unlike release(). A '1' from a dead owner
    // returns to the file and a pending report becomes pending again, so the next real acquirer
    // still learns of the abandonment. After a repeated acquire only the count goes down.
    void unacquire(DWORD) override {
        if (--recursion > 0) return;
        owner = 0;
        abandonedPending = prevAbandoned;
        if (fd >= 0) {
            // The state goes first, then the lock. In the other order another process could lock
            // the byte, read this owner's '1' and report an abandonment that never happened.
            writeState(fd, prevState);
            setLock(fd, F_UNLCK, 0, false);
        }
    }
    DWORD pollIntervalMs() const override { return fd >= 0 ? 5 : 0; }

    // Under waitMutex().
    void release() {
        // The caller has already checked that the current thread is the owner. After two acquires
        // the first release leaves recursion at 1 and the mutex owned.
        if (--recursion > 0) return;
        owner = 0;
        if (fd >= 0) {
            // '0' marks a proper release and has to be in the file before the lock is dropped, for
            // the reason given in unacquire().
            writeState(fd, '0');
            setLock(fd, F_UNLCK, 0, false);
        }
    }
    // Gives up ownership at any recursion depth, for a thread that ended without releasing.
    // abandonedPending carries the news within this process, the '1' left in the file carries it
    // to others.
    void abandon() {
        owner = 0;
        recursion = 0;
        abandonedPending = true;
        if (fd >= 0) setLock(fd, F_UNLCK, 0, false);  // state stays '1'
    }

    const int fd;
    DWORD owner = 0;
    unsigned recursion = 0;
    bool abandonedPending = false;
    bool prevAbandoned = false;
    // The file's state byte as found by the last first-level acquire, for unacquire() to write
    // back.
    char prevState = '0';
};

// The caller must hold the table's mutex, as an expired entry is erased here. Null with wrongType
// false means the name is free; null with wrongType true means a live object of another type has
// it.
template <class T>
std::shared_ptr<T> findNamed(const std::string& name, bool* wrongType) {
    NameTable& t = names();
    *wrongType = false;
    auto it = t.objects.find(name);
    if (it == t.objects.end()) return nullptr;
    std::shared_ptr<KernelObject> obj = it->second.lock();
    if (!obj) {
        t.objects.erase(it);
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(obj);
    if (!typed) *wrongType = true;
    return typed;
}

// The part every Create… of a named object shares: an object of that name in this process is opened
// again with `existingError`, one of another type refuses (ERROR_INVALID_HANDLE), and a new one comes
// from `fresh` (which files it in the table) under the table's lock. Unnamed objects come from `unnamed`.
template <class T, class Unnamed, class Fresh>
HANDLE createNamed(const char* rawName, DWORD existingError, Unnamed unnamed, Fresh fresh) {
    if (!rawName || !*rawName) return unnamed();
    std::string name = objectName(rawName);
    // The length is tested after the prefix is stripped, so "Global\" does not count towards the
    // limit.
    if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    NameTable& t = names();
    std::lock_guard<std::mutex> lock(t.mutex);
    bool wrongType;
    if (auto existing = findNamed<T>(name, &wrongType)) {
        HANDLE h = registerHandle(existing);
        // Set after the handle is registered, so nothing done there can replace the value that
        // tells the caller the object already existed.
        SetLastError(existingError);
        return h;
    }
    if (wrongType) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Still under the table's lock, so two threads cannot both create the same name. A second open
    // of the file in this process would conflict with the first one's locks and look like another
    // process.
    return fresh(name, t);
}

// Registers a new object and says so (ERROR_SUCCESS).
HANDLE registerNew(std::shared_ptr<KernelObject> object) {
    HANDLE h = registerHandle(std::move(object));
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE createEvent(bool manual, bool initial, const char* rawName) {
    return createNamed<EventObject>(
        rawName, ERROR_ALREADY_EXISTS,
        [&] { return registerNew(std::make_shared<EventObject>(manual, initial)); },
        [&](const std::string& name, NameTable& t) -> HANDLE {
            bool elsewhere = false;
            // `manual` goes in as the requested kind and comes back as the real one, so an
            // existing auto-reset event stays auto-reset even if a manual one was asked for. The
            // requested initial state is likewise ignored for an existing event, whose state is in
            // the file.
            int fd = openEventFile(name, false, manual, initial, &elsewhere, &manual);
            if (fd < 0) return nullptr;
            auto ev = std::make_shared<EventObject>(manual, initial, fd);
            t.objects[name] = ev;
            HANDLE h = registerHandle(ev);
            SetLastError(elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
            return h;
        });
}

HANDLE createSemaphore(LONG initial, LONG maximum, const char* rawName) {
    // Checked before the name is looked up, so bad counts fail even if the semaphore exists. Good
    // counts are ignored for an existing one, which keeps its own.
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createNamed<SemaphoreObject>(
        rawName, ERROR_ALREADY_EXISTS,
        [&] { return registerNew(std::make_shared<SemaphoreObject>(initial, maximum)); },
        [&](const std::string& name, NameTable& t) {
            auto sem = std::make_shared<SemaphoreObject>(initial, maximum);
            t.objects[name] = sem;
            return registerNew(sem);
        });
}

// The part every Open… of a named object shares; `missing` answers a name that this process does not
// hold (under the table's lock).
template <class T, class Missing>
HANDLE openNamed(const char* rawName, Missing missing) {
    // Opening needs a name; an unnamed object can be reached only through its handles.
    if (!rawName || !*rawName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    NameTable& t = names();
    std::lock_guard<std::mutex> lock(t.mutex);
    bool wrongType;
    std::string name = objectName(rawName);
    if (auto existing = findNamed<T>(name, &wrongType)) return registerHandle(existing);
    if (wrongType) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return missing(name, t);
}

HANDLE openSemaphore(const char* rawName) {
    // Named semaphores are not shared between processes, so a name missing from the table exists
    // nowhere.
    return openNamed<SemaphoreObject>(rawName, [](const std::string&, NameTable&) -> HANDLE {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    });
}

HANDLE openEvent(const char* rawName) {
    return openNamed<EventObject>(rawName, [](const std::string& name, NameTable& t) -> HANDLE {
        // Another process may hold it.
        bool elsewhere = false, manual = false;
        // The two false values are never written: with onlyExisting set, the call either joins a
        // live event or fails.
        int fd = openEventFile(name, true, false, false, &elsewhere, &manual);
        if (fd < 0) return nullptr;
        auto ev = std::make_shared<EventObject>(manual, false, fd);
        t.objects[name] = ev;
        return registerHandle(ev);
    });
}

void rememberMutex(const std::shared_ptr<MutexObject>& m) {
    std::lock_guard<std::mutex> lock(waitMutex());
    auto& all = allMutexes();
    // Dropping dead entries on each addition keeps the list from growing with every mutex ever
    // created.
    std::erase_if(all, [](const std::weak_ptr<MutexObject>& w) { return w.expired(); });
    all.push_back(m);
}

HANDLE takeInitialOwnership(const std::shared_ptr<MutexObject>& m, bool own) {
    // Has to come before the lock below: rememberMutex() locks waitMutex() itself, and a
    // std::mutex cannot be locked twice by one thread. For named mutexes the table's lock is
    // already held here, so the order is table first, then waitMutex().
    rememberMutex(m);
    if (own) {
        std::lock_guard<std::mutex> lock(waitMutex());
        bool abandoned;
        m->tryAcquire(currentThreadId(), &abandoned);
    }
    return registerHandle(m);
}

// Serves both CreateMutex and OpenMutex. With onlyExisting set, a missing name is an error and
// finding the mutex is plain success, not ERROR_ALREADY_EXISTS.
HANDLE createMutex(bool initialOwner, const char* rawName, bool onlyExisting) {
    return createNamed<MutexObject>(
        rawName, onlyExisting ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS,
        [&]() -> HANDLE {
            if (onlyExisting) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            HANDLE h = takeInitialOwnership(std::make_shared<MutexObject>(), initialOwner);
            SetLastError(ERROR_SUCCESS);
            return h;
        },
        [&](const std::string& name, NameTable& t) -> HANDLE {
            bool elsewhere = false;
            int fd = openLockFile(name, onlyExisting, &elsewhere);
            if (fd < 0) return nullptr;
            auto m = std::make_shared<MutexObject>(fd);
            t.objects[name] = m;
            // As on Windows, opening an existing mutex ignores the request for ownership.
            HANDLE h = takeInitialOwnership(m, initialOwner && !elsewhere);
            SetLastError(elsewhere && !onlyExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
            return h;
        });
}

// ---------- waits ----------

struct WaitEntry {
    std::shared_ptr<KernelObject> object;
    EventObject* event;
    uint64_t seenPulse;
};

// A wait that began at pulse 3 sees pulse 4; one that begins after it records 4 and does not. For
// an auto-reset event the ticket must still be there as well, so one waiter gets through and the
// rest go on waiting.
bool pulseFor(const WaitEntry& e) {
    return e.event && e.event->pulseSeq > e.seenPulse && (e.event->manual || e.event->pulseTicket);
}

// Internal answer for "nothing taken yet"; it lies outside the values a wait returns to its
// caller.
constexpr DWORD kNotYet = 0xFFFFFFFEu;

// One attempt to complete a wait, without blocking. The caller holds waitMutex(), which guards the
// owners, counts and pulse fields changed here.
DWORD trySatisfy(std::vector<WaitEntry>& entries, bool waitAll, DWORD tid) {
    if (!waitAll) {
        for (size_t i = 0; i < entries.size(); ++i) {
            WaitEntry& e = entries[i];
            // Looked at before the object itself, because PulseEvent leaves the event unsignalled
            // and tryAcquire would find nothing.
            if (pulseFor(e)) {
                if (!e.event->manual) e.event->pulseTicket = false;
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            }
            bool abandoned = false;
            // Entries are tried in order, so the lowest ready index wins and the later ones are
            // left untouched. An abandoned mutex at index 2 gives WAIT_ABANDONED_0 + 2.
            if (e.object->tryAcquire(tid, &abandoned))
                return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        }
        return kNotYet;
    }
    // A first look that takes nothing, so a wait for all does not hold some objects while it waits
    // for the others.
    for (const WaitEntry& e : entries)
        if (!pulseFor(e) && !e.object->isSignaled(tid)) return kNotYet;
    // All look signalled: take them all, or (when an object shared with another process
    // changed meanwhile) give back what was taken.
    std::vector<int> taken;  // 1: object acquired, 2: pulse ticket used
    DWORD firstAbandoned = kNotYet;
    for (size_t i = 0; i < entries.size(); ++i) {
        WaitEntry& e = entries[i];
        bool abandoned = false;
        if (pulseFor(e)) {
            if (!e.event->manual) e.event->pulseTicket = false;
            taken.push_back(2);
        } else if (e.object->tryAcquire(tid, &abandoned)) {
            taken.push_back(1);
            if (abandoned && firstAbandoned == kNotYet) firstAbandoned = static_cast<DWORD>(i);
        } else {
            // Each earlier entry pushed one value, so taken[j] belongs to entries[j]. If the third
            // of three objects fails, taken has two values and entries 1 and 0 are given back in
            // that order. A used auto-reset ticket is restored; a manual pulse used none.
            for (size_t j = taken.size(); j-- > 0;) {
                if (taken[j] == 1)
                    entries[j].object->unacquire(tid);
                else if (!entries[j].event->manual)
                    entries[j].event->pulseTicket = true;
            }
            return kNotYet;
        }
    }
    // With several abandoned mutexes only the lowest index is reported, though all objects have
    // been taken.
    return firstAbandoned == kNotYet ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + firstAbandoned;
}

DWORD waitObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<WaitEntry> entries;
    entries.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        // The pseudo-handle of the current thread stands for whichever thread uses it, so it is
        // resolved here rather than looked up.
        std::shared_ptr<KernelObject> obj =
            handles[i] == GetCurrentThread() ? detail::currentThreadObject() : lookupHandle(handles[i]);
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // A wait for all refuses duplicates. Objects are compared, not handles, so two handles to
        // one object count as a duplicate too.
        if (waitAll)
            for (const WaitEntry& e : entries)
                if (e.object == obj) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
        entries.push_back({obj, dynamic_cast<EventObject*>(obj.get()), 0});
    }
    const DWORD tid = currentThreadId();
    // INFINITE maps to UINT64_MAX, which the loop below treats as no deadline.
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : clockNowMs() + timeoutMs;

    std::unique_lock<std::mutex> lock(waitMutex());
    DWORD poll = 0;
    // Takes the shortest interval that any entry asks for; poll stays 0 when none does. Events are
    // registered under the same lock as the first attempt, so a pulse cannot slip in between. The
    // early returns above come before this, so they leave no waiter counted.
    for (WaitEntry& e : entries) {
        DWORD p = e.object->pollIntervalMs();
        if (p && (!poll || p < poll)) poll = p;
        if (e.event) {
            ++e.event->waiters;
            e.seenPulse = e.event->pulseSeq;
        }
    }
    DWORD result;
    for (;;) {
        // Tried before the time is checked, so a timeout of 0 still takes an object that is ready,
        // and one that becomes ready right at the deadline is not lost.
        result = trySatisfy(entries, waitAll, tid);
        if (result != kNotYet) break;
        if (timeoutMs == 0 || (deadline != UINT64_MAX && clockNowMs() >= deadline)) {
            result = WAIT_TIMEOUT;
            break;
        }
        waitForNotifyUntil(lock, deadline, poll);
    }
    // Undoes the registration on every way out of the loop, still under the lock. The last waiter
    // to leave also drops an unclaimed ticket, so a pulse does not outlive the waits it was meant
    // for.
    for (WaitEntry& e : entries)
        if (e.event && --e.event->waiters == 0) e.event->pulseTicket = false;
    return result;
}

// Sets the last error on failure, so the callers only have to return FALSE.
template <class T>
std::shared_ptr<T> handleAs(HANDLE h) {
    auto obj = lookupHandleAs<T>(h);
    if (!obj) SetLastError(ERROR_INVALID_HANDLE);
    return obj;
}

}  // namespace

// Takes no lock itself: the caller must hold waitMutex(), as trySatisfy() requires. The entries
// carry no event pointer, so pulses are not seen here, only lasting states. An empty list succeeds
// with waitAll and times out without it.
DWORD tryTakeObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                     DWORD threadId) {
    std::vector<WaitEntry> entries;
    entries.reserve(objects.size());
    for (const auto& o : objects) entries.push_back({o, nullptr, 0});
    DWORD result = trySatisfy(entries, waitAll, threadId);
    return result == kNotYet ? WAIT_TIMEOUT : result;
}

namespace detail {

// Threads keep no list of what they own, so all the mutexes are searched by owner. Waiters are
// woken afterwards, outside the lock, since an abandoned mutex can now be taken.
void abandonMutexesOwnedBy(DWORD threadId) {
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        for (auto& weak : allMutexes())
            if (auto m = weak.lock())
                if (m->owner == threadId) m->abandon();
    }
    notifyWaiters();
}

}  // namespace detail

}  // namespace kivo::win

using namespace kivo::win;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return createEvent(bManualReset != FALSE, bInitialState != FALSE, lpName);
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    // The local string keeps the converted name alive during the call. A null name is passed on as
    // null, not as the empty string standing in for it here.
    std::string name = lpName ? toUtf8(lpName) : std::string();
    return createEvent(bManualReset != FALSE, bInitialState != FALSE, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR lpName) {
    return openEvent(lpName);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    std::string name = lpName ? toUtf8(lpName) : std::string();
    return openEvent(lpName ? name.c_str() : nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto ev = handleAs<EventObject>(hEvent);
    if (!ev) return FALSE;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // The state changes under the lock that waits hold while testing it; the wake-up follows
        // once the lock is released.
        ev->set(true);
    }
    notifyWaiters();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto ev = handleAs<EventObject>(hEvent);
    if (!ev) return FALSE;
    std::lock_guard<std::mutex> lock(waitMutex());
    // No wake-up is needed: a reset cannot complete a wait.
    ev->set(false);
    return TRUE;
}

BOOL WINAPI PulseEvent(HANDLE hEvent) {
    auto ev = handleAs<EventObject>(hEvent);
    if (!ev) return FALSE;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // Waiters of this process see the pulse; other processes' waits poll and miss it.
        ev->set(false);
        // Without waiters the pulse is lost and only the reset remains. With three waits on an
        // auto-reset event, pulseSeq goes up by one and a single ticket is issued, so one of them
        // returns; on a manual event all three can return.
        if (ev->waiters > 0) {
            ++ev->pulseSeq;
            ev->pulseTicket = !ev->manual;
        }
    }
    notifyWaiters();
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
    return createSemaphore(lInitialCount, lMaximumCount, lpName);
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                               LPCWSTR lpName) {
    std::string name = lpName ? toUtf8(lpName) : std::string();
    return createSemaphore(lInitialCount, lMaximumCount, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenSemaphoreA(DWORD, BOOL, LPCSTR lpName) {
    return openSemaphore(lpName);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    auto sem = handleAs<SemaphoreObject>(hSemaphore);
    if (!sem) return FALSE;
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // Written as a subtraction because count + lReleaseCount could overflow a LONG: with
        // maximum 2147483647 and count 1, releasing 2147483647 compares against 2147483646 and is
        // refused. A refused release changes nothing.
        if (lReleaseCount > sem->maximum - sem->count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        // Read under the same lock as the addition, so it is exactly the count this release
        // started from.
        if (lpPreviousCount) *lpPreviousCount = sem->count;
        sem->count += lReleaseCount;
    }
    notifyWaiters();
    return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    return createMutex(bInitialOwner != FALSE, lpName, false);
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    std::string name = lpName ? toUtf8(lpName) : std::string();
    return createMutex(bInitialOwner != FALSE, lpName ? name.c_str() : nullptr, false);
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
    // Opening never asks for ownership; the last argument makes a missing mutex an error instead
    // of creating it.
    return createMutex(false, lpName, true);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    std::string name = lpName ? toUtf8(lpName) : std::string();
    return createMutex(false, lpName ? name.c_str() : nullptr, true);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto m = handleAs<MutexObject>(hMutex);
    if (!m) return FALSE;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // Only the owning thread may release; release() relies on this test and does not repeat
        // it.
        if (m->owner != currentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        m->release();
    }
    notifyWaiters();
    return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    InitializeCriticalSectionAndSpinCount(cs, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread may enter a section it already holds, which would deadlock on a default pthread
    // mutex.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->kivoMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->RecursionCount = 0;
    __atomic_store_n(&cs->OwningThread, 0u, __ATOMIC_RELAXED);
    // Only stored: entering the section goes straight to the pthread mutex without spinning on
    // this value.
    cs->SpinCount = dwSpinCount;
    return TRUE;
}

namespace {
// Runs with the mutex held, so the count can be a plain field. OwningThread is atomic because
// LeaveCriticalSection reads it before knowing whether it holds the section. Relaxed order is
// enough: a thread only has to recognise its own id, which it wrote itself.
void enteredCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs->RecursionCount++ == 0) __atomic_store_n(&cs->OwningThread, currentThreadId(), __ATOMIC_RELAXED);
}
}  // namespace

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_lock(&cs->kivoMutex);
    enteredCriticalSection(cs);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (pthread_mutex_trylock(&cs->kivoMutex) != 0) return FALSE;
    enteredCriticalSection(cs);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // Leaving a section the thread does not hold is a caller fault; ignoring it keeps the owner's lock
    // intact.
    if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != currentThreadId()) return;
    // The owner is cleared before the unlock; afterwards another thread may have entered, and its
    // id would be wiped out. After two enters the first leave brings the count to 1 and keeps the
    // owner, with one pthread unlock for each enter.
    if (--cs->RecursionCount == 0) __atomic_store_n(&cs->OwningThread, 0u, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&cs->kivoMutex);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_destroy(&cs->kivoMutex);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return waitObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
    // The alertable flag is ignored, so this behaves exactly like WaitForSingleObject.
    return waitObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
    return waitObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL) {
    return waitObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // Pseudo-handles of the current process and thread: closing them has no effect.
    if (hObject == GetCurrentThread() || hObject == INVALID_HANDLE_VALUE) return TRUE;
    if (!closeHandleEntry(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
    // INVALID_HANDLE_VALUE is also the pseudo-handle of the current process. Handles can be
    // duplicated only within this process, so any other value is refused.
    if (hSourceProcessHandle != INVALID_HANDLE_VALUE || hTargetProcessHandle != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Duplicating the thread's pseudo-handle gives a real handle to the calling thread, which
    // other threads can then use to mean that same thread.
    HANDLE dup = hSourceHandle == GetCurrentThread() ? registerHandle(detail::currentThreadObject())
                                                     : duplicateHandleEntry(hSourceHandle);
    if (!dup) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The source is closed only once the duplicate exists, so a failed call leaves it open.
    if (dwOptions & DUPLICATE_CLOSE_SOURCE) closeHandleEntry(hSourceHandle);
    if (lpTargetHandle)
        *lpTargetHandle = dup;
    else
        closeHandleEntry(dup);
    return TRUE;
}
