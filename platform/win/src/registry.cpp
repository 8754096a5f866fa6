// The registry: keys and values in one SQLite database that every process of the user shares.
//
// Names compare without case and keep the case they were created with: each name is stored as given
// and folded (ASCII letters to upper case, other bytes such as UTF-8 sequences as they are), and the
// folded form is the key of the look-up and of the subkey order, as on Windows. Values keep the order
// of their creation (an overwritten value keeps its place). Every call is one transaction, and nothing
// is cached across calls, so a write is seen by every other process at its next read. Handles are
// local to the process and name a key by its row id; ids are never reused, so a handle to a key that
// another process deleted gives ERROR_KEY_DELETED.
#include "win/registry.h"
#include "win/registry_counts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "win/strings.h"

namespace {

// Marks a database as ours, so that another program's SQLite file is refused rather than changed.
constexpr int kApplicationId = 0x4B56524B;

// Values of the protection column in the keys table. 0 has to stay "no protection", because that
// is the column's default for new rows. kProtectWrite still lets a key be opened and read;
// kProtectAll refuses opening and reading as well.
constexpr int kProtectNone = 0;
constexpr int kProtectWrite = 1;
constexpr int kProtectAll = 2;

// Thrown by Stmt and exec with the SQLite result code. withStore and ensureOpen catch it and turn
// it into an LSTATUS, so code that runs statements must stay inside one of them.
struct DbError {
    int rc;
};

// Write transactions committed by this process (a batch counts once), for benchmarks and tests.
std::atomic<uint64_t> g_writeTransactions{0};

// SQLite's commit hook, called while a commit is under way. The 0 matters: any other value makes
// SQLite turn the commit into a rollback.
int countCommit(void*) {
    g_writeTransactions.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The access is fixed when the handle is made. The protection is not kept here: resolve reads it
// from the database at every call, so a change of protection also reaches handles that are already
// open.
struct KeyHandle {
    int64_t key;
    REGSAM access;
};

// The state of this process, guarded by mutex. The mutex is recursive because a thread that holds
// a RegistryBatch, or is inside RegSetValueA or RegQueryValueA, locks it again through withStore.
// It also serializes the use of the connection, which is opened without SQLite's own mutex.
struct Store {
    std::recursive_mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    std::unordered_map<uintptr_t, KeyHandle> handles;
    uintptr_t nextHandle = 0x10000;
    // Number of open RegistryBatch objects. Above 0 a transaction is already running, so Txn must
    // use a savepoint, as SQLite does not nest BEGIN.
    int batchDepth = 0;
    // Messages already printed by report, so that a program that keeps calling a broken registry
    // prints each one once.
    std::set<std::string> reported;
};

// Never destroyed: handles may be closed from static destructors of other modules.
Store& store() {
    static Store* s = new Store;
    return *s;
}

std::string fold(std::string_view name) {
    return kivo::win::upperAscii(name);
}

// Empty parts are dropped, so "\\A\\\\B\\" as a C literal gives "A" and "B". Null and "" give an
// empty list, which the callers take as the key behind the handle itself.
std::vector<std::string> splitPath(const char* path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// A FILETIME counts 100 ns steps from 1601, the system clock counts from 1970; the constant is the
// distance between the two in those steps. One second after the start of 1970 gives 10000000 +
// 116444736000000000 = 116444736010000000.
int64_t nowFiletime() {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return ns / 100 + 116444736000000000LL;
}

// Splits the 64-bit time into its two halves; a null target means that the caller does not want
// the time.
void setFiletime(PFILETIME ft, int64_t v) {
    if (!ft) return;
    ft->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
    ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
}

// Turns generic rights into registry rights and then strips the request bits, so that a stored
// access holds plain rights: GENERIC_READ alone becomes KEY_READ. The WOW64 bits are dropped
// because there is a single view of the keys. MAXIMUM_ALLOWED is lost here too, so callers must
// test for it beforehand.
REGSAM normalizeAccess(REGSAM sam) {
    if (sam & (MAXIMUM_ALLOWED | GENERIC_ALL)) sam |= KEY_ALL_ACCESS;
    if (sam & GENERIC_READ) sam |= KEY_READ;
    if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) sam |= KEY_EXECUTE;
    return sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | MAXIMUM_ALLOWED | GENERIC_ALL | GENERIC_READ |
                   GENERIC_WRITE | GENERIC_EXECUTE);
}

// Decides whether a write-protected key refuses an open request. One writing bit among reading
// ones is enough, so KEY_READ passes and KEY_READ | KEY_SET_VALUE does not.
bool wantsWrite(REGSAM sam) {
    return (sam &
            (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER)) != 0;
}

// The mask keeps the primary code, so an extended code maps like its family: SQLITE_BUSY_SNAPSHOT
// is 517 (0x205), and its low byte 5 is SQLITE_BUSY. Codes without a case of their own, constraint
// failures among them, become ERROR_REGISTRY_IO_FAILED.
LSTATUS mapSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return ERROR_BADDB;
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// The caller must hold the store's mutex, as the set of messages is shared. The text itself is the
// key, so the same failure on another path is printed again.
void report(Store& s, const std::string& what) {
    if (!s.reported.insert(what).second) return;
    std::fprintf(stderr, "kivowin: registry %s\n", what.c_str());
    std::fflush(stderr);
}

// Owns one prepared statement. Parameters are numbered from 1 and columns from 0, as in SQLite. A
// call declares its Stmt objects after its Txn, so they are finalized before the Txn's destructor
// rolls back.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        // On an error SQLite leaves st_ null, so throwing from the constructor leaks nothing
        // although the destructor does not run.
        int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
        if (rc != SQLITE_OK) throw DbError{rc};
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Stmt& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers depend on it: they pass
        // temporaries such as fold(name), which are gone before step runs.
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const void* p, size_t n) {
        // A null pointer would bind SQL NULL, which the NOT NULL data column rejects. The "" with
        // length 0 stores an empty blob instead, so empty values can be written.
        sqlite3_bind_blob(st_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there.
    bool step() {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DbError{rc};
    }
    int64_t integer(int c) { return sqlite3_column_int64(st_, c); }
    std::string text(int c) {
        // The pointer is fetched before the byte count, so that the count belongs to the UTF-8
        // form. Building the string from the count keeps any NUL bytes inside it.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
    }
    std::string blob(int c) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, c));
        // SQLite returns a null pointer for a blob of length 0, so an empty value comes back as an
        // empty string here.
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
    }
    // Reports on the last INSERT, UPDATE or DELETE of the whole connection, not of this object, so
    // it must be read right after this statement's own step.
    int changes() { return sqlite3_changes(db_); }

  private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw DbError{rc};
}

