// Shell folders and ShellExecute: XDG user folders, system folders in the mapping, programs and documents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"
#include "win/sync.h"

namespace fs = std::filesystem;

namespace {

// Runs the folder lookups and the ShellExecute calls against real directories and compares the
// answers with paths built from three environment variables. SetUp resets the path mapping, the
// opener and the list of recorded requests, which are state shared by the whole process, so one
// test does not see what another left. The folder tests read locations back through a small helper
// that turns a failed call into a marker string. The launch tests either start a real helper
// program and read the file it wrote, or look at the list of requests that would have gone to a
// document opener.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::win::testing::resetPaths();
        kivo::win::testing::setShellOpener("");
        kivo::win::testing::clearShellOpenRequests();
        // Building a std::string from a null pointer is undefined, so HOME, KIVO_DRIVE_C and
        // XDG_CONFIG_HOME must all be set before this fixture runs.
        home = std::getenv("HOME");
        c = std::getenv("KIVO_DRIVE_C");
        config = std::getenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        // A user-dirs.dirs left behind would redirect the user folders of later tests. Removing a
        // file that does not exist just returns false, so tests that never wrote it pass through
        // here too.
        fs::remove(config + "/user-dirs.dirs");
        unsetenv("KIVO_SHELL_OPEN");
    }
    // A failing HRESULT is negative, so it becomes "(failed)", which no expected path equals. The
    // buffer starts as "unset" so that a call which succeeds without writing a path shows up as
    // well.
    static std::string folder(int csidl) {
        char buf[MAX_PATH] = "unset";
        HRESULT hr = SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf);
        return hr >= 0 ? std::string(buf) : "(failed)";
    }
    std::string home, c, config;
};

TEST_F(ShellTest, UserFoldersFollowTheXdgUserFolders) {
    EXPECT_EQ(folder(CSIDL_DESKTOP), home + "/Desktop");
    EXPECT_EQ(folder(CSIDL_PERSONAL), home + "/Documents");
    EXPECT_EQ(folder(CSIDL_MYVIDEO), home + "/Videos");
    EXPECT_EQ(folder(CSIDL_MYPICTURES), home + "/Pictures");
    EXPECT_FALSE(fs::exists(home + "/Desktop"));  // named, but made only when asked
    // Lookups follow this write without a reset of the path state, so the answers must come from
    // the file as it is now: the video folder changes from $HOME/Videos to /srv/videos.
    kivo::test::writeFile(config + "/user-dirs.dirs",
                          "# written by xdg-user-dirs-update\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                          "XDG_VIDEOS_DIR=\"/srv/videos/\"\n"
                          "XDG_PICTURES_DIR=\"relative/ignored\"\n");
    // The create flag is combined with the folder number in one argument, so the lookup has to
    // separate them. $HOME inside the quoted value is expanded.
    EXPECT_EQ(folder(CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE), home + "/Schreibtisch");
    EXPECT_TRUE(fs::is_directory(home + "/Schreibtisch"));
    // The trailing slash of the configured value is dropped.
    EXPECT_EQ(folder(CSIDL_MYVIDEO), "/srv/videos");
    // A value that is not an absolute path does not count, so the default name stays in force.
    EXPECT_EQ(folder(CSIDL_MYPICTURES), home + "/Pictures");
    char buf[MAX_PATH];
    // Unlike SHGetFolderPathA above, which names a folder that does not exist, this call fails
    // while Documents is missing and creation is not asked for. The same call with TRUE then makes
    // it.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PERSONAL, FALSE));
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(std::string(buf), home + "/Documents");
    EXPECT_TRUE(fs::is_directory(home + "/Documents"));
    EXPECT_LT(SHGetFolderPathA(nullptr, 0x7777, nullptr, 0, buf), 0);
}

TEST_F(ShellTest, SystemFoldersLiveInTheDriveMapping) {
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILES), c + "/Program Files");
    EXPECT_EQ(folder(CSIDL_WINDOWS), c + "/WINDOWS");
    EXPECT_EQ(folder(CSIDL_SYSTEM), c + "/WINDOWS/system32");
    EXPECT_EQ(folder(CSIDL_COMMON_STARTUP),
              c + "/Documents and Settings/All Users/Start Menu/Programs/Startup");
    // The lookup passed no create flag, yet a system folder must exist afterwards, in contrast to
    // the user folders.
    EXPECT_TRUE(fs::is_directory(c + "/Documents and Settings/All Users/Start Menu/Programs/Startup"));
}

