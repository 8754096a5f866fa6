// The drive mapping: Windows paths to Linux paths, lookup without case, well-known folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"

namespace fs = std::filesystem;
using kivo::win::toHostPath;

namespace {

// Checks how Windows path names become Linux paths and how the file calls built on that mapping
// behave, from drive types and disk space to temporary names and path splitting. SetUp plants a
// small mixed-case tree below the folders named by KIVO_DRIVE_C and KIVO_DRIVE_D; the tests ask
// for it in other spellings and expect the spelling on disk back. Environment variables and the
// current folder belong to the whole process, so TearDown restores the folder and clears
// KIVO_UNC_ROOT, while tests that set other variables put those back themselves. Tests that need
// no planted folders use plain TEST.
class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::win::testing::resetPaths();
        // Both drive variables must be set before the tests run, because getenv returns null for a
        // missing one and a std::string cannot be assigned from null.
        c = std::getenv("KIVO_DRIVE_C");
        d = std::getenv("KIVO_DRIVE_D");
        fs::create_directories(c + "/KivoRecord/Sub Dir");
        kivo::test::writeFile(c + "/KivoRecord/Rec.mpg", "x");
        fs::create_directories(d + "/Video");
        oldCwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(oldCwd);
        unsetenv("KIVO_UNC_ROOT");
        kivo::win::testing::resetPaths();
    }
    std::string c, d;
    fs::path oldCwd;
};

TEST_F(PathsTest, WindowsPathsMapThroughDrivesWithoutCase) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Parts that exist take their spelling from disk; from the first missing part on, the caller's
    // spelling stays. So in C:\kivorecord\NewDir\x.bin the first folder becomes KivoRecord and the
    // rest is kept. In the row with three "..", the first leads back to the drive root and the
    // other two stay there.
    const Case cases[] = {
        {"C:\\KivoRecord\\Rec.mpg", c + "/KivoRecord/Rec.mpg"},
        {"c:\\kivorecord\\REC.MPG", c + "/KivoRecord/Rec.mpg"},
        {"c:/KIVORECORD/sub dir", c + "/KivoRecord/Sub Dir"},
        {"C:\\KivoRecord\\New.mpg", c + "/KivoRecord/New.mpg"},             // new names keep their case
        {"C:\\kivorecord\\NewDir\\x.bin", c + "/KivoRecord/NewDir/x.bin"},  // below a missing folder
        {"C:\\", c},
        {"C:", c},
        {"C:\\KivoRecord\\..\\..\\..\\KivoRecord\\.\\rec.mpg",
         c + "/KivoRecord/Rec.mpg"},  // never above the root
        {"d:\\video\\", d + "/Video"},
        {c + "/kivorecord\\rec.MPG", c + "/KivoRecord/Rec.mpg"},  // Linux path with Windows separators
        {"/no/such/Folder/File.txt", "/no/such/Folder/File.txt"},
    };
    for (const auto& k : cases) EXPECT_EQ(toHostPath(k.in), k.want) << k.in;
}

TEST_F(PathsTest, RelativeAndRootRelativePathsFollowTheCurrentFolder) {
    // Moving the Linux current folder into C's mapped folder is what makes C: the current drive
    // for the four checks that follow.
    fs::current_path(c + "/KivoRecord");
    EXPECT_EQ(toHostPath("rec.mpg"), c + "/KivoRecord/Rec.mpg");
    EXPECT_EQ(toHostPath("..\\KIVORECORD\\SUB DIR"), c + "/KivoRecord/Sub Dir");
    EXPECT_EQ(toHostPath("\\KivoRecord"), c + "/KivoRecord");       // root of the current drive
    EXPECT_EQ(toHostPath("c:rec.mpg"), c + "/KivoRecord/Rec.mpg");  // drive-relative
    // Now D: is current, so "\video" starts at D's root. For "c:rec.mpg" there is no current
    // folder on C: to use, so it starts at C's root, where no Rec.mpg exists and the name keeps
    // its lower case.
    fs::current_path(d + "/Video");
    EXPECT_EQ(toHostPath("\\video"), d + "/Video");
    EXPECT_EQ(toHostPath("c:rec.mpg"), c + "/rec.mpg");  // other drive: its root
}