// One call's transaction: a savepoint inside a batch, else a transaction of its own (writes take the
// write lock at once, so that two writers wait for each other instead of failing).
class Txn {
  public:
    Txn(Store& s, bool write) : s_(s) {
        // batchDepth must be the same when the Txn ends as it is here, because commit and the
        // destructor use it again to choose between savepoint and transaction. For reads, the
        // plain BEGIN gives all queries of the call one consistent view.
        if (s.batchDepth > 0) {
            exec(s.db, "SAVEPOINT op");
        } else {
            exec(s.db, write ? "BEGIN IMMEDIATE" : "BEGIN");
        }
    }
    // Undoing is the default: every early return of a writing call drops what it did so far, for
    // instance the keys createKey made before it was refused further down the path. Reading calls
    // may simply return without commit. Errors are ignored, since a destructor must not throw.
    ~Txn() {
        if (done_) return;
        if (s_.batchDepth > 0) {
            // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then
            // takes it off.
            sqlite3_exec(s_.db, "ROLLBACK TO op; RELEASE op", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(s_.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void commit() {
        exec(s_.db, s_.batchDepth > 0 ? "RELEASE op" : "COMMIT");
        // Set after exec, so that a COMMIT that throws still gets its ROLLBACK from the
        // destructor.
        done_ = true;
    }

  private:
    Store& s_;
    bool done_ = false;
};

// Makes every folder that stands before a slash and leaves the last part, the file name, alone:
// "/a/b/registry.db" makes "/a" and "/a/b". The search starts at 1 to skip the root's slash. On
// failure errno is left for the caller's message.
bool makeFolders(const std::string& path) {
    for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
        std::string dir = path.substr(0, pos);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A variable that is set but empty counts as unset. KIVO_REGISTRY names the file itself, the other
// two name a folder above it. The environment is read again at each opening, so a change takes
// effect after resetRegistry.
std::string computePath() {
    if (const char* p = std::getenv("KIVO_REGISTRY"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/kivo/registry.db";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.config/kivo/registry.db";
}

// Returns 0 when there is no such child. That cannot be mistaken for a key, since SQLite's
// AUTOINCREMENT ids start at 1; as a parent, 0 stands for the level above the root keys.
int64_t findChild(sqlite3* db, int64_t parent, const std::string& name) {
    Stmt st(db, "SELECT id FROM keys WHERE parent=? AND fold=?");
    st.bind(1, parent).bind(2, fold(name));
    return st.step() ? st.integer(0) : 0;
}

// Needs a write transaction and a findChild that found nothing before it: a second child with the
// same folded name breaks UNIQUE(parent, fold), and step throws.
int64_t createChild(sqlite3* db, int64_t parent, const std::string& name) {
    Stmt st(db, "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
    st.bind(1, parent).bind(2, name).bind(3, fold(name)).bind(4, nowFiletime());
    st.step();
    return sqlite3_last_insert_rowid(db);
}

// Can be run again over a finished database, because tables and keys are made only if they are
// missing. AUTOINCREMENT in keys is what keeps a stale handle from meeting a new key with an old
// id; in vals the rising id gives the order in which values are enumerated.
void createSchema(sqlite3* db) {
    exec(db,
         "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
         " name TEXT NOT NULL, fold TEXT NOT NULL, protection INTEGER NOT NULL DEFAULT 0,"
         " written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
         "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
         " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
         " UNIQUE(key, fold));");
    // Root keys are the rows with parent 0. HKEY_CLASSES_ROOT has no row of its own, because
    // resolve leads it to the Classes key made below.
    for (const char* root :
         {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS", "HKEY_CURRENT_CONFIG"}) {
        if (!findChild(db, 0, root)) createChild(db, 0, root);
    }
    int64_t hklm = findChild(db, 0, "HKEY_LOCAL_MACHINE");
    int64_t software = findChild(db, hklm, "SOFTWARE");
    if (!software) software = createChild(db, hklm, "SOFTWARE");
    if (!findChild(db, software, "Classes")) createChild(db, software, "Classes");
}

// Also called for a connection whose opening failed, as SQLite usually hands one out even then.
// With db null again, the next call goes through ensureOpen from the start.
void closeDb(Store& s) {
    if (s.db) sqlite3_close_v2(s.db);
    s.db = nullptr;
}

// Leaves the store closed, so the following call tries again and can succeed once the cause is
// gone; the message is still printed just once.
LSTATUS failOpen(Store& s, LSTATUS code, const std::string& why) {
    closeDb(s);
    report(s, "database " + s.path + " cannot be used (" + why + "); it is left unchanged");
    return code;
}

// Opens the database at first use (and after a reset). A file that is not a registry database is
// refused on every call and never written to.
LSTATUS ensureOpen(Store& s) {
    if (s.db) return ERROR_SUCCESS;
    s.path = computePath();
    if (!makeFolders(s.path)) return failOpen(s, ERROR_BADDB, std::string("folder: ") + std::strerror(errno));
    // Creating the file here gives it mode 0600, readable by this user alone; SQLite is then
    // opened without its create flag. The descriptor is closed before SQLite opens the file,
    // because closing a descriptor drops all POSIX locks the process holds on that file.
    int fd = ::open(s.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return failOpen(s, ERROR_BADDB, std::strerror(errno));
    ::close(fd);
    // NOMUTEX turns off SQLite's locking of the connection, so every use of s.db must happen under
    // s.mutex.
    int rc = sqlite3_open_v2(s.path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return failOpen(s, mapSqlite(rc), sqlite3_errstr(rc));
    // A statement waits up to 30 seconds for another process's lock before it fails with
    // SQLITE_BUSY, which callers see as ERROR_BUSY.
    sqlite3_busy_timeout(s.db, 30000);
    // Primary codes only, so that direct comparisons such as the one with SQLITE_BUSY below match.
    sqlite3_extended_result_codes(s.db, 0);
    sqlite3_commit_hook(s.db, countCommit, nullptr);
    try {
        // No tables means a file that was just created or that nobody has filled yet. A file that
        // is not SQLite at all fails in this first query and ends in the outer catch.
        int64_t tables = 0;
        int64_t appId = 0;
        {
            Stmt st(s.db, "SELECT count(*) FROM sqlite_master");
            if (st.step()) tables = st.integer(0);
        }
        {
            Stmt st(s.db, "PRAGMA application_id");
            if (st.step()) appId = st.integer(0);
        }
        // Tables without our id belong to another program. This check has to come before the first
        // statement that changes the file.
        if (tables > 0 && appId != kApplicationId)
            return failOpen(s, ERROR_REGISTRY_CORRUPT, "not a registry database");
        // Committed writes survive a crash of the process; only a power loss may take the last ones.
        exec(s.db, "PRAGMA synchronous=NORMAL");
        if (tables > 0) {
            // Ours already: no lock is needed, so opening never waits for another process's batch.
            s.reported.clear();
            return ERROR_SUCCESS;
        }
        // Switching to WAL needs a moment alone with the file; another process may be doing the same.
        for (int attempt = 0;; ++attempt) {
            // The mode is stored in the file, so it is set only while the database is being made.
            // Attempts 0 to 200 are each followed by a 10 ms pause, about 2 seconds in all besides
            // SQLite's own waiting, and then the last result counts.
            rc = sqlite3_exec(s.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc != SQLITE_BUSY || attempt > 200) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (rc != SQLITE_OK) throw DbError{rc};
        exec(s.db, "BEGIN IMMEDIATE");
        // Looks again now that the write lock is held, since another process may have set up the
        // file since the first look. If it carries our id, createSchema finds everything in place.
        // The id and the tables are committed together, so no process sees our tables without the
        // id and refuses them.
        try {
            Stmt id(s.db, "PRAGMA application_id");
            if (id.step() && id.integer(0) != kApplicationId) {
                Stmt count(s.db, "SELECT count(*) FROM sqlite_master");
                if (count.step() && count.integer(0) > 0) throw DbError{SQLITE_NOTADB};
                exec(s.db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
            }
            createSchema(s.db);
            exec(s.db, "COMMIT");
        } catch (const DbError&) {
            // Ends the half-made setup, then passes the error to the outer catch, which closes the
            // connection and reports it.
            sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const DbError& e) {
        return failOpen(s, mapSqlite(e.rc), sqlite3_errstr(e.rc));
    }
    // After a successful opening, a later failure is news again and may be printed once more.
    s.reported.clear();
    return ERROR_SUCCESS;
}

// The constants are 32-bit values sign-extended to pointer size, so on a 64-bit system 0x80000002
// is compared as 0xFFFFFFFF80000002. The range also covers predefined handles without a root here;
// resolve answers those with ERROR_INVALID_HANDLE.
bool isPredefined(HKEY h) {
    auto v = reinterpret_cast<intptr_t>(h);
    return v >= static_cast<intptr_t>(static_cast<int32_t>(0x80000000u)) &&
           v <= static_cast<intptr_t>(static_cast<int32_t>(0x80000006u));
}

// What a call needs to know about its key, valid for the transaction in which resolve filled it.
struct Resolved {
    int64_t key = 0;
    REGSAM access = 0;
    int protection = kProtectNone;
};

// The key behind a handle: a predefined root (HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes) or an open key.
// Only a writing call makes HKLM\SOFTWARE\Classes again when someone deleted it.
LSTATUS resolve(Store& s, HKEY h, Resolved& out, bool write = false) {
    // Must run inside the call's Txn, and write may be true only if that Txn writes, since keys
    // may be created here. A failure after such a creation rolls it back with the rest.
    if (isPredefined(h)) {
        const char* root = nullptr;
        if (h == HKEY_LOCAL_MACHINE || h == HKEY_CLASSES_ROOT) root = "HKEY_LOCAL_MACHINE";
        if (h == HKEY_CURRENT_USER) root = "HKEY_CURRENT_USER";
        if (h == HKEY_USERS) root = "HKEY_USERS";
        if (h == HKEY_CURRENT_CONFIG) root = "HKEY_CURRENT_CONFIG";
        if (!root) return ERROR_INVALID_HANDLE;
        int64_t id = findChild(s.db, 0, root);
        if (id && h == HKEY_CLASSES_ROOT) {
            int64_t software = findChild(s.db, id, "SOFTWARE");
            if (!software && !write) return ERROR_FILE_NOT_FOUND;
            if (!software) software = createChild(s.db, id, "SOFTWARE");
            id = findChild(s.db, software, "Classes");
            if (!id && !write) return ERROR_FILE_NOT_FOUND;
            if (!id) id = createChild(s.db, software, "Classes");
        }
        // createSchema makes the root keys and the deleting calls refuse them, so a missing one
        // means a damaged database.
        if (!id) return ERROR_REGISTRY_CORRUPT;
        out.key = id;
        // Predefined handles carry every right; for them the key's protection is the only limit.
        out.access = KEY_ALL_ACCESS;
    } else {
        auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
        if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
        out.key = it->second.key;
        out.access = it->second.access;
    }
    // The handle table cannot tell whether the key still exists, as another process or handle may
    // have deleted it. The missing row shows it.
    Stmt st(s.db, "SELECT protection FROM keys WHERE id=?");
    st.bind(1, out.key);
    if (!st.step()) return ERROR_KEY_DELETED;
    out.protection = static_cast<int>(st.integer(0));
    return ERROR_SUCCESS;
}

// A missing key counts as unprotected, so callers pass ids they have just found in the same
// transaction.
int protectionOf(sqlite3* db, int64_t key) {
    Stmt st(db, "SELECT protection FROM keys WHERE id=?");
    st.bind(1, key);
    return st.step() ? static_cast<int>(st.integer(0)) : kProtectNone;
}

// Every open gets its own number, 0x10000, 0x10008 and so on, even for the same key, so each one
// needs its own RegCloseKey. Numbers are not given out again after a close.
HKEY newHandle(Store& s, int64_t key, REGSAM access) {
    uintptr_t v = s.nextHandle;
    s.nextHandle += 8;
    s.handles[v] = KeyHandle{key, access};
    return reinterpret_cast<HKEY>(v);
}

// Runs one registry call: opens the database, takes the process lock, maps database errors.
template <typename Fn>
LSTATUS withStore(Fn&& fn) {
    Store& s = store();
    // Locked before ensureOpen, which changes the path and the connection. By the time the catch
    // below runs, the Txn inside fn has been unwound, so the failed call has already been rolled
    // back.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    LSTATUS rc = ensureOpen(s);
    if (rc != ERROR_SUCCESS) return rc;
    try {
        return fn(s);
    } catch (const DbError& e) {
        LSTATUS code = mapSqlite(e.rc);
        // Damage is printed; a busy database or a full disk is just returned to the caller.
        if (code == ERROR_REGISTRY_CORRUPT)
            report(s, "database " + s.path + " is damaged: " + sqlite3_errstr(e.rc));
        return code;
    }
}

// The types the W functions convert between wide characters and the UTF-8 that is stored. Data of
// other types passes through byte for byte.
bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Walks down from the handle's key one name at a time, then compares the last key's protection
// with the wanted access. The result stays null on every failure after the first check.
LSTATUS openKey(HKEY hKey, const char* subKey, REGSAM sam, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Remembered now because normalizeAccess removes the bit.
    bool maximum = (sam & MAXIMUM_ALLOWED) != 0;
    sam = normalizeAccess(sam);
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved parent;
        LSTATUS rc = resolve(s, hKey, parent);
        if (rc != ERROR_SUCCESS) return rc;
        auto parts = splitPath(subKey);
        // Opening a root without a subkey hands back the predefined handle itself, with no entry
        // in the handle table. sam plays no part then; RegCloseKey accepts such a handle and does
        // nothing.
        if (parts.empty() && isPredefined(hKey)) {
            txn.commit();
            *phkResult = hKey;
            return ERROR_SUCCESS;
        }
        int64_t id = parent.key;
        int protection = parent.protection;
        // Protection on the keys passed on the way does not stop the walk; what counts is the key
        // at the end.
        for (const auto& part : parts) {
            id = findChild(s.db, id, part);
            if (!id) return ERROR_FILE_NOT_FOUND;
        }
        if (!parts.empty()) protection = protectionOf(s.db, id);
        if (protection == kProtectAll) return ERROR_ACCESS_DENIED;
        // On a write-protected key KEY_READ opens, KEY_WRITE is refused, and MAXIMUM_ALLOWED gets
        // a handle with KEY_READ.
        if (protection == kProtectWrite && wantsWrite(sam)) {
            // MAXIMUM_ALLOWED asks for what may be had: here, reading.
            if (!maximum) return ERROR_ACCESS_DENIED;
            sam = KEY_READ;
        }
        // Committed before the handle is made, so a failing commit leaves no entry in the table.
        txn.commit();
        *phkResult = newHandle(s, id, sam);
        return ERROR_SUCCESS;
    });
}

// Opens the path and makes whatever is missing on it, all in one write transaction. Unlike
// openKey, an empty path on a root gives a new handle, which has to be closed.
LSTATUS createKey(HKEY hKey, const char* subKey, REGSAM sam, PHKEY phkResult, LPDWORD disposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    bool maximum = (sam & MAXIMUM_ALLOWED) != 0;
    sam = normalizeAccess(sam);
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved parent;
        LSTATUS rc = resolve(s, hKey, parent, true);
        if (rc != ERROR_SUCCESS) return rc;
        int64_t id = parent.key;
        int protection = parent.protection;
        bool created = false;
        bool first = true;
        for (const auto& part : splitPath(subKey)) {
            int64_t child = findChild(s.db, id, part);
            if (!child) {
                // Here protection is still that of the key above the missing one, so a
                // write-protected or fully protected key gets no new children.
                if (protection != kProtectNone) return ERROR_ACCESS_DENIED;
                // The handle's right covers direct children of its own key; deeper levels are
                // guarded by their protection alone. Without KEY_CREATE_SUB_KEY, the path "A\\B"
                // is refused if A is missing, but B is made if A exists.
                if (first && !(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
                child = createChild(s.db, id, part);
                created = true;
            }
            id = child;
            protection = protectionOf(s.db, id);
            first = false;
        }
        // A refusal at this point also undoes the keys made in the loop, because the Txn was not
        // committed.
        if (protection == kProtectAll) return ERROR_ACCESS_DENIED;
        if (protection == kProtectWrite && wantsWrite(sam)) {
            // MAXIMUM_ALLOWED asks for what may be had: here, reading.
            if (!maximum) return ERROR_ACCESS_DENIED;
            sam = KEY_READ;
        }
        txn.commit();
        *phkResult = newHandle(s, id, sam);
        // One new key anywhere on the path is enough for REG_CREATED_NEW_KEY.
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

// Reads the stored bytes without conversion; the A and W readers shape them afterwards. type and
// data are left as they were unless the value is found. The default value is the one with the
// empty name.
LSTATUS queryValue(HKEY hKey, const std::string& name, DWORD& type, std::string& data) {
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_QUERY_VALUE) || key.protection == kProtectAll) return ERROR_ACCESS_DENIED;
        Stmt st(s.db, "SELECT type, data FROM vals WHERE key=? AND fold=?");
        st.bind(1, key.key).bind(2, fold(name));
        if (!st.step()) return ERROR_FILE_NOT_FOUND;
        type = static_cast<DWORD>(st.integer(0));
        data = st.blob(1);
        return ERROR_SUCCESS;
    });
}

// The common tail of the value readers: type, size query, ERROR_MORE_DATA with the needed size.
LSTATUS deliverValue(DWORD type, const std::string& data, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    // The type is delivered even when the buffer turns out too small. Without lpData the call just
    // asks for the size. With 6 bytes of data and a buffer of 4, nothing is copied, the size
    // becomes 6 and ERROR_MORE_DATA comes back.
    if (lpType) *lpType = type;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(data.size());
    if (lpData) {
        if (*lpcbData < need) {
            *lpcbData = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(lpData, data.data(), need);
    }
    *lpcbData = need;
    return ERROR_SUCCESS;
}

// The result holds raw bytes, since deliverValue counts bytes: three wide characters make 12 where
// wchar_t has four bytes.
std::string wideStringData(const std::string& utf8) {
    std::wstring w = kivo::win::toWide(utf8);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

// Writes the value and the key's time in one transaction. The data is stored as given, so
// conversion to UTF-8 is the caller's task.
LSTATUS setValue(HKEY hKey, const std::string& name, DWORD type, const std::string& data) {
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key, true);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_SET_VALUE) || key.protection != kProtectNone) return ERROR_ACCESS_DENIED;
        // An existing value keeps its place and the case of its name.
        Stmt up(s.db, "UPDATE vals SET type=?, data=? WHERE key=? AND fold=?");
        up.bind(1, static_cast<int64_t>(type)).bindBlob(2, data.data(), data.size());
        up.bind(3, key.key).bind(4, fold(name));
        up.step();
        // The UPDATE counts rows that matched, even if the new content equals the old, so 0 means
        // that there is no such value yet. Replacing the row instead would give it a new id and
        // move it to the end of the enumeration.
        if (up.changes() == 0) {
            Stmt ins(s.db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)");
            ins.bind(1, key.key).bind(2, name).bind(3, fold(name)).bind(4, static_cast<int64_t>(type));
            ins.bindBlob(5, data.data(), data.size());
            ins.step();
        }
        Stmt touch(s.db, "UPDATE keys SET written=? WHERE id=?");
        touch.bind(1, nowFiletime()).bind(2, key.key);
        touch.step();
        txn.commit();
        return ERROR_SUCCESS;
    });
}

// The ids of a key and of every key below it.
std::vector<int64_t> subtree(sqlite3* db, int64_t root) {
    // The key itself comes first in the list, as the recursion starts from it; deleteKeys with
    // keepFirst relies on that. The list is complete before anything is deleted.
    std::vector<int64_t> ids;
    Stmt st(db,
            "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
            " SELECT id FROM t");
    st.bind(1, root);
    while (st.step()) ids.push_back(st.integer(0));
    return ids;
}

// The tables have no foreign keys, so a key's values must be deleted explicitly or they would stay
// behind. With keepFirst the first key loses its values but keeps its row, and with it its id and
// open handles.
void deleteKeys(sqlite3* db, const std::vector<int64_t>& ids, bool keepFirst) {
    for (size_t i = 0; i < ids.size(); ++i) {
        Stmt v(db, "DELETE FROM vals WHERE key=?");
        v.bind(1, ids[i]);
        v.step();
        if (i == 0 && keepFirst) continue;
        Stmt k(db, "DELETE FROM keys WHERE id=?");
        k.bind(1, ids[i]);
        k.step();
    }
}

// A key that does not exist is not a root key; the caller finds that out by other means.
bool isRootKey(sqlite3* db, int64_t id) {
    Stmt st(db, "SELECT parent FROM keys WHERE id=?");
    st.bind(1, id);
    return st.step() && st.integer(0) == 0;
}

// Deletes a key and everything below it (or, with keepKey, only its contents).
LSTATUS deleteTree(HKEY hKey, const char* subKey, bool keepKey) {
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key, true);
        if (rc != ERROR_SUCCESS) return rc;
        int64_t id = key.key;
        auto parts = splitPath(subKey);
        // Emptying a key removes its own values, so the handle needs the right to set them.
        if (keepKey && !(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        // Guards the starting key when the target lies below it. With an empty path the starting
        // key is the target, and the check over the subtree covers it.
        if (!parts.empty() && key.protection != kProtectNone) return ERROR_ACCESS_DENIED;
        for (const auto& part : parts) {
            id = findChild(s.db, id, part);
            if (!id) return ERROR_FILE_NOT_FOUND;
        }
        // Root keys may be emptied but not removed, because resolve treats a missing one as
        // corruption.
        if (!keepKey && isRootKey(s.db, id)) return ERROR_ACCESS_DENIED;
        auto ids = subtree(s.db, id);
        // Every key is checked before the first is deleted, so one protected key deep in the tree
        // refuses the whole call.
        for (int64_t k : ids)
            if (protectionOf(s.db, k) != kProtectNone) return ERROR_ACCESS_DENIED;
        deleteKeys(s.db, ids, keepKey);
        txn.commit();
        return ERROR_SUCCESS;
    });
}

// Copies a name for the enumerators: cch in, characters without the terminator out.
LSTATUS deliverName(const std::string& name, LPSTR buf, LPDWORD cch) {
    if (!buf || !cch) return ERROR_INVALID_PARAMETER;
    // Sizes are in bytes, and the space asked for includes the terminator: "Run" needs *cch to be
    // at least 4 and sets it to 3. When the buffer is too small, *cch stays unchanged.
    if (*cch < name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

// The class is not stored, so the enumeration and RegQueryInfoKeyA report an empty one.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
    (void)lpClass;
    (void)lpSecurityAttributes;
    if (Reserved != 0) return ERROR_INVALID_PARAMETER;
    // Volatile keys are kept like the others: nothing here outlives a reboot differently.
    (void)dwOptions;
    return createKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
    (void)lpClass;
    std::string sub = lpSubKey ? kivo::win::toUtf8(lpSubKey) : std::string();
    return RegCreateKeyExA(hKey, lpSubKey ? sub.c_str() : nullptr, Reserved, nullptr, dwOptions, samDesired,
                           lpSecurityAttributes, phkResult, lpdwDisposition);
}

// Asks for MAXIMUM_ALLOWED, so on a write-protected key the call succeeds with a handle for
// reading.
LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return createKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult, nullptr);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    (void)ulOptions;
    return openKey(hKey, lpSubKey, samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    std::string sub = lpSubKey ? kivo::win::toUtf8(lpSubKey) : std::string();
    return RegOpenKeyExA(hKey, lpSubKey ? sub.c_str() : nullptr, ulOptions, samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return openKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}

// Works on the handle table alone and never opens the database, so handles can be closed even when
// the database cannot be used. Closing a handle a second time gives ERROR_INVALID_HANDLE.
LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (isPredefined(hKey)) return ERROR_SUCCESS;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
    // Every write is already committed when its call returns; only the handle is checked.
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved key;
        return resolve(s, hKey, key);
    });
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    // Checked before the look-up, so a wrong call gets the same answer whether or not the value
    // exists.
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::string data;
    LSTATUS rc = queryValue(hKey, lpValueName ? lpValueName : "", type, data);
    if (rc != ERROR_SUCCESS) return rc;
    return deliverValue(type, data, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::string data;
    LSTATUS rc = queryValue(hKey, lpValueName ? kivo::win::toUtf8(lpValueName) : std::string(), type, data);
    if (rc != ERROR_SUCCESS) return rc;
    // Converted before deliverValue, so that size queries and ERROR_MORE_DATA speak of wide bytes:
    // with a four-byte wchar_t, a stored "ab" asks for 8 bytes, not 2.
    if (isStringType(type)) data = wideStringData(data);
    return deliverValue(type, data, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    if (Reserved != 0) return ERROR_INVALID_PARAMETER;
    // A null pointer is accepted only with a count of 0 and then stores an empty value. The text
    // is kept with exactly the bytes counted, so a terminator is stored only if cbData includes
    // it.
    if (!lpData && cbData) return ERROR_NOACCESS;
    std::string data(reinterpret_cast<const char*>(lpData ? lpData : reinterpret_cast<const BYTE*>("")),
                     cbData);
    return setValue(hKey, lpValueName ? lpValueName : "", dwType, data);
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
    if (Reserved != 0) return ERROR_INVALID_PARAMETER;
    if (!lpData && cbData) return ERROR_NOACCESS;
    std::string data(reinterpret_cast<const char*>(lpData ? lpData : reinterpret_cast<const BYTE*>("")),
                     cbData);
    if (isStringType(dwType)) {
        // The division drops an incomplete last character: 10 bytes with a four-byte wchar_t keep
        // 2 characters. The bytes are copied with memcpy because lpData need not be aligned for
        // wchar_t.
        std::wstring w(cbData / sizeof(wchar_t), L'\0');
        if (!w.empty()) std::memcpy(w.data(), lpData, w.size() * sizeof(wchar_t));
        data = kivo::win::toUtf8(w);
    }
    return setValue(hKey, lpValueName ? kivo::win::toUtf8(lpValueName) : std::string(), dwType, data);
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::string name = lpValueName ? lpValueName : "";
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key, true);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_SET_VALUE) || key.protection != kProtectNone) return ERROR_ACCESS_DENIED;
        Stmt st(s.db, "DELETE FROM vals WHERE key=? AND fold=?");
        st.bind(1, key.key).bind(2, fold(name));
        st.step();
        // Nothing matched, so the Txn is left to roll back.
        if (st.changes() == 0) return ERROR_FILE_NOT_FOUND;
        txn.commit();
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
    (void)cbData;
    if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
    Store& s = store();
    // Held across both steps, so that no other thread of this process comes between them. Creating
    // the key and setting the value are still two transactions unless a batch is open.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    HKEY key = hKey;
    if (lpSubKey && *lpSubKey) {
        LSTATUS rc = createKey(hKey, lpSubKey, KEY_SET_VALUE, &key, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
    }
    // The length comes from the text itself, and the terminator is stored with it: "abc" is kept
    // as 4 bytes.
    LSTATUS rc = setValue(key, "", REG_SZ, std::string(lpData, std::strlen(lpData) + 1));
    // Closes just the handle opened above, never the caller's own.
    if (key != hKey) RegCloseKey(key);
    return rc;
}

LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    HKEY key = hKey;
    if (lpSubKey && *lpSubKey) {
        LSTATUS rc = openKey(hKey, lpSubKey, KEY_QUERY_VALUE, &key);
        if (rc != ERROR_SUCCESS) return rc;
    }
    DWORD type = REG_NONE;
    std::string data;
    LSTATUS rc = queryValue(key, "", type, data);
    // A path of nothing but backslashes on a root makes openKey return hKey itself, and then there
    // is nothing to close.
    if (key != hKey) RegCloseKey(key);
    // A missing subkey has already returned its error above.
    if (rc == ERROR_FILE_NOT_FOUND) {
        data.assign(1, '\0');  // an unset default value reads as empty text
    } else if (rc != ERROR_SUCCESS) {
        return rc;
    } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return ERROR_INVALID_DATA;
    }
    if (!lpcbData) return ERROR_SUCCESS;
    // The count is signed in this old interface. A negative one is taken as 0, so with a buffer
    // given the caller gets ERROR_MORE_DATA and the size it needs.
    DWORD size = static_cast<DWORD>(*lpcbData < 0 ? 0 : *lpcbData);
    rc = deliverValue(REG_SZ, data, nullptr, reinterpret_cast<LPBYTE>(lpData), &size);
    *lpcbData = static_cast<LONG>(size);
    return rc;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key, true);
        if (rc != ERROR_SUCCESS) return rc;
        // Stays 0 when the path is empty. The handle's own key is then the one to delete, and the
        // protection of the key above it is not looked at.
        int64_t parent = 0;
        int64_t id = key.key;
        for (const auto& part : splitPath(lpSubKey)) {
            parent = id;
            id = findChild(s.db, id, part);
            if (!id) return ERROR_FILE_NOT_FOUND;
        }
        if (isRootKey(s.db, id)) return ERROR_ACCESS_DENIED;
        if (protectionOf(s.db, id) != kProtectNone || (parent && protectionOf(s.db, parent) != kProtectNone))
            return ERROR_ACCESS_DENIED;
        // A key with subkeys is refused here; deleting a whole branch is left to deleteTree.
        Stmt children(s.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
        children.bind(1, id);
        if (children.step()) return ERROR_ACCESS_DENIED;
        deleteKeys(s.db, {id}, false);
        txn.commit();
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    // Null empties the key and keeps it, whereas "" deletes the key itself along with its
    // contents.
    return deleteTree(hKey, lpSubKey, lpSubKey == nullptr);
}

LSTATUS WINAPI SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
    // Null is turned into "", so here both forms delete the key itself.
    return deleteTree(hKey, pszSubKey ? pszSubKey : "", false);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (lpReserved || !lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_ENUMERATE_SUB_KEYS) || key.protection == kProtectAll)
            return ERROR_ACCESS_DENIED;
        // Each call runs the query afresh and counts dwIndex rows from the start, so the index is
        // a position and not a mark. After subkey 0 is deleted, the former subkey 1 is found at 0;
        // a loop that deletes while counting up skips keys.
        Stmt st(s.db, "SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
        st.bind(1, key.key).bind(2, static_cast<int64_t>(dwIndex));
        if (!st.step()) return ERROR_NO_MORE_ITEMS;
        // Delivered first, so a name buffer that is too small leaves the class and time outputs
        // untouched.
        rc = deliverName(st.text(0), lpName, lpcchName);
        if (rc != ERROR_SUCCESS) return rc;
        if (lpClass && lpcchClass && *lpcchClass > 0) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        setFiletime(lpftLastWriteTime, st.integer(1));
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    // cchName is a local copy, so the length that RegEnumKeyExA writes back is dropped.
    return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_QUERY_VALUE) || key.protection == kProtectAll) return ERROR_ACCESS_DENIED;
        // Ordered by id, which is the order of creation. As with subkeys, the index is a position
        // that shifts when an earlier value is deleted.
        Stmt st(s.db, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
        st.bind(1, key.key).bind(2, static_cast<int64_t>(dwIndex));
        if (!st.step()) return ERROR_NO_MORE_ITEMS;
        std::string data = st.blob(2);
        rc = deliverName(st.text(0), lpValueName, lpcchValueName);
        if (rc != ERROR_SUCCESS) {
            // The data size is reported even when the name does not fit, so the caller can enlarge
            // both buffers at once. In the opposite case the name has already been written when
            // deliverValue returns ERROR_MORE_DATA.
            if (lpcbData) *lpcbData = static_cast<DWORD>(data.size());
            return rc;
        }
        return deliverValue(static_cast<DWORD>(st.integer(1)), data, lpType, lpData, lpcbData);
    });
}

LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, false);
        Resolved key;
        LSTATUS rc = resolve(s, hKey, key);
        if (rc != ERROR_SUCCESS) return rc;
        if (!(key.access & KEY_QUERY_VALUE) || key.protection == kProtectAll) return ERROR_ACCESS_DENIED;
        // The cast makes length() count bytes instead of characters, so a two-byte UTF-8 letter
        // counts 2, matching deliverName. The terminator is not included, so a buffer needs one
        // byte more. max over no rows is NULL, which coalesce turns into 0.
        Stmt keys(s.db,
                  "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?");
        keys.bind(1, key.key);
        keys.step();
        Stmt vals(
            s.db,
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
            " FROM vals WHERE key=?");
        vals.bind(1, key.key);
        vals.step();
        // All three queries run in one transaction, so the counts, lengths and time belong to the
        // same state of the key.
        Stmt when(s.db, "SELECT written FROM keys WHERE id=?");
        when.bind(1, key.key);
        when.step();
        if (lpClass && lpcchClass && *lpcchClass > 0) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(keys.integer(0));
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(keys.integer(1));
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = static_cast<DWORD>(vals.integer(0));
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(vals.integer(1));
        if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(vals.integer(2));
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        setFiletime(lpftLastWriteTime, when.integer(0));
        return ERROR_SUCCESS;
    });
}