TEST_F(ShellTest, ItemIdListsCarryTheFolderPath) {
    LPITEMIDLIST pidl = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_STARTUP, &pidl), 0);
    char buf[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(pidl, buf));
    EXPECT_EQ(std::string(buf), folder(CSIDL_COMMON_STARTUP));
    ILFree(pidl);
    // A list built from a path must give the same path back. Its memory has to come from malloc,
    // because std::free releases it below.
    pidl = kivo::win::pidlFromPath("/srv/rec");
    EXPECT_EQ(kivo::win::pathFromPidl(pidl), "/srv/rec");
    std::free(pidl);  // what CoTaskMemFree does
    BYTE junk[8] = {6, 0, 'X', 'Y', 'Z', 0, 0, 0};
    // A list that does not carry a folder path is refused instead of being read as one.
    EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(junk), buf));
    EXPECT_NE(SHGetSpecialFolderLocation(nullptr, 0x7777, &pidl), 0);
}

TEST_F(ShellTest, ProgramsStartWithTheirParameters) {
    std::string out = kivo::test::freshDir("shell") + "/echo.txt";
    // The child gets its environment when it starts, so this has to be set before the launch.
    setenv("KIVO_ECHO_OUT", out.c_str(), 1);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // This flag asks for the process handle in hProcess. The caller then owns it and must close
    // it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = "Win_Proc_Echo.exe";
    // The quotes group two words into one argument, so the program receives two arguments, not
    // three.
    info.lpParameters = "start_by_schedule \"two words\"";
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExA(&info));
    // Values above 32 mean success; 32 and below are the shell's error codes.
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    // The output file is complete only once the program has ended, so the wait comes before the
    // read.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    // The compared prefix is 22 characters for the first line, 14 for the second and 2 for "cw",
    // 38 in all. What follows "cw" is left out of the comparison.
    EXPECT_EQ(kivo::test::readFile(out).substr(0, 38), "arg:start_by_schedule\narg:two words\ncw");
    // Without a verb too; a missing program and an unknown verb fail with the shell's codes.
    EXPECT_GT(
        reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, nullptr, "win_proc_echo.exe", nullptr, nullptr, 1)),
        32);
    EXPECT_EQ(
        reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "c:\\nope\\nope.exe", nullptr, nullptr, 1)),
        SE_ERR_PNF);
    EXPECT_EQ(
        reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "print", "win_proc_echo.exe", nullptr, nullptr, 1)),
        SE_ERR_NOASSOC);
}

TEST_F(ShellTest, DocumentsGoToTheOpenerOrAreRecorded) {
    fs::create_directories(c + "/Help");
    kivo::test::writeFile(c + "/Help/logoHelp.chm", "help");
    auto code = [](const char* file, const char* dir = nullptr) {
        return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", file, nullptr, dir, 1));
    };
    // The file on disk is Help/logoHelp.chm, so both the folder and the file name must be matched
    // without regard to case.
    EXPECT_GT(code("C:\\help\\LOGOHELP.CHM"), 32);
    // A bare file name is looked up in the directory argument.
    EXPECT_GT(code("logohelp.chm", "c:\\Help"), 32);
    EXPECT_GT(code("http://example.invalid/page"), 32);
    auto reqs = kivo::win::testing::shellOpenRequests();
    ASSERT_EQ(reqs.size(), 3u);
    // Requests are kept in call order with the caller's own spelling, not the mapped path.
    EXPECT_EQ(reqs[0].file, "C:\\help\\LOGOHELP.CHM");
    EXPECT_EQ(reqs[0].verb, "open");
    EXPECT_EQ(reqs[1].directory, "c:\\Help");
    EXPECT_EQ(reqs[2].file, "http://example.invalid/page");
    // The folder exists here and only the file is missing, which gives a different code from the
    // missing folder in the next check.
    EXPECT_EQ(code("C:\\help\\missing.chm"), SE_ERR_FNF);
    EXPECT_EQ(code("C:\\nohelp\\missing.chm"), SE_ERR_PNF);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Desktop entries would run something: never handed on.
    kivo::test::writeFile(c + "/Help/run.desktop", "[Desktop Entry]\nExec=true\n");
    EXPECT_EQ(code("C:\\Help\\run.desktop"), SE_ERR_NOASSOC);
    kivo::win::testing::setShellOpener("none");
    // The same document was accepted above, so the refusal comes from the opener setting alone.
    EXPECT_EQ(code("C:\\help\\logohelp.chm"), SE_ERR_NOASSOC);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.lpFile = "C:\\help\\logohelp.chm";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_NOASSOC);
    // Still the three accepted requests: the missing files, the desktop entry and the calls
    // refused under "none" were not recorded.
    EXPECT_EQ(kivo::win::testing::shellOpenRequests().size(), 3u);
}

}  // namespace