TEST_F(PathsTest, UncNamesAndDevicesDoNotMapUnlessConfigured) {
    EXPECT_EQ(toHostPath("\\\\server\\share\\x.txt"), "");
    EXPECT_EQ(toHostPath("\\\\.\\NCUSB-0"), "");
    EXPECT_EQ(toHostPath(""), "");
    std::string unc = kivo::test::freshDir("unc");
    fs::create_directories(unc + "/Server/Share");
    // No resetPaths follows, so toHostPath has to notice the variable on its next call. Server and
    // share are looked up below this root without case and both must exist: "other" and a bare
    // server name give an empty string, while a missing file below the share still maps.
    setenv("KIVO_UNC_ROOT", unc.c_str(), 1);
    EXPECT_EQ(toHostPath("\\\\server\\share\\x.txt"), unc + "/Server/Share/x.txt");
    // The share acts as the root of a UNC path, so the two ".." cannot climb out to the server or
    // above it.
    EXPECT_EQ(toHostPath("\\\\server\\share\\..\\..\\x.txt"), unc + "/Server/Share/x.txt");
    EXPECT_EQ(toHostPath("\\\\server\\other\\x.txt"), "");
    EXPECT_EQ(toHostPath("\\\\server"), "");
}

// Every letter maps to its own folder, present or not: a path on a missing drive fails as on
// Windows and never lands in the current folder.
TEST_F(PathsTest, EveryDriveLetterMapsToItsFolder) {
    // Letters without a variable of their own fall back to kivo/drive_<lower-case letter> below
    // this folder.
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string e = kivo::test::freshDir("drive_e");
    setenv("KIVO_DRIVE_E", e.c_str(), 1);
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"E:\\Rec", e + "/Rec"},
        {"e:/rec/a.mpg", e + "/rec/a.mpg"},
        {"Q:\\x", data + "/kivo/drive_q/x"},
        {"z:\\Rec\\..\\..\\a", data + "/kivo/drive_z/a"},
        {"A:", data + "/kivo/drive_a"},
    };
    for (const auto& k : cases) EXPECT_EQ(toHostPath(k.in), k.want) << k.in;
    unsetenv("KIVO_DRIVE_E");

    const std::string cwd = kivo::test::freshDir("cwd");
    // Starting from an empty current folder makes a stray result visible: if Q: were taken as a
    // relative path, Rec would turn up here.
    fs::current_path(cwd);
    const std::string q = data + "/kivo/drive_q";
    EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    // Creating a folder on a missing drive must not create the drive's own folder as a side
    // effect, which the check on q below confirms.
    EXPECT_FALSE(CreateDirectoryA("Q:\\Rec", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_FALSE(fs::exists(q));

    // A folder that appears at the default place is the drive.
    fs::create_directories(q);
    EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_FIXED));
    // Bit 0 of the mask stands for A:, so Q: is bit 16.
    EXPECT_TRUE(GetLogicalDrives() & (1u << ('Q' - 'A')));
    EXPECT_TRUE(CreateDirectoryA("q:\\Rec", nullptr));
    EXPECT_TRUE(fs::is_directory(q + "/Rec"));
    EXPECT_TRUE(fs::is_empty(cwd));
    // Other tests in this fixture expect Q: to be missing, so its folder must not stay behind.
    fs::remove_all(q);
}

TEST_F(PathsTest, SystemFoldersLiveInTheMappingAndAreCreatedOnDemand) {
    EXPECT_EQ(kivo::win::windowsDirectory(), c + "/WINDOWS");
    EXPECT_EQ(kivo::win::systemDirectory(), c + "/WINDOWS/system32");
    EXPECT_EQ(kivo::win::programFilesDirectory(), c + "/Program Files");
    // SetUp does not make this folder; it is expected to exist as a result of the calls above.
    EXPECT_TRUE(fs::is_directory(c + "/WINDOWS/system32"));
    char buf[MAX_PATH];
    // When the buffer is large enough the result is the length without the closing null. When it
    // is too small, as with 4 bytes below, the result counts the null as well, hence the + 1
    // there.
    ASSERT_EQ(GetWindowsDirectoryA(buf, sizeof buf), (c + "/WINDOWS").size());
    EXPECT_EQ(std::string(buf), c + "/WINDOWS");
    EXPECT_EQ(GetSystemDirectoryA(buf, 4), (c + "/WINDOWS/system32").size() + 1);  // too small: size needed
}

