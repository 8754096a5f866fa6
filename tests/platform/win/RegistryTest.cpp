// Tests of the registry: rules of names, order, sizes and rights, two processes, batches, damaged files.
#include "win/registry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kivotest/TestEnv.h"

// Checks the registry functions against a real database file: a test creates or opens keys through
// the fixture, writes and reads values, and compares status codes, sizes, order and bytes. The
// fixture remembers the handles it hands out and closes them before the registry state is reset.
// Where sharing matters, start and wait run a helper program as a second process on the same
// registry, or threads write side by side. The tests of damaged files put something else at the
// path in KIVO_REGISTRY, reset, and expect an error code and a message that names the path.
extern char** environ;

namespace {

using kivo::test::testProgram;

// A started helper: its process and the read end of the pipe on its standard output. The values of
// -1 stand for a start that failed. wait closes the pipe and collects the process, so it is to be
// called once for each Child.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts a helper program with an argument vector; its standard output is kept for wait().
Child start(const std::vector<std::string>& args) {
    // Returns while the helper is still running, so two of them can work at the same time. argv[0]
    // has to be the full path of the program, as posix_spawn does not search PATH.
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // wait reads until no process holds the write end, so the parent's copy has to be closed here
    // or that read would never end.
    close(fds[1]);
    c.out = fds[0];
    return c;
}

// Reads the output to its end before waitpid, since a helper stuck on a full pipe would never
// exit. Gives the exit code, or -1 when the helper was not started or was ended by a signal.
int wait(Child c, std::string* output = nullptr) {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(c.out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(c.out);
    int status = 0;
    if (c.pid < 0 || waitpid(c.pid, &status, 0) != c.pid) return -1;
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runWriter(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> full{testProgram("win_reg_writer")};
    full.insert(full.end(), args.begin(), args.end());
    return wait(start(full), output);
}

// Keeps a list of open handles, so that they are closed even when a failed ASSERT ends a test
// early. Handles that a test opens with the Reg functions directly are not in the list.
// resetRegistry makes the process look at KIVO_REGISTRY anew but leaves the file in place, which
// the tests of damaged files rely on.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override { kivo::win::testing::resetRegistry(); }
    void TearDown() override {
        for (HKEY h : open_) RegCloseKey(h);
        kivo::win::testing::resetRegistry();
    }

    // Opens the key if it exists and otherwise creates it with its missing parents. Uses EXPECT,
    // because ASSERT works only in a function that returns nothing; after a failure the result is
    // null.
    HKEY create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY h = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &h, disposition),
            ERROR_SUCCESS)
            << path;
        if (h) open_.push_back(h);
        return h;
    }
    // Passes the status back instead of checking it, so tests can use it for refusals too. Only
    // the handle of a successful open is kept for closing.
    LSTATUS open(HKEY root, const char* path, REGSAM sam, HKEY* h) {
        LSTATUS rc = RegOpenKeyExA(root, path, 0, sam, h);
        if (rc == ERROR_SUCCESS) open_.push_back(*h);
        return rc;
    }
    static void setString(HKEY h, const char* name, const std::string& text) {
        ASSERT_EQ(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
    }
    static void setDword(HKEY h, const char* name, DWORD v) {
        ASSERT_EQ(RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
                  ERROR_SUCCESS);
    }
    // Asks for the size first, then for the data. The result is made from c_str, so the stored
    // terminator does not count as text. A missing value and a refused read both come back as the
    // same marker text.
    static std::string getString(HKEY h, const char* name) {
        DWORD size = 0;
        DWORD type = 0;
        if (RegQueryValueExA(h, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
        std::string buf(size, '\0');
        if (RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
            ERROR_SUCCESS)
            return "<missing>";
        return std::string(buf.c_str());
    }
    static std::vector<std::string> subkeys(HKEY h) {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // Goes in as the room in name including the terminator and comes out as the length
            // without it. It has to be set again on each turn, or the next name would be limited
            // to the length of the last one.
            DWORD cch = sizeof name;
            LSTATUS rc = RegEnumKeyExA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) {
                EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
                break;
            }
            EXPECT_EQ(cch, std::strlen(name));
            names.push_back(name);
        }
        return names;
    }
    static std::vector<std::string> values(HKEY h) {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD cch = sizeof name;
            if (RegEnumValueA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(name);
        }
        return names;
    }

    std::vector<HKEY> open_;
};