namespace kivo::win {

std::string registryPath() {
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // While the database is open this is the path in use, even if the environment has changed
    // since; otherwise it is the path the next call would open.
    return s.db ? s.path : computePath();
}

// lock_ takes the store's mutex before anything else, so other threads wait while registry calls
// on this thread go on and join the batch as savepoints. If opening or beginning fails, the depth
// stays as it was and status_ keeps the reason for commit.
RegistryBatch::RegistryBatch() : lock_(store().mutex) {
    Store& s = store();
    status_ = ensureOpen(s);
    if (status_ != ERROR_SUCCESS) return;
    // The outermost batch takes the write lock at once; a batch inside another becomes a savepoint
    // of it.
    int rc = sqlite3_exec(s.db, s.batchDepth > 0 ? "SAVEPOINT batch" : "BEGIN IMMEDIATE", nullptr, nullptr,
                          nullptr);
    if (rc != SQLITE_OK) {
        status_ = mapSqlite(rc);
        return;
    }
    // 1 for the outermost batch, 2 or more for inner ones. All inner savepoints share one name,
    // and SQLite takes the newest, so batches must end in the reverse order of their start.
    depth_ = ++s.batchDepth;
    open_ = true;
}

LSTATUS RegistryBatch::commit() {
    // A batch that never began returns the reason it failed; a second commit after a successful
    // one gives ERROR_INVALID_FUNCTION.
    if (!open_) return status_ != ERROR_SUCCESS ? status_ : ERROR_INVALID_FUNCTION;
    Store& s = store();
    // Cleared before the commit is tried, so the destructor does not end the batch a second time,
    // whatever the outcome.
    open_ = false;
    --s.batchDepth;
    // Releasing an inner batch only merges it into the outer one: its changes reach the disk with
    // the outermost COMMIT and are lost if the outer batch is rolled back.
    int rc = sqlite3_exec(s.db, depth_ > 1 ? "RELEASE batch" : "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail, so
        // it is ended here.
        sqlite3_exec(s.db, depth_ > 1 ? "ROLLBACK TO batch; RELEASE batch" : "ROLLBACK", nullptr, nullptr,
                     nullptr);
        status_ = mapSqlite(rc);
        return status_;
    }
    return ERROR_SUCCESS;
}

// A batch that was not committed is undone, including every registry call made on this connection
// while it was open.
RegistryBatch::~RegistryBatch() {
    if (!open_) return;
    Store& s = store();
    --s.batchDepth;
    // resetRegistry may have closed the database in the meantime.
    if (s.db)
        sqlite3_exec(s.db, depth_ > 1 ? "ROLLBACK TO batch; RELEASE batch" : "ROLLBACK", nullptr, nullptr,
                     nullptr);
}

namespace testing {

// A running total since the process started, which resetRegistry does not set back, so callers
// compare two readings.
uint64_t registryWriteTransactions() {
    return g_writeTransactions.load(std::memory_order_relaxed);
}

// Drops the connection and all handles; the next call works out the path again and opens it.
// nextHandle is kept on purpose of uniqueness: a handle from before the reset stays invalid
// instead of matching a new one.
void resetRegistry() {
    Store& s = store();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    closeDb(s);
    s.handles.clear();
    s.batchDepth = 0;
    s.reported.clear();
    s.path.clear();
}

// Creates the keys missing on the path and checks neither access nor existing protection, so it
// can also lift a protection set earlier. The setting is stored in the database and therefore
// holds for other processes as well.
LSTATUS setKeyProtection(HKEY root, LPCSTR subKey, KeyProtection protection) {
    return withStore([&](Store& s) -> LSTATUS {
        Txn txn(s, true);
        Resolved key;
        LSTATUS rc = resolve(s, root, key, true);
        if (rc != ERROR_SUCCESS) return rc;
        int64_t id = key.key;
        for (const auto& part : splitPath(subKey)) {
            int64_t child = findChild(s.db, id, part);
            id = child ? child : createChild(s.db, id, part);
        }
        int value = protection == KeyProtection::DenyAll     ? kProtectAll
                    : protection == KeyProtection::DenyWrite ? kProtectWrite
                                                             : kProtectNone;
        Stmt st(s.db, "UPDATE keys SET protection=? WHERE id=?");
        st.bind(1, value).bind(2, id);
        st.step();
        txn.commit();
        return ERROR_SUCCESS;
    });
}

}  // namespace testing
}  // namespace kivo::win
