// OS facts: configured Windows versions, GEO present and absent, locales, power and shut-down requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/error.h"
#include "win/osinfo.h"
#include "win/sync.h"

namespace {

using namespace kivo::win::testing;

// The OS facts under test are process-wide, so the fixture brings them back to their defaults
// around each test. A test picks other facts either by setting a KIVO_ variable and then calling
// resetOsInfo, or through a setter such as setWindowsVersion or setGeoAvailable, which takes
// effect at once.
class OsInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variables go first and the reset second, because the answers given after a reset
        // follow the environment. In the other order a value left by the shell or by an earlier
        // test could still be picked up.
        for (const char* v : {"KIVO_WINVER", "KIVO_GEOID", "KIVO_LCID", "KIVO_NO_GEO"}) unsetenv(v);
        resetOsInfo();
    }
    // Googletest runs this even when an ASSERT ends the test body early, so a half-finished test
    // leaves no variables behind for the next one.
    void TearDown() override { SetUp(); }
};

// The version calls tell the two forms apart by the size field alone, so the layouts must match
// Windows to the byte. Five DWORDs and 128 characters make 148; the extended form adds three WORDs
// and two BYTEs, which makes 156.
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

TEST_F(OsInfoTest, DefaultIsWindowsXpServicePack2InBothForms) {
    OSVERSIONINFOEXA ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 2600u);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 2");
    EXPECT_EQ(ex.wServicePackMajor, 2);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    OSVERSIONINFOA basic;
    // The non-zero fill makes a field that the call forgets to write visible. The string
    // comparison below can only pass if the terminator is written too.
    std::memset(&basic, 0x55, sizeof basic);
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionEx(&basic));
    EXPECT_EQ(basic.dwMajorVersion, 5u);
    EXPECT_STREQ(basic.szCSDVersion, "Service Pack 2");
    // The low word holds the major version in its low byte and the minor version above it, so 5.1
    // reads as 0x0105. On NT the high word is the build number.
    EXPECT_EQ(GetVersion() & 0xFFFF, 0x0105u);
    EXPECT_EQ(GetVersion() >> 16, 2600u);
}

TEST_F(OsInfoTest, ConfiguredVersionsAnswerAsThoseSystems) {
    struct Case {
        const char* spec;
        DWORD platform, major, minor, build;
        const char* csd;
        bool extended;  // whether the 156-byte form is understood
    };
    // A spec is either a short name or platform.major.minor.build with an optional ":service
    // pack". On platform 1 the build field repeats the version in its high word: Windows 98 gives
    // 0x040A0000 for 4.10, plus 1998. The two NT 4 rows differ only in service pack, because the
    // extended form is understood from Service Pack 6 on.
    const Case cases[] = {
        {"95", 1, 4, 0, 0x04000000u | 950, "", false},
        {"98", 1, 4, 10, 0x040A0000u | 1998, "", false},
        {"98SE", 1, 4, 10, 0x040A0000u | 2222, " A ", false},
        {"me", 1, 4, 90, 0x045A0000u | 3000, "", false},
        {"nt4", 2, 4, 0, 1381, "Service Pack 6", true},
        {"2.4.0.1381:Service Pack 5", 2, 4, 0, 1381, "Service Pack 5", false},
        {"2000", 2, 5, 0, 2195, "Service Pack 4", true},
        {"xp", 2, 5, 1, 2600, "", true},
        {"xpsp3", 2, 5, 1, 2600, "Service Pack 3", true},
        {"vista", 2, 6, 0, 6002, "Service Pack 2", true},
        {"7", 2, 6, 1, 7601, "Service Pack 1", true},
        {"2.6.2.9200", 2, 6, 2, 9200, "", true},
    };
    for (const Case& c : cases) {
        setenv("KIVO_WINVER", c.spec, 1);
        // Without the reset, the row would be checked against the version chosen by the row before
        // it.
        resetOsInfo();
        OSVERSIONINFOA basic = {};
        basic.dwOSVersionInfoSize = sizeof basic;
        ASSERT_TRUE(GetVersionExA(&basic)) << c.spec;
        EXPECT_EQ(basic.dwPlatformId, c.platform) << c.spec;
        EXPECT_EQ(basic.dwMajorVersion, c.major) << c.spec;
        EXPECT_EQ(basic.dwMinorVersion, c.minor) << c.spec;
        EXPECT_EQ(basic.dwBuildNumber, c.build) << c.spec;
        EXPECT_STREQ(basic.szCSDVersion, c.csd) << c.spec;
        OSVERSIONINFOEXA ex = {};
        ex.dwOSVersionInfoSize = sizeof ex;
        EXPECT_EQ(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE, c.extended) << c.spec;
        if (!c.extended) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        }
        OSVERSIONINFOW wide = {};
        wide.dwOSVersionInfoSize = sizeof wide;
        ASSERT_TRUE(GetVersionExW(&wide));
        // Comparing lengths is enough here: the service pack strings are plain ASCII, so each
        // character becomes one wide character.
        EXPECT_EQ(std::wstring(wide.szCSDVersion).size(), std::strlen(c.csd));
    }
}