TEST_F(PathsTest, ProgramFolderIsTheRunningProgramsFolder) {
    char exe[PATH_MAX];
    // readlink writes no closing null, so one byte is held back for the one stored at exe[n].
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_EQ(kivo::win::programDirectory(), fs::path(exe).parent_path().string());
    // The trailing slash given here is expected to be dropped.
    kivo::win::testing::setProgramDirectory("/some/where/");
    EXPECT_EQ(kivo::win::programDirectory(), "/some/where");
}

TEST_F(PathsTest, RuntimeFolderIsPrivateToTheUser) {
    std::string dir = kivo::win::runtimeDirectory();
    EXPECT_EQ(dir, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/kivo");
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A wider mode is narrowed again; a link in its place is refused.
    chmod(dir.c_str(), 0755);
    // The reset makes the next call start anew, so that it meets the folder with its widened mode.
    kivo::win::testing::resetPaths();
    EXPECT_EQ(kivo::win::runtimeDirectory(), dir);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string other = kivo::test::freshDir("xdg");
    std::string target = kivo::test::freshDir("target");
    // The link leads to an ordinary, existing folder, so the link itself is the reason for the
    // empty result below.
    ASSERT_EQ(symlink(target.c_str(), (other + "/kivo").c_str()), 0);
    setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    kivo::win::testing::resetPaths();
    EXPECT_EQ(kivo::win::runtimeDirectory(), "");
    // dir is the original XDG_RUNTIME_DIR plus "/kivo", so its parent is the value to restore.
    // TearDown does not do this.
    setenv("XDG_RUNTIME_DIR", fs::path(dir).parent_path().c_str(), 1);
    kivo::win::testing::resetPaths();
}

TEST(Wildcards, MatchWithoutCaseAsFindFirstFileDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Two rows differ from a plain reading of the pattern: "*.*" also matches a name without a
    // dot, and "*." matches only names without an extension. Each "?" stands for one character, so
    // "?.txt" rejects ab.txt.
    const Case cases[] = {
        {"*.xml", "Mine.Xml", true}, {"*.xml", "mine.xmlx", false}, {"*.*", "noext", true},
        {"*", ".hidden", true},      {"?.txt", "a.TXT", true},      {"?.txt", "ab.txt", false},
        {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYbZ", false},    {"*.SIR", "plug.sir", true},
        {"*.", "README", true},      {"*.", "a.txt", false},        {"Rec??.mpg", "rec01.MPG", true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(kivo::win::matchesWildcard(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

}  // namespace

namespace {

// Python's os.statvfs, an independent reader of the same numbers: "available total".
std::pair<uint64_t, uint64_t> statvfsByPython(const std::string& path) {
    std::string out;
    // The path travels as an argument in single quotes, so spaces in it survive but it must not
    // contain a single quote itself. Both block counts are multiplied by f_frsize to give bytes.
    int rc = kivo::test::runCommand(
        "python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); "
        "print(s.f_bavail*s.f_frsize, s.f_blocks*s.f_frsize)' '" +
            path + "'",
        &out);
    EXPECT_EQ(rc, 0);
    // If the output cannot be parsed, the zeros remain and the comparison of totals in the caller
    // fails.
    unsigned long long avail = 0, total = 0;
    std::sscanf(out.c_str(), "%llu %llu", &avail, &total);
    return {avail, total};
}

TEST_F(PathsTest, DiskFreeSpaceIsTheMappedFoldersFileSystem) {
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:", &avail, &total, &free));
    auto [pyAvail, pyTotal] = statvfsByPython(c);
    EXPECT_EQ(total.QuadPart, pyTotal);
    // Other tests write meanwhile: the free space only roughly agrees.
    EXPECT_NEAR(static_cast<double>(avail.QuadPart), static_cast<double>(pyAvail), 256.0 * 1024 * 1024);
    // The total free space also counts blocks reserved for privileged users, so it can exceed what
    // is available to the caller but not fall below it.
    EXPECT_GE(free.QuadPart, avail.QuadPart);
    ASSERT_TRUE(GetDiskFreeSpaceExA("c:\\KIVORECORD\\", &avail, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &avail, &total, &free));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\no such folder\\", &avail, &total, &free));
    EXPECT_FALSE(GetDiskFreeSpaceExA("\\\\server\\share\\", &avail, &total, &free));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
    std::string unc = kivo::test::freshDir("unc");
    fs::create_directories(unc + "/server/share");
    setenv("KIVO_UNC_ROOT", unc.c_str(), 1);
    EXPECT_TRUE(GetDiskFreeSpaceExA("\\\\SERVER\\Share\\", &avail, &total, &free));
    DWORD spc, bps, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &totalClusters));
    EXPECT_EQ(bps, 512u);
    EXPECT_GT(totalClusters, 0u);
    _diskfree_t df{};
    // Drives are numbered from 1 for A:, which makes C: 3 and Q: 17.
    EXPECT_EQ(_getdiskfree(3, &df), 0u);  // C:
    EXPECT_EQ(df.bytes_per_sector, 512u);
    EXPECT_EQ(df.total_clusters, totalClusters);
    EXPECT_NE(_getdiskfree(17, &df), 0u);  // Q: is not mapped
}

TEST_F(PathsTest, DriveTypesComeFromTheMappingAndTheTypeMap) {
    // E, F and G have no folder set up here; a type from the list or from setDriveType is enough
    // for them to count as drives. Q has neither and stays absent. The lower-case f checks that
    // letters in the list are read without case.
    setenv("KIVO_DRIVE_TYPES", "D=cdrom,E=remote,f=removable", 1);
    kivo::win::testing::setDriveType('G', DRIVE_RAMDISK);
    struct Case {
        const char* root;
        UINT type;
    };
    const Case cases[] = {
        {"C:\\", DRIVE_FIXED},       {"c:", DRIVE_FIXED},
        {"D:\\", DRIVE_CDROM},       {"E:\\", DRIVE_REMOTE},
        {"F:\\", DRIVE_REMOVABLE},   {"G:\\", DRIVE_RAMDISK},
        {"Q:\\", DRIVE_NO_ROOT_DIR}, {"\\\\srv\\share\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& k : cases) EXPECT_EQ(GetDriveTypeA(k.root), k.type) << k.root;
    EXPECT_EQ(GetDriveTypeA((d + "/Video").c_str()), static_cast<UINT>(DRIVE_CDROM));  // a path inside D:
    DWORD mask = GetLogicalDrives();
    for (char l : {'C', 'D', 'E', 'F', 'G'}) EXPECT_TRUE(mask & (1u << (l - 'A'))) << l;
    EXPECT_FALSE(mask & (1u << ('Q' - 'A')));
    char buf[128];
    DWORD n = GetLogicalDriveStringsA(sizeof buf, buf);
    // Each root takes four characters with its null, so five drives give 20. The length is passed
    // explicitly because the string would otherwise end at the first null. The size needed, 21,
    // adds the second null that closes the list.
    EXPECT_EQ(std::string(buf, n), std::string("C:\\\0D:\\\0E:\\\0F:\\\0G:\\\0", 20));
    EXPECT_EQ(GetLogicalDriveStringsA(4, buf), 21u);
    unsetenv("KIVO_DRIVE_TYPES");
}

TEST(PathNames, ShellHelpersAndSplittersFollowWindows) {
    char b[MAX_PATH];
    auto fileName = [](const char* s) { return std::string(PathFindFileNameA(s)); };
    EXPECT_EQ(fileName("c:\\a\\b.txt"), "b.txt");
    EXPECT_EQ(fileName("c:\\a\\dir\\"), "dir\\");
    EXPECT_EQ(fileName("c:name"), "name");
    EXPECT_EQ(std::string(PathFindExtensionA("c:\\a.b\\name.tar.gz")), ".gz");
    EXPECT_EQ(std::string(PathFindExtensionA("c:\\a.b\\name")), "");
    std::strcpy(b, "C:\\KivoRecord\\Rec.mpg");
    EXPECT_TRUE(PathRemoveFileSpecA(b));
    EXPECT_STREQ(b, "C:\\KivoRecord");
    // The first call leaves the folder without its backslash, the second leaves the bare root with
    // it, and the third finds nothing more to remove and returns FALSE.
    EXPECT_TRUE(PathRemoveFileSpecA(b));
    EXPECT_STREQ(b, "C:\\");
    EXPECT_FALSE(PathRemoveFileSpecA(b));
    std::strcpy(b, "C:\\dir");
    EXPECT_TRUE(PathAppendA(b, "\\file.txt"));
    EXPECT_STREQ(b, "C:\\dir\\file.txt");
    std::strcpy(b, "C:\\dir");
    PathAddBackslashA(b);
    PathAddBackslashA(b);
    EXPECT_STREQ(b, "C:\\dir\\");
    std::strcpy(b, "x\\Rec.mpg");
    EXPECT_TRUE(PathRenameExtensionA(b, ".mpa"));
    EXPECT_STREQ(b, "x\\Rec.mpa");
    EXPECT_TRUE(PathIsRelativeA("a\\b"));
    EXPECT_FALSE(PathIsRelativeA("\\a"));
    EXPECT_FALSE(PathIsRelativeA("c:\\a"));

    char drive[_MAX_DRIVE], dirp[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    // Only the last dot starts the extension, so "Rec.01.mpg" splits into "Rec.01" and ".mpg". The
    // backslash after the drive goes to the folder part.
    _splitpath("c:\\Kivo Record\\Rec.01.mpg", drive, dirp, name, ext);
    EXPECT_STREQ(drive, "c:");
    EXPECT_STREQ(dirp, "\\Kivo Record\\");
    EXPECT_STREQ(name, "Rec.01");
    EXPECT_STREQ(ext, ".mpg");
    // The result has one flag for each part that is present, plus one for wildcards; here the
    // drive flag is missing because the path names no drive.
    int flags = fnsplit("dir/*.SIR", drive, dirp, name, ext);
    EXPECT_EQ(flags, kivo::win::kFnsplitWildcards | kivo::win::kFnsplitExtension |
                         kivo::win::kFnsplitFilename | kivo::win::kFnsplitDirectory);
    EXPECT_STREQ(dirp, "dir/");
    EXPECT_EQ(fnsplit("C:noext", drive, dirp, name, ext),
              kivo::win::kFnsplitDrive | kivo::win::kFnsplitFilename);

    LPSTR part = nullptr;
    ASSERT_GT(GetFullPathNameA("c:\\a\\.\\b\\..\\c.txt", sizeof b, b, &part), 0u);
    EXPECT_STREQ(b, "C:\\a\\c.txt");
    EXPECT_STREQ(part, "c.txt");
    // The full path C:\a\b has six characters, and the null makes seven.
    EXPECT_EQ(GetFullPathNameA("c:\\a\\b", 3, b, nullptr), 7u);  // too small: the size needed
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    GetFullPathNameA("sub\\x.txt", sizeof b, b, nullptr);
    EXPECT_EQ(std::string(b), std::string(cwd) + "/sub/x.txt");
}

TEST_F(PathsTest, CurrentAndTemporaryFolders) {
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\KIVORECORD\\sub dir"));
    char b[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof b, b), 0u);
    EXPECT_EQ(std::string(b), c + "/KivoRecord/Sub Dir");
    EXPECT_FALSE(SetCurrentDirectoryA("c:\\no\\such"));
    // With all three variables gone, GetTempPathA has to fall back to the Temp folder below the
    // mapped WINDOWS folder.
    unsetenv("TMP");
    unsetenv("TEMP");
    unsetenv("TMPDIR");
    ASSERT_GT(GetTempPathA(sizeof b, b), 0u);
    std::string temp = b;
    EXPECT_EQ(temp, c + "/WINDOWS/Temp/");
    char name1[MAX_PATH], name2[MAX_PATH];
    // With number 0 the call picks a free number and creates the file, which is why a second call
    // with the same arguments gives another name. Only the first three characters of the prefix
    // are used.
    UINT u1 = GetTempFileNameA(temp.c_str(), "kivo", 0, name1);
    UINT u2 = GetTempFileNameA(temp.c_str(), "kivo", 0, name2);
    ASSERT_NE(u1, 0u);
    ASSERT_NE(u2, 0u);
    EXPECT_NE(std::string(name1), std::string(name2));
    EXPECT_TRUE(fs::exists(name1));
    EXPECT_EQ(fs::path(name1).filename().string().substr(0, 3), "kiv");
    EXPECT_EQ(fs::path(name1).extension().string(), ".TMP");
    // A given number is written in hexadecimal after the prefix, so "ab" and 0x1F make ab1F.TMP.
    EXPECT_EQ(GetTempFileNameA(temp.c_str(), "ab", 0x1F, name1), 0x1Fu);
    EXPECT_EQ(fs::path(name1).filename().string(), "ab1F.TMP");
    EXPECT_FALSE(fs::exists(name1));  // a given number is not created
    EXPECT_EQ(GetTempFileNameA("c:\\no\\such", "x", 0, name1), 0u);
}

}  // namespace