TEST_F(Registry, NamesWithoutCaseKeepTheirCase) {
    DWORD disposition = 0;
    HKEY a =
        create(HKEY_LOCAL_MACHINE, "SOFTWARE\\KIVO Devices\\RDX418\\1.00.000", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    setString(a, "NextScheduleItem", "one");

    HKEY b =
        create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\rdx418\\1.00.000", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(getString(b, "NEXTSCHEDULEITEM"), "one");
    setString(b, "nextscheduleitem", "two");
    EXPECT_EQ(getString(a, "NextScheduleItem"), "two");
    // Overwriting under another spelling keeps the name as first created.
    EXPECT_EQ(values(a), std::vector<std::string>{"NextScheduleItem"});

    HKEY software = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "software", KEY_READ, &software), ERROR_SUCCESS);
    // The key shows the spelling of the call that first made it, not that of the second call.
    // Classes is there although the test has not made it.
    EXPECT_EQ(subkeys(software), (std::vector<std::string>{"Classes", "KIVO Devices"}));

    // HKEY_CLASSES_ROOT is a view of HKLM\Software\Classes.
    HKEY clsid = create(HKEY_CLASSES_ROOT, "CLSID\\{FE672F7D-0000-0000-0000-000000000001}\\InprocServer32");
    setString(clsid, "", "/opt/kivo/libclockref.so");
    HKEY viaHklm = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE,
                   "Software\\Classes\\clsid\\{fe672f7d-0000-0000-0000-000000000001}\\InprocServer32",
                   KEY_READ, &viaHklm),
              ERROR_SUCCESS);
    // An empty name and a null name both mean the default value, so what was set with one is read
    // with the other.
    EXPECT_EQ(getString(viaHklm, nullptr), "/opt/kivo/libclockref.so");

    // The old default-value calls.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "kivo.KivoRefClock.1\\CLSID", REG_SZ, "{FE672F7D}", 0),
              ERROR_SUCCESS);
    // The size counts bytes with the terminator: {FE672F7D} has 10 characters, so 11 comes back.
    // With a buffer of 4 the call fails, and size again says 11, the room needed.
    char text[32];
    LONG size = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "KIVO.KivoRefClock.1\\clsid", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "{FE672F7D}");
    EXPECT_EQ(size, 11);
    size = sizeof text;
    // This key came into being only as the parent of CLSID and has no default value set. The old
    // call answers with an empty string and success, not with an error.
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "kivo.KivoRefClock.1", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "");
    size = 4;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "kivo.KivoRefClock.1\\CLSID", text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 11);

    // HKCU is a root of its own.
    HKEY user = nullptr;
    EXPECT_EQ(open(HKEY_CURRENT_USER, "SOFTWARE\\KIVO Devices", KEY_READ, &user), ERROR_FILE_NOT_FOUND);
}