TEST_F(OsInfoTest, WrongStructureSizeFailsAndBadSpecsAreRefused) {
    OSVERSIONINFOEXA ex = {};
    // The sizes next to 148 and 156 show that the match is exact, not "at least". 276 is the size
    // of the wide basic structure (20 + 128 * 2), which the ANSI call must refuse.
    for (DWORD size : {0u, 147u, 149u, 155u, 157u, 276u}) {
        ex.dwOSVersionInfoSize = size;
        // Each pass clears the error, so that the code left by the previous size can't satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
    // Among the refused specs are an unknown name, a platform other than 1 or 2, a missing build,
    // a build that isn't a number and a fifth number.
    for (const char* bad : {"xp2", "3.5.1.2600", "2.5.1", "2.5.1.x", "2.5.1.2600.1", ""})
        EXPECT_FALSE(setWindowsVersion(bad)) << bad;
    EXPECT_TRUE(setWindowsVersion("2000"));
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    // A bad variable has no return value to report it, unlike setWindowsVersion. The minor version
    // going from 0 back to 1 also shows that the reset drops the "2000" chosen through the setter.
    setenv("KIVO_WINVER", "windows xp please", 1);
    resetOsInfo();
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMinorVersion, 1u);  // not understood: the default
}

using GeoInfoA = int(WINAPI*)(GEOID, GEOTYPE, LPSTR, int, LANGID);
using UserGeoId = GEOID(WINAPI*)(GEOCLASS);

// Looks up an export and gives it its real type; a missing export stays null. Nothing checks F
// against the function, so its parameters and calling convention must be right. The step through
// void (*)() is there because GCC accepts that type as a generic function pointer when it warns
// about function casts.
template <class F>
F entry(const char* module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(kivo::win::systemProcAddress(module, name)));
}

