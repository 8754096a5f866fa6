// Folders, file sizes and free space against the file system, the time-shift filter search and the
// running object table.
#include "FileTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "TimeShiftDouble.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/sync.h"

using namespace dstools_test;

namespace {

// f_bavail counts the blocks open to ordinary users, without those reserved for root. They are
// measured in f_frsize units, with f_bsize as the fallback where that is zero.
uint64_t statvfsAvailable(const std::string& folder) {
    struct statvfs v {};
    EXPECT_EQ(0, statvfs(folder.c_str(), &v));
    return static_cast<uint64_t>(v.f_bavail) * (v.f_frsize ? v.f_frsize : v.f_bsize);
}

// A missing path gives false, just like a plain file.
bool isFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(DiskSpace, FreeSpaceIsTheCallersShareOfTheDrive) {
    std::string dir = kivo::test::freshDir("space");
    // Other tests write meanwhile; a few megabytes of slack keep the comparison honest.
    const uint64_t slack = 64ull << 20;
    // Neither the file nor its folders exist, so the value has to come from the nearest folder
    // that does.
    uint64_t ours = getDiskFreeSpace64((dir + "/not/yet/there.mpg").c_str());
    uint64_t real = statvfsAvailable(dir);
    // The smaller value is taken from the larger because an unsigned difference would wrap around.
    EXPECT_LT(ours > real ? ours - real : real - ours, slack);
    uint64_t drive = getDiskFreeSpace64("C:\\KivoRecord\\Rec.mpg");  // folder missing: the drive counts
    uint64_t driveReal = statvfsAvailable(kivo::win::driveRoot('C'));
    EXPECT_LT(drive > driveReal ? drive - driveReal : driveReal - drive, slack);
    EXPECT_EQ(0u, getDiskFreeSpace64("Q:\\nothing"));  // unmapped drive

    // Limits around the free space, in MB: strictly more is needed.
    int freeMb = static_cast<int>(std::min<uint64_t>(real >> 20, 1u << 30));
    // The margin of 256 MB is well above the slack, so other tests writing at the same time don't
    // tip the result.
    EXPECT_TRUE(hasFreeSpace(dir.c_str(), freeMb - 256));
    EXPECT_FALSE(hasFreeSpace(dir.c_str(), freeMb + 256));
    // A negative limit is met by any amount of space; compared as unsigned it would become huge
    // and fail.
    EXPECT_TRUE(hasFreeSpace(dir.c_str(), -1));
}

TEST(DiskSpace, AnExistingFileCountsAsRoomAndStillDoesWhileHeldOpen) {
    std::string dir = kivo::test::freshDir("room");
    std::string file = dir + "/ring.mpg";
    uint64_t freeBytes = statvfsAvailable(dir);
    int freeMb = static_cast<int>(freeBytes >> 20);
    {
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        LARGE_INTEGER size;
        size.QuadPart = 512ll << 20;  // sparse: takes no space
        ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
        // Moving the pointer alone does not lengthen the file; this call makes it 512 MB.
        ASSERT_TRUE(SetEndOfFile(h));
        // Held without sharing, as the recording filter holds its file.
        EXPECT_EQ(512ull << 20, getFileSize64(file.c_str()));
        // The limit is 256 MB more than the drive has free, and the existing file's 512 MB cover
        // the difference.
        EXPECT_TRUE(hasRoomForFile(file.c_str(), freeMb + 256));
        CloseHandle(h);
    }
    EXPECT_EQ(512ull << 20, getFileSize64(file.c_str()));
    // Even with the file counted, free space plus 512 MB stays below free space plus 1024 MB.
    EXPECT_FALSE(hasRoomForFile(file.c_str(), freeMb + 1024));
    // A file that doesn't exist adds nothing, so the free space decides alone.
    EXPECT_TRUE(hasRoomForFile((dir + "/new.mpg").c_str(), freeMb - 256));
    EXPECT_FALSE(hasRoomForFile((dir + "/new.mpg").c_str(), freeMb + 256));
    EXPECT_EQ(0u, getFileSize64((dir + "/missing.mpg").c_str()));
    // A folder reports 0, the same as a missing file.
    EXPECT_EQ(0u, getFileSize64(dir.c_str()));
}

TEST(FileFolder, CreatesMissingParentsLikeMkdirP) {
    std::string dir = kivo::test::freshDir("folders");
    EXPECT_TRUE(ensureFileFolder((dir + "/a/b/c/Rec.mpg").c_str()));
    EXPECT_TRUE(isFolder(dir + "/a/b/c"));
    // The last part of the path is the file name and must not become a folder.
    EXPECT_FALSE(isFolder(dir + "/a/b/c/Rec.mpg"));
    EXPECT_TRUE(ensureFileFolder("C:\\KivoRecord\\Sub\\Rec.mpg"));
    EXPECT_TRUE(isFolder(kivo::win::driveRoot('C') + "/KivoRecord/Sub"));

    // An existing read-only file gets normal attributes so it can be overwritten.
    std::string file = dir + "/a/b/c/Rec.mpg";
    kivo::test::writeFile(file, "x");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(ensureFileFolder(file.c_str()));
    // Tests the read-only bit alone, since other attributes may be set.
    EXPECT_EQ(0u, GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY);

    kivo::test::writeFile(dir + "/plain", "x");
    EXPECT_FALSE(ensureFileFolder((dir + "/plain/sub/Rec.mpg").c_str()));  // a file is in the way
    EXPECT_FALSE(ensureFileFolder(""));
}

TEST(TimeShiftSearch, FindsTheFirstTimeShiftFilterAndItsKind) {
    // Has to come before the loop, which expects canCreateFilter to find each of these classes.
    registerTimeShiftDoubles();
    for (const TimeShiftClass& c : kTimeShiftClasses) {
        auto graph = makeGraph();
        // Added ahead of the time-shift filter, so the search has to look past a filter that is
        // none.
        auto plain = makeFilter({{L"Out", PINDIR_OUTPUT, {}}});
        graph->AddFilter(plain.get(), L"plain");
        auto delay = createTimeShiftDouble(*c.clsid);
        graph->AddFilter(delay.get(), L"delay");
        // A start value that shows whether the search wrote a kind; without a match it must still
        // be -1.
        int kind = -1;
        EXPECT_EQ(static_cast<IBaseFilter*>(delay.get()), findTimeShiftFilter(graph.get(), &kind)) << c.name;
        EXPECT_EQ(c.kind, kind) << c.name;
        EXPECT_TRUE(canCreateFilter(c.clsid));
    }
    auto graph = makeGraph();
    auto plain = makeFilter({});
    graph->AddFilter(plain.get(), L"plain");
    int kind = -1;
    EXPECT_EQ(nullptr, findTimeShiftFilter(graph.get(), &kind));
    EXPECT_EQ(-1, kind);
    EXPECT_FALSE(canCreateFilter(&CLSID_ToolFilter));
    EXPECT_TRUE(canCreateFilter(&CLSID_NullRenderer));
}

TEST(GraphRegistration, TheGraphIsInTheTableUnderItsNameUntilRevoked) {
    auto graph = makeGraph();
    DWORD cookie = 0;
    // The cookie is the only handle for taking the entry out again.
    ASSERT_EQ(S_OK, addGraphToRot(graph.get(), &cookie));
    wchar_t name[128];
    // The name is built from the graph's address and the process id. The table matches monikers by
    // name, so any change to this format in addGraphToRot must be made here too.
    std::swprintf(name, 128, L"FilterGraph %08llx pid %08x",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(graph.get())),
                  static_cast<unsigned>(GetCurrentProcessId()));
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(S_OK, CreateItemMoniker(L"!", name, moniker.getAddressOf()));
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(S_OK, GetRunningObjectTable(0, rot.getAddressOf()));
    EXPECT_EQ(S_OK, rot->IsRunning(moniker.get()));
    ComPtr<IUnknown> found;
    ASSERT_EQ(S_OK, rot->GetObject(moniker.get(), found.getAddressOf()));
    // Compares COM identity, because pointers to two interfaces of one object may differ.
    EXPECT_TRUE(kivo::com::isSameObject(found.get(), graph.get()));
    // Drops the reference obtained from the table before the entry is revoked.
    found.reset();
    removeGraphFromRot(cookie);
    EXPECT_NE(S_OK, rot->IsRunning(moniker.get()));
}