// Two different orders are at work: subkeys are sorted by their upper-case names, values come in
// the order of their creation. The underscore is 0x5F, behind Z at 0x5A but before a at 0x61, so
// sorting by lower case would put _under first.
TEST_F(Registry, SubkeysSortWithoutCaseValuesKeepCreationOrder) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Order");
    for (const char* name : {"beta", "Alpha", "_under", "Gamma", "alpha2", "ZULU", "delta"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyA(k, name, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    // Upper-case order, as Windows compares names: '_' sorts after the letters.
    EXPECT_EQ(subkeys(k),
              (std::vector<std::string>{"Alpha", "alpha2", "beta", "delta", "Gamma", "ZULU", "_under"}));

    setDword(k, "zeta", 1);
    setDword(k, "Alpha", 2);
    setDword(k, "mid", 3);
    setDword(k, "ZETA", 4);  // overwrite keeps its place
    EXPECT_EQ(values(k), (std::vector<std::string>{"zeta", "Alpha", "mid"}));
    ASSERT_EQ(RegDeleteValueA(k, "alpha"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "alpha"), ERROR_FILE_NOT_FOUND);
    setDword(k, "alpha", 5);  // a new value goes last
    EXPECT_EQ(values(k), (std::vector<std::string>{"zeta", "mid", "alpha"}));

    DWORD subCount = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subCount, &maxSub, nullptr, &valueCount,
                               &maxName, &maxData, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subCount, 7u);
    EXPECT_EQ(maxSub, 6u);  // "_under", "alpha2"
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 4u);
    // A FILETIME counts steps of 100 ns from 1601, so its high half grows by one about every 429
    // seconds and is above zero for any present-day time.
    EXPECT_NE(written.dwHighDateTime, 0u);

    char small[4];
    DWORD cch = sizeof small;
    EXPECT_EQ(RegEnumKeyExA(k, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    char name[16];
    EXPECT_EQ(RegEnumKeyA(k, 6, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "_under");
    EXPECT_EQ(RegEnumKeyA(k, 7, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, ValueSizesAndMoreData) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Sizes");
    const std::string text = "c:\\KivoRecord\\Rec.mpg";
    // The literal holds a zero after each word, and the language adds the final zero that a
    // multi-string needs, so sizeof gives 9 bytes.
    const char multi[] = "one\0two\0";
    const BYTE binary[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const uint64_t qword = 0x1122334455667788ull;
    const std::string expand = "%SystemRoot%\\system32";
    const std::string longText(3000, 'x');
    setString(k, "Text", text);
    setString(k, "Long", longText);
    ASSERT_EQ(RegSetValueExA(k, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "Bin", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qword), 8), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "Exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                             static_cast<DWORD>(expand.size() + 1)),
              ERROR_SUCCESS);
    setDword(k, "D", 1234567);
    ASSERT_EQ(RegSetValueExA(k, "Empty", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);

    // The sizes are those of the stored bytes: Text has 21 characters and a size of 22. The name d
    // in lower case reads the value stored as D.
    struct Case {
        const char* name;
        DWORD type;
        DWORD size;
    } cases[] = {{"Text", REG_SZ, static_cast<DWORD>(text.size() + 1)},  // counts the terminator
                 {"Long", REG_SZ, 3001},
                 {"Multi", REG_MULTI_SZ, sizeof multi},
                 {"Bin", REG_BINARY, 20},
                 {"Q", REG_QWORD, 8},
                 {"Exp", REG_EXPAND_SZ, static_cast<DWORD>(expand.size() + 1)},
                 {"d", REG_DWORD, 4},
                 {"Empty", REG_NONE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Type starts at 99, which none of the cases expects. REG_NONE is 0, so a type that began
        // at 0 and was never written would pass for Empty.
        DWORD type = 99, size = 0;
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // size query
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (c.size > 0) {
            // One byte less than needed must leave the buffer alone and still report the full
            // size; the exact size must then succeed. None of the values begins with 0xEE, so a
            // single written byte would show. Empty is skipped, as there is no smaller size to
            // try.
            std::vector<BYTE> buf(c.size, 0xEE);
            size = c.size - 1;
            EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf.data(), &size), ERROR_MORE_DATA);
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(buf[0], 0xEE);  // nothing half-written
            size = c.size;
            EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf.data(), &size), ERROR_SUCCESS);
            EXPECT_EQ(size, c.size);
        }
    }
    EXPECT_EQ(getString(k, "Exp"), expand);  // read unexpanded
    EXPECT_EQ(getString(k, "Long"), longText);
    BYTE readBack[64] = {};
    DWORD size = sizeof readBack;  // a shorter binary fills the start of a larger buffer
    ASSERT_EQ(RegQueryValueExA(k, "Bin", nullptr, nullptr, readBack, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(std::memcmp(readBack, binary, 20), 0);

    DWORD missing = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Nope", nullptr, nullptr, nullptr, &missing), ERROR_FILE_NOT_FOUND);
    BYTE b;
    EXPECT_EQ(RegQueryValueExA(k, "D", nullptr, nullptr, &b, nullptr), ERROR_INVALID_PARAMETER);

    // Wide reads count 4 bytes per wchar_t; wide writes are stored as UTF-8.
    DWORD type = 0;
    size = 0;
    ASSERT_EQ(RegQueryValueExW(k, L"TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The 22 characters with the terminator make 88 bytes where wchar_t has 4 bytes, while the
    // narrow call reports 22 for the same value.
    EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
    std::wstring wide(size / sizeof(wchar_t), L'?');
    ASSERT_EQ(RegQueryValueExW(k, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(wide.data()), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(wide.c_str(), L"c:\\KivoRecord\\Rec.mpg");
    const wchar_t name[] = L"Ger\u00E4t";
    ASSERT_EQ(RegSetValueExW(k, L"Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name),
              ERROR_SUCCESS);
    EXPECT_EQ(getString(k, "device"), "Ger\xC3\xA4t");

    // Enumeration reports data like a query.
    char vname[32];
    DWORD cch = sizeof vname;
    BYTE data[4];
    // Index 0 is Text, the first value created. Its name fits, but its 22 bytes of data do not fit
    // into 4, so the size needed comes back.
    size = sizeof data;
    EXPECT_EQ(RegEnumValueA(k, 0, vname, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, text.size() + 1);
}

TEST_F(Registry, ReadOnlyOpensNeverCreateAndRefuseWrites) {
    HKEY h = nullptr;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\MediaPlayer\\PlayerUpgrade", 0, KEY_READ, &h),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    HKEY software = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &software), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(software), std::vector<std::string>{"Classes"});

    HKEY writable = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Tuner");
    setDword(writable, "CurrentHardwareID", 600);
    HKEY ro = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Tuner", KEY_READ, &ro), ERROR_SUCCESS);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(ro, "CurrentHardwareID", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(ro, "CurrentHardwareID"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(ro, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(ro, nullptr), ERROR_ACCESS_DENIED);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(ro, "CurrentHardwareID", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 600u);

    // A write-only handle cannot read, as on Windows.
    HKEY wo = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Tuner", KEY_WRITE, &wo), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(wo, "CurrentHardwareID", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);

    // Handles: closing twice, or using a closed one, is an invalid handle.
    HKEY once = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &once), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(once), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(once), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(once, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(writable), ERROR_SUCCESS);
}

TEST_F(Registry, SimulatedRightsRefuseCreationAndOpens) {
    using kivo::win::testing::KeyProtection;
    using kivo::win::testing::setKeyProtection;
    // The test has not made this key, yet the read-only open further down finds it, so setting the
    // protection also creates it. DenyWrite refuses new subkeys and opens that ask for full
    // access, while reading stays possible.
    ASSERT_EQ(setKeyProtection(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug\\KeyBeam.exe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", KEY_READ, &h), ERROR_SUCCESS);
    HKEY most = nullptr;  // asks for the most it may have: a key it can read but not write
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", MAXIMUM_ALLOWED, &most), ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(most, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\KbmDebug"), ERROR_ACCESS_DENIED);

    ASSERT_EQ(setKeyProtection(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", KeyProtection::DenyAll),
              ERROR_SUCCESS);
    HKEY denied = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", 0, KEY_READ, &denied),
              ERROR_ACCESS_DENIED);
    DWORD size = 0;
    // h was opened while reading was still allowed. It is refused now, so the protection counts
    // when a handle is used and not only when a key is opened.
    EXPECT_EQ(RegQueryValueExA(h, "LogName", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);

    ASSERT_EQ(setKeyProtection(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug", KeyProtection::None), ERROR_SUCCESS);
    EXPECT_NE(create(HKEY_LOCAL_MACHINE, "SOFTWARE\\KbmDebug\\KeyBeam.exe"), nullptr);
}

TEST_F(Registry, DeletesPlainAndRecursive) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{A}\\Video");
    setString(k, "VideoGuid", "{B}");
    HKEY ps = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream");
    setString(ps, "SelectedSplitterGuid", "{A}");
    create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\TransportStream");

    // RegDeleteKeyA refuses a key that has subkeys. Of the recursive calls below, RegDeleteTreeA
    // with a null subkey removes only what is inside the key, while SHDeleteKeyA takes the key
    // itself as well.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{A}"),
              ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                            "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{A}\\video"),
              ERROR_SUCCESS);
    DWORD size = 0;
    // k still refers to the key that was just deleted. It reports ERROR_KEY_DELETED, which tells
    // this case apart from a missing value and from a handle that was closed.
    EXPECT_EQ(RegQueryValueExA(k, "VideoGuid", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Missing"), ERROR_FILE_NOT_FOUND);

    create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{A}\\Audio\\Deep");
    // A null subkey empties the key but keeps it.
    EXPECT_EQ(RegDeleteTreeA(ps, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(subkeys(ps).empty());
    EXPECT_TRUE(values(ps).empty());
    EXPECT_EQ(RegFlushKey(ps), ERROR_SUCCESS);

    create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{C}\\Video");
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\kivo devices\\sotwaredecoder"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder\\TransportStream", 0,
                            KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(ps, "SelectedSplitterGuid", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\SotwareDecoder"),
              ERROR_FILE_NOT_FOUND);

    // The roots stay.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, AnotherProcessSeesEachWriteAtOnce) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\RDX418\\1.00.000");
    setString(k, "NextScheduleItem", "from the test");
    std::string out;
    ASSERT_EQ(runWriter({"get", "SOFTWARE\\KIVO DEVICES\\RDX418\\1.00.000", "nextscheduleitem"}, &out), 0)
        << out;
    EXPECT_EQ(out, "from the test");

    // The handle stays open across the other process's write: nothing is cached.
    ASSERT_EQ(
        runWriter({"set", "Software\\Kivo Devices\\RDX418\\1.00.000", "NextScheduleItem", "from the tray"}),
        0);
    EXPECT_EQ(getString(k, "NextScheduleItem"), "from the tray");

    ASSERT_EQ(runWriter({"delete", "Software\\Kivo Devices\\RDX418"}), 0);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "NextScheduleItem", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // A key made again under the same name is a new key; the old handle stays deleted.
    ASSERT_EQ(runWriter({"set", "Software\\Kivo Devices\\RDX418\\1.00.000", "NextScheduleItem", "again"}), 0);
    // The path exists again by now, so a handle that looked its key up by path would succeed here.
    // It has to stay tied to the key it was opened on.
    EXPECT_EQ(RegQueryValueExA(k, "NextScheduleItem", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    // Both helpers start on a key that does not exist yet, under different spellings, so they may
    // race to create it and must end up with one key. Each then writes 500 values of its own, a0
    // to a499 and b0 to b499, and none may be lost.
    constexpr int kEach = 500;
    Child a =
        start({testProgram("win_reg_writer"), "many", "Software\\Concurrent", "a", std::to_string(kEach)});
    Child b =
        start({testProgram("win_reg_writer"), "many", "SOFTWARE\\CONCURRENT", "b", std::to_string(kEach)});
    std::string outA, outB;
    ASSERT_EQ(wait(a, &outA), 0) << outA;
    ASSERT_EQ(wait(b, &outB), 0) << outB;
    HKEY k = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, "Software\\Concurrent", KEY_READ, &k), ERROR_SUCCESS);
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 2u * kEach);
    for (int i = 0; i < kEach; ++i) {
        for (const char* prefix : {"a", "b"}) {
            std::string name = prefix + std::to_string(i);
            DWORD v = 0, size = 4;
            ASSERT_EQ(RegQueryValueExA(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
}

TEST_F(Registry, BatchCommitsOnceOrRollsBack) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Tuner\\1.00.000");
    setDword(k, "Kept", 1);
    {
        // This batch ends without a commit, and leaving the block undoes all of it: Kept goes back
        // to 1, and Dropped and Antenna_1 vanish.
        kivo::win::RegistryBatch batch;
        ASSERT_EQ(batch.status(), ERROR_SUCCESS);
        setDword(k, "Kept", 2);
        setDword(k, "Dropped", 3);
        HKEY sub = create(k, "Antenna_1");
        setDword(sub, "Ch1", 55250000);
        // Another process sees none of it before the commit, and does not wait for it.
        std::string out;
        EXPECT_EQ(runWriter({"get", "Software\\Kivo Devices\\Tuner\\1.00.000\\Antenna_1", "Ch1"}, &out), 1);
        // Error 2 is ERROR_FILE_NOT_FOUND: the helper does not find the new key, although this
        // process has already written it.
        EXPECT_EQ(out, "error 2");
    }
    DWORD v = 0, size = 4;
    ASSERT_EQ(RegQueryValueExA(k, "Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(RegQueryValueExA(k, "Dropped", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(subkeys(k).empty());

    {
        kivo::win::RegistryBatch batch;
        for (DWORD i = 0; i < 50; ++i) setDword(k, ("Ch" + std::to_string(i)).c_str(), i);
        {
            kivo::win::RegistryBatch inner;  // nested: undone alone
            setDword(k, "Inner", 9);
        }
        // The inner batch has been undone by now, while the 50 values of the outer one are still
        // pending and are saved here. A batch can be committed once; the second try gives
        // ERROR_INVALID_FUNCTION.
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS);
        EXPECT_EQ(batch.commit(), ERROR_INVALID_FUNCTION);
    }
    EXPECT_EQ(values(k).size(), 51u);
    EXPECT_EQ(RegQueryValueExA(k, "Inner", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    std::string out;
    ASSERT_EQ(runWriter({"get", "Software\\Kivo Devices\\Tuner\\1.00.000", "Kept"}, &out), 0);
}

TEST_F(Registry, ABatchIsItsThreadsOnly) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Threads");
    // Declared outside the block because the join has to come after the batch ends: the thread
    // waits for the batch, so joining it inside would wait forever.
    std::thread other;
    {
        kivo::win::RegistryBatch batch;
        setDword(k, "FromBatch", 1);
        // Another thread's write waits for the batch and is not undone with it.
        other = std::thread([k] { setDword(k, "FromOtherThread", 2); });
        // Gives the other thread time to reach its write while the batch is open. If it gets there
        // later, the expected result is the same, so a slow machine does not make the test fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    other.join();
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "FromBatch", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryValueExA(k, "FromOtherThread", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);

    // Many threads at once, each its own values.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([k, t] {
            for (DWORD i = 0; i < 25; ++i)
                setDword(k, ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(values(k).size(), 1u + 8 * 25);
}

TEST_F(Registry, DatabaseFileIsPrivateAndInWalMode) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Mode");
    setDword(k, "x", 1);
    std::string path = kivo::win::registryPath();
    EXPECT_EQ(path, std::getenv("KIVO_REGISTRY"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An outside reader (the sqlite3 shell) sees the committed value and the journal mode.
    std::string out;
    ASSERT_EQ(kivo::test::runCommand(
                  "sqlite3 '" + path + "' 'PRAGMA journal_mode; SELECT count(*) FROM vals'", &out),
              0);
    EXPECT_EQ(out, "wal\n1\n");
}

TEST_F(Registry, DefaultPathFollowsXdgConfigHome) {
    // Copied into a string, because the pointer from getenv may no longer be valid once the
    // environment is changed.
    std::string saved = std::getenv("KIVO_REGISTRY");
    std::string config = kivo::test::freshDir("xdg") + "/deeper";
    unsetenv("KIVO_REGISTRY");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    kivo::win::testing::resetRegistry();
    EXPECT_EQ(kivo::win::registryPath(), config + "/kivo/registry.db");
    HKEY k = create(HKEY_CURRENT_USER, "Software\\CyberLink\\common\\CLSplitter");
    setDword(k, "rigtest", 255);
    struct stat st {};
    EXPECT_EQ(stat((config + "/kivo/registry.db").c_str(), &st), 0);
    // Closed and taken off the list here, so that TearDown does not close a handle of the registry
    // that is left behind.
    RegCloseKey(k);
    open_.clear();
    setenv("KIVO_REGISTRY", saved.c_str(), 1);
    kivo::win::testing::resetRegistry();
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\CyberLink", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RegeditTextRoundTrip) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices\\Tuner\\1.00.000");
    setString(k, "AutoRecordFileName", "c:\\KivoRecord\\\"Rec\".mpg");
    setDword(k, "CurrentHardwareID", 0x600);
    const char multi[] = "a\0b\0";
    ASSERT_EQ(RegSetValueExA(k, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    // Bit 40 is the lowest bit of the sixth byte, so the export, which puts the lowest byte first,
    // has 01 in sixth place.
    const uint64_t q = 1ull << 40;
    ASSERT_EQ(RegSetValueExA(k, "Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_SUCCESS);
    // A string stored without its terminator cannot be written as quoted text, since reading that
    // back would add the zero. It is exported as the raw bytes 61,62 with type 1 instead.
    ASSERT_EQ(RegSetValueExA(k, "NoZero", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2), ERROR_SUCCESS);
    setString(k, "", "default");
    create(k, "Antenna_USA");
    std::string text;
    ASSERT_EQ(kivo::win::exportRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kivo Devices", text), ERROR_SUCCESS);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kivo Devices\\Tuner\\1.00.000]\r\n"
                        "\"AutoRecordFileName\"=\"c:\\\\KivoRecord\\\\\\\"Rec\\\".mpg\"\r\n"
                        "\"CurrentHardwareID\"=dword:00000600\r\n"
                        "\"Multi\"=hex(7):61,00,62,00,00\r\n"
                        "\"Q\"=hex(b):00,00,00,00,00,01,00,00\r\n"
                        "\"NoZero\"=hex(1):61,62\r\n"
                        "@=\"default\"\r\n"),
              std::string::npos)
        << text;

    // Into an empty registry, and out again: the same text.
    for (HKEY h : open_) RegCloseKey(h);
    open_.clear();
    // The second file starts empty, so what the second export shows has come through the import.
    // Comparing the texts covers names, types, data and order at once.
    setenv("KIVO_REGISTRY", (kivo::test::freshDir("second") + "/registry.db").c_str(), 1);
    kivo::win::testing::resetRegistry();
    ASSERT_EQ(kivo::win::importRegistry(text), ERROR_SUCCESS);
    std::string again;
    ASSERT_EQ(kivo::win::exportRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kivo Devices", again), ERROR_SUCCESS);
    EXPECT_EQ(again, text);
    EXPECT_EQ(kivo::win::importRegistry("[HKEY_LOCAL_MACHINE\\x]\r\n"), ERROR_INVALID_DATA);  // no header
}

// The same fixture under a suite name of its own. The base SetUp has already run when a test body
// changes the file or its path, which is why these tests reset once more afterwards.
class DamagedRegistry : public Registry {};

TEST_F(DamagedRegistry, GarbageFileIsReportedAndLeftAlone) {
    std::string path = std::getenv("KIVO_REGISTRY");
    std::string garbage;
    // A fixed pattern instead of random bytes, so each run sees the same file. The first byte is
    // 13 and the next 252, which is not how an SQLite file begins.
    for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xFF);
    kivo::test::writeFile(path, garbage);
    kivo::win::testing::resetRegistry();

    ::testing::internal::CaptureStderr();
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kivo Devices", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &h), ERROR_REGISTRY_CORRUPT);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr, &size),
              ERROR_REGISTRY_CORRUPT);
    kivo::win::RegistryBatch batch;
    EXPECT_EQ(batch.status(), ERROR_REGISTRY_CORRUPT);
    std::string err = ::testing::internal::GetCapturedStderr();
    // One line, naming the file.
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // Four calls have failed by now, but the report must come once and not for each of them.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    EXPECT_EQ(kivo::test::readFile(path), garbage);
    struct stat st {};
    EXPECT_NE(stat((path + "-wal").c_str(), &st), 0);
}

TEST_F(DamagedRegistry, AnotherProgramsDatabaseIsRefused) {
    std::string path = std::getenv("KIVO_REGISTRY");
    // A sound SQLite database with a foreign table: being readable is not enough, the content has
    // to be a registry. The refusal must come before anything is written, so the bytes are
    // compared afterwards.
    ASSERT_EQ(kivo::test::runCommand("sqlite3 '" + path + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(42)'"),
              0);
    std::string before = kivo::test::readFile(path);
    kivo::win::testing::resetRegistry();
    ::testing::internal::CaptureStderr();
    HKEY h = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_REGISTRY_CORRUPT);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path), std::string::npos);
    EXPECT_EQ(kivo::test::readFile(path), before);
}

TEST_F(DamagedRegistry, UnopenablePathIsBadDb) {
    std::string dir = kivo::test::freshDir("regdir");
    setenv("KIVO_REGISTRY", dir.c_str(), 1);  // a folder, not a file
    kivo::win::testing::resetRegistry();
    ::testing::internal::CaptureStderr();
    HKEY h = nullptr;
    // ERROR_BADDB stands for a path that cannot be opened as a database at all, unlike
    // ERROR_REGISTRY_CORRUPT for a file whose content is wrong. The message has to name the path
    // here too.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &h), ERROR_BADDB);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir), std::string::npos);
}

}  // namespace