TEST_F(OsInfoTest, GeoThroughKernel32WhenPresent) {
    // The two lookups spell the module differently on purpose: letter case and the .dll ending
    // must not matter.
    auto getGeoInfo = entry<GeoInfoA>("KERNEL32.DLL", "GetGeoInfoA");
    auto getUserGeo = entry<UserGeoId>("kernel32", "GetUserGeoID");
    ASSERT_NE(getGeoInfo, nullptr);
    ASSERT_NE(getUserGeo, nullptr);
    EXPECT_TRUE(kivo::win::isSystemModule("C:\\WINDOWS\\system32\\kernel32.dll"));
    EXPECT_FALSE(kivo::win::isSystemModule("wdmgrab.dll"));
    EXPECT_EQ(kivo::win::systemProcAddress("kernel32.dll", "NoSuchFunction"), nullptr);
    EXPECT_EQ(getUserGeo(GEOCLASS_NATION), 244);
    EXPECT_EQ(getUserGeo(GEOCLASS_REGION), GEOID_NOT_AVAILABLE);
    char name[64];
    // A null buffer of size 0 asks for the room needed, terminator included: 13 characters for
    // "United States" plus one.
    int needed = getGeoInfo(244, GEO_FRIENDLYNAME, nullptr, 0, 0);
    EXPECT_EQ(needed, 14);
    EXPECT_EQ(getGeoInfo(244, GEO_FRIENDLYNAME, name, sizeof name, 0), 14);
    EXPECT_STREQ(name, "United States");
    // One character short: the call fails with 0 instead of cutting the name off.
    EXPECT_EQ(getGeoInfo(244, GEO_FRIENDLYNAME, name, 13, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(getGeoInfo(99999, GEO_FRIENDLYNAME, name, sizeof name, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_GT(GetGeoInfoA(122, GEO_RFC1766, name, sizeof name, 0), 0);
    EXPECT_STREQ(name, "ja-JP");
    setenv("KIVO_GEOID", "94", 1);
    resetOsInfo();
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 94);
    wchar_t wide[64];
    // The wide form counts characters, not bytes, so the size passed is 64 and not sizeof wide.
    // "Germany" gives 7 + 1 = 8.
    EXPECT_EQ(GetGeoInfoW(94, GEO_FRIENDLYNAME, wide, 64, 0), 8);
    EXPECT_EQ(std::wstring(wide), L"Germany");
}

TEST_F(OsInfoTest, WithoutGeoKernel32LacksTheFunctions) {
    setenv("KIVO_NO_GEO", "1", 1);
    resetOsInfo();
    EXPECT_FALSE(kivo::win::geoAvailable());
    EXPECT_EQ(kivo::win::systemProcAddress("kernel32.dll", "GetGeoInfoA"), nullptr);
    EXPECT_EQ(kivo::win::systemProcAddress("kernel32.dll", "GetUserGeoID"), nullptr);
    // Just the GEO exports go away; other kernel32 lookups still succeed, so a caller can tell a
    // missing function from a missing module.
    EXPECT_NE(kivo::win::systemProcAddress("kernel32.dll", "GetUserDefaultLCID"), nullptr);
    // Code that links to the functions directly can still call them, and gets the ordinary failure
    // values.
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), GEOID_NOT_AVAILABLE);
    char buf[32];
    EXPECT_EQ(GetGeoInfoA(244, GEO_ISO2, buf, sizeof buf, 0), 0);
    setGeoAvailable(true);
    EXPECT_NE(kivo::win::systemProcAddress("kernel32.dll", "GetGeoInfoA"), nullptr);
    setGeoAvailable(false);
    EXPECT_EQ(kivo::win::systemProcAddress("kernel32.dll", "GetGeoInfoA"), nullptr);
}

TEST_F(OsInfoTest, SystemDllEntryPointsFollowTheVersion) {
    // GetTickCount64 came with Vista: callers probing for it take their fallback on XP.
    EXPECT_EQ(kivo::win::systemProcAddress("kernel32.dll", "GetTickCount64"), nullptr);
    // The export list follows the version at once, with no reset in between.
    ASSERT_TRUE(setWindowsVersion("vista"));
    auto tick64 = entry<ULONGLONG(WINAPI*)()>("kernel32.dll", "GetTickCount64");
    ASSERT_NE(tick64, nullptr);
    // The lookup must hand out the very function that direct callers link to, so both ways share
    // one implementation.
    EXPECT_TRUE(tick64 == &GetTickCount64);
    EXPECT_NE(kivo::win::systemProcAddress("powrprof.dll", "SetSuspendState"), nullptr);
    EXPECT_NE(kivo::win::systemProcAddress("User32.dll", "MessageBoxA"), nullptr);
    // An export is found only under its own module, even though the function exists in kernel32.
    EXPECT_EQ(kivo::win::systemProcAddress("user32.dll", "GetGeoInfoA"), nullptr);
}

TEST_F(OsInfoTest, GeoCodesAgreeWithIsoCodes) {
    std::ostringstream ours;
    int count = 0;
    for (GEOID id = 1; id < 400; ++id) {
        char iso2[8], iso3[8], number[8];
        // The ids are sparse, so an unknown one is skipped. Once an id has a two-letter code, the
        // other two codes are mandatory.
        if (!GetGeoInfoA(id, GEO_ISO2, iso2, sizeof iso2, 0)) continue;
        ASSERT_GT(GetGeoInfoA(id, GEO_ISO3, iso3, sizeof iso3, 0), 0);
        ASSERT_GT(GetGeoInfoA(id, GEO_ISO_UN_NUMBER, number, sizeof number, 0), 0);
        ours << iso2 << " " << iso3 << " " << number << "\n";
        ++count;
    }
    // Without a minimum, a table that answered nothing would produce an empty file and the script
    // would find no mismatch.
    EXPECT_GE(count, 30);
    const std::string dir = kivo::test::freshDir("iso");
    kivo::test::writeFile(dir + "/ours.txt", ours.str());
    // The script looks up each row by its two-letter code and exits with 1 on a mismatch. Numeric
    // codes are compared as integers, so "036" and "36" agree. It needs python3 and the iso-codes
    // JSON file on the machine.
    kivo::test::writeFile(dir + "/check.py",
                          "import json, sys\n"
                          "rows = {c['alpha_2']: c for c in "
                          "json.load(open('/usr/share/iso-codes/json/iso_3166-1.json'))['3166-1']}\n"
                          "bad = 0\n"
                          "for line in open(sys.argv[1]):\n"
                          "    a2, a3, num = line.split()\n"
                          "    c = rows.get(a2)\n"
                          "    if not c or c['alpha_3'] != a3 or int(c['numeric']) != int(num):\n"
                          "        print('mismatch', a2, a3, num); bad += 1\n"
                          "sys.exit(1 if bad else 0)\n");
    std::string out;
    EXPECT_EQ(kivo::test::runCommand("python3 " + dir + "/check.py " + dir + "/ours.txt", &out), 0) << out;
}

TEST_F(OsInfoTest, LocaleFollowsKivoLcid) {
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    char buf[128];
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLANGUAGE, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "English (United States)");
    setenv("KIVO_LCID", "1041", 1);
    resetOsInfo();
    EXPECT_EQ(GetUserDefaultLCID(), 1041u);
    EXPECT_EQ(GetSystemDefaultLangID(), 1041);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 122);  // the locale's country unless KIVO_GEOID says otherwise
    ASSERT_GT(GetLocaleInfoA(GetUserDefaultLCID(), LOCALE_SLANGUAGE, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Japanese (Japan)");
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "932");
    DWORD number = 0;
    // With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD instead of text. The result
    // counts ANSI characters, so it is 4.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPSTR>(&number), sizeof number),
              4);
    EXPECT_EQ(number, 932u);
    // A language name has no numeric form, so asking for it as a number fails.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLANGUAGE | LOCALE_RETURN_NUMBER, buf, sizeof buf),
              0);
    ASSERT_GT(GetLocaleInfoA(1031, LOCALE_SDECIMAL, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, ",");
    ASSERT_GT(GetLocaleInfoA(4105, LOCALE_ICOUNTRY, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "2");  // Canada's country code, as Windows gives it
    ASSERT_GT(GetLocaleInfoA(1036, LOCALE_SNATIVELANGNAME, buf, sizeof buf), 0);
    // The expected text is UTF-8, with two bytes for the cedilla letter. The literal is split
    // because a hex escape takes every hex digit that follows: "\xA7" and "ais" written together
    // would read the "a" as part of the number.
    EXPECT_STREQ(buf,
                 "fran\xC3\xA7"
                 "ais");
    wchar_t wide[64];
    // Eight characters and the terminator; in the wide form the cedilla letter counts once.
    EXPECT_EQ(GetLocaleInfoW(1036, LOCALE_SNATIVELANGNAME, wide, 64), 9);
    EXPECT_EQ(std::wstring(wide), L"fran\u00e7ais");
    // The language id comes back as four hex digits: 1033 is 0x0409.
    ASSERT_GT(GetLocaleInfoA(1033, LOCALE_ILANGUAGE, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0409");
    // Even a one-character separator needs room for its terminator, so a buffer of 1 is too small.
    EXPECT_EQ(GetLocaleInfoA(1033, LOCALE_SDECIMAL, buf, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoA(0x9999, LOCALE_SDECIMAL, buf, sizeof buf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    setenv("KIVO_LCID", "0x0C01", 1);  // outside the table: answered, but without locale data
    resetOsInfo();
    EXPECT_EQ(GetUserDefaultLCID(), 0x0C01u);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf), 0);
    // A locale outside the table has no country to offer, so the GEO id falls back to the default
    // 244.
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 244);
    setenv("KIVO_LCID", "english", 1);  // not a number: the default
    resetOsInfo();
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
}

TEST_F(OsInfoTest, LocaleTableAgreesWithPythonsWindowsLocale) {
    std::ostringstream ours;
    int count = 0;
    for (LCID lcid = 1; lcid < 0x5000; ++lcid) {
        char lang[16], country[16];
        // These ids are placeholders, not table entries. The user and system defaults stand for
        // whichever locale is configured, so they would give rows that Python's table doesn't have
        // under those numbers.
        if (lcid == LOCALE_INVARIANT || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT)
            continue;
        if (!GetLocaleInfoA(lcid, LOCALE_SISO639LANGNAME, lang, sizeof lang)) continue;
        ASSERT_GT(GetLocaleInfoA(lcid, LOCALE_SISO3166CTRYNAME, country, sizeof country), 0);
        // Each row has the form of Python's windows_locale entries, for example "1033 en_US".
        ours << lcid << " " << lang << "_" << country << "\n";
        ++count;
    }
    EXPECT_GE(count, 30);
    const std::string dir = kivo::test::freshDir("lcid");
    kivo::test::writeFile(dir + "/ours.txt", ours.str());
    kivo::test::writeFile(
        dir + "/check.py",
        "import locale, sys\n"
        "bad = 0\n"
        "for line in open(sys.argv[1]):\n"
        "    lcid, tag = line.split()\n"
        "    if locale.windows_locale.get(int(lcid)) != tag:\n"
        "        print('mismatch', lcid, tag, locale.windows_locale.get(int(lcid))); bad += 1\n"
        "sys.exit(1 if bad else 0)\n");
    std::string out;
    EXPECT_EQ(kivo::test::runCommand("python3 " + dir + "/check.py " + dir + "/ours.txt", &out), 0) << out;
}

TEST_F(OsInfoTest, ExecutionStateIsPerThreadAndRecorded) {
    // Each call returns the state from before it. A request without ES_CONTINUOUS doesn't last,
    // which is why the second call still sees plain ES_CONTINUOUS, while the flags set by the
    // second call are what the third one sees.
    EXPECT_EQ(SetThreadExecutionState(ES_DISPLAY_REQUIRED), ES_CONTINUOUS);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
    EXPECT_EQ(SetThreadExecutionState(ES_DISPLAY_REQUIRED), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    // An unknown flag is refused with 0. The refused call is still recorded, which makes four
    // entries.
    EXPECT_EQ(SetThreadExecutionState(0x100), 0u);
    auto log = powerRequests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].function, "SetThreadExecutionState");
    EXPECT_EQ(log[0].flags, ES_DISPLAY_REQUIRED);
    EXPECT_EQ(log[0].argument, GetCurrentThreadId());
    EXPECT_TRUE(log[2].succeeded);
    EXPECT_FALSE(log[3].succeeded);
}

// Turns on the shut-down privilege for the process and reports whether that worked. The effect
// outlasts the token handle, so callers can request a shut-down after this returns. Passing
// TOKEN_QUERY alone lets a test see the adjustment refused.
bool enableShutdownPrivilege(DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
    HANDLE token = nullptr;
    // INVALID_HANDLE_VALUE has the same value as the pseudo handle for the current process.
    if (!OpenProcessToken(INVALID_HANDLE_VALUE, access, &token)) return false;
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges also returns TRUE when the privilege wasn't assigned, and only the
    // last error tells the difference. It must be read straight after the call, before
    // CloseHandle.
    bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

TEST_F(OsInfoTest, ShutdownNeedsThePrivilegeOnNtAndIsOnlyRecorded) {
    SetLastError(0);
    EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));  // needs no privilege
    EXPECT_FALSE(enableShutdownPrivilege(TOKEN_QUERY));
    // The error comes from the adjustment inside the helper, so this relies on CloseHandle leaving
    // the last error alone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(enableShutdownPrivilege());
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0x40000));
    EXPECT_TRUE(SetSystemPowerState(FALSE, TRUE));
    EXPECT_TRUE(SetSuspendState(TRUE, FALSE, FALSE));
    auto log = powerRequests();
    // The six are the refused power-off, the log-off, the successful privilege change, the reboot
    // and the two suspend requests. The adjustment refused for lack of access leaves no entry.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].function, "ExitWindowsEx");
    EXPECT_EQ(log[0].flags, EWX_POWEROFF | EWX_FORCEIFHUNG);
    EXPECT_FALSE(log[0].succeeded);
    EXPECT_EQ(log[2].function, "AdjustTokenPrivileges");
    // For a privilege change the argument is the low part of the LUID, and 19 is the shut-down
    // privilege.
    EXPECT_EQ(log[2].argument, 19u);
    EXPECT_EQ(log[3].flags, EWX_REBOOT | EWX_FORCEIFHUNG);
    EXPECT_EQ(log[3].argument, 0x40000u);
    EXPECT_TRUE(log[3].succeeded);
    EXPECT_EQ(log[4].function, "SetSystemPowerState");
    // The first parameter of SetSystemPowerState is recorded as flags and the second as the
    // argument, hence 0 and 1 for (FALSE, TRUE).
    EXPECT_EQ(log[4].flags, 0u);
    EXPECT_EQ(log[4].argument, 1u);
    EXPECT_EQ(log[5].function, "SetSuspendState");
    EXPECT_EQ(log[5].flags, 1u);
}

// Other processes' tests read the debug sink: each request to end or suspend the session is one line
// there; execution-state calls and privilege changes are not.
TEST_F(OsInfoTest, SessionRequestsAlsoGoToTheDebugSinkOneLineEach) {
    std::vector<std::string> lines;
    // The lambda holds a reference to the local vector, so the capture has to be taken off again
    // before the test returns.
    kivo::win::testing::setDebugCapture([&](const std::string& line) { lines.push_back(line); });
    EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, 0));
    ASSERT_TRUE(enableShutdownPrivilege());
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(SetSystemPowerState(TRUE, FALSE));
    EXPECT_TRUE(SetSuspendState(FALSE, TRUE, FALSE));
    kivo::win::testing::setDebugCapture({});
    // The refused request is reported too, with ok=0. Flags are printed in hex: EWX_POWEROFF 0x8
    // and EWX_FORCEIFHUNG 0x10 give 0x18.
    EXPECT_EQ(lines, (std::vector<std::string>{"power request: ExitWindowsEx flags=0x18 ok=0",
                                               "power request: ExitWindowsEx flags=0x2 ok=1",
                                               "power request: SetSystemPowerState flags=0x1 ok=1",
                                               "power request: SetSuspendState flags=0x0 ok=1"}));
}

TEST_F(OsInfoTest, Windows98ShutsDownWithoutPrivileges) {
    // Platform 1 has no privilege check, so the kind of request that NT refuses at first succeeds
    // here without any token work.
    ASSERT_TRUE(setWindowsVersion("98"));
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
}

TEST_F(OsInfoTest, PrivilegeLookupsAndAdjustmentsFollowWindows) {
    LUID luid;
    // The differing letter case shows that privilege names are matched without regard to case.
    EXPECT_TRUE(LookupPrivilegeValueA("", "seshutdownprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 19u);
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(INVALID_HANDLE_VALUE, TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_EQ(WaitForSingleObject(token, 0), WAIT_TIMEOUT);  // a token is never signalled
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &tp.Privileges[0].Luid));
    // The call succeeds although nothing was enabled; the last error below carries the real
    // outcome.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));  // a user does not hold it
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    TOKEN_PRIVILEGES previous = {};
    DWORD length = 0;
    // The previous state is filled with the entries this call changed, so one entry with
    // attributes 0 means the privilege was held but disabled.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length));
    EXPECT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);  // it was disabled before
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    // With the disable-all argument TRUE the list is ignored and may be null. The shut-down that
    // worked just above is refused again right after.
    EXPECT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    CloseHandle(token);
    // The same call as before now fails, because the handle was closed.
    EXPECT_FALSE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
