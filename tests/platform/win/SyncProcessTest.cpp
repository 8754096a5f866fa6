// Named mutexes shared with a second real process, including one whose owner is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/sync.h"

// Tests named mutexes between this process and a helper program started with posix_spawn, which
// inherits this process's environment through environ. Files keep the two in step: the helper's
// marker file is taken as the sign that it owns the mutex, and a ".go" file written by the test
// tells it to carry on. Each test waits for the marker before it touches the mutex, since
// otherwise it could take the mutex first. Child processes are collected with waitpid, whose
// status shows whether they were killed or ended by themselves.
extern char** environ;

namespace {

// The helper receives the mutex name, the marker path and the mode as its arguments. Failures are
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
pid_t startHolder(const std::string& name, const std::string& marker, const char* mode) {
    std::string program = kivo::test::testProgram("win_sync_mutex_holder");
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), const_cast<char*>(marker.c_str()),
                    const_cast<char*>(mode), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

bool waitForFile(const std::string& path) {
    struct stat st {};
    // Polls for up to 6000 × 5 ms, about 30 seconds. It tests that the file exists, not what is in
    // it.
    for (int i = 0; i < 6000; ++i) {
        if (::stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Blocks until the child ends and reaps it, so it can be called once per pid. The result is the
// raw wait status, to be read with WIFEXITED and its relatives.
int exitStatus(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

TEST(SyncProcessTest, KilledOwnerLeavesTheMutexAbandonedToTheSurvivor) {
    const std::string marker = kivo::test::freshDir("holder") + "/owned";
    pid_t pid = startHolder("Global\\kivoTestAbandon", marker, "hold");
    ASSERT_TRUE(waitForFile(marker));

    HANDLE m = CreateMutexA(nullptr, TRUE, "kivoTestAbandon");  // the same name space as Global\ here
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // ownership was not granted: it exists elsewhere
    EXPECT_FALSE(ReleaseMutex(m));

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // The child is reaped first, so the mutex wait below starts with its owner certainly dead.
    // WIFSIGNALED shows that it did not leave by itself.
    int status = exitStatus(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    // An abandoned wait still grants ownership, which is why the release that follows succeeds.
    EXPECT_EQ(WaitForSingleObject(m, 60000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    // Released properly, it is no longer abandoned.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(SyncProcessTest, ReleasedByTheOtherProcessItIsTakenNormally) {
    const std::string marker = kivo::test::freshDir("holder") + "/owned";
    pid_t pid = startHolder("kivoTestRelease", marker, "release");
    ASSERT_TRUE(waitForFile(marker));
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "kivoTestRelease");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    // This is the cue to let go: the wait before it times out and the one after it succeeds.
    kivo::test::writeFile(marker + ".go", "go");
    EXPECT_EQ(WaitForSingleObject(m, 60000), WAIT_OBJECT_0);
    int status = exitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status));
    // WAIT_OBJECT_0 above rather than WAIT_ABANDONED, together with exit code 0, shows a proper
    // release before the end.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Our ownership outlives the other process; a second start must wait for our release.
    pid = startHolder("kivoTestRelease", marker + "2", "release");
    // Gives the second helper time to start and reach the mutex. Its marker must still be missing,
    // as this thread holds the mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    struct stat st {};
    EXPECT_NE(::stat((marker + "2").c_str(), &st), 0);
    EXPECT_TRUE(ReleaseMutex(m));
    ASSERT_TRUE(waitForFile(marker + "2"));
    kivo::test::writeFile(marker + "2.go", "go");
    status = exitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseHandle(m);
}

TEST(SyncProcessTest, OpenFailsForAMutexThatNoProcessHas) {
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "kivoTestNobodyHasThis"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A name cannot reach outside the runtime folder.
    HANDLE m = CreateMutexA(nullptr, FALSE, "..\\..\\escape/../x");
    // The name is accepted despite its separators and dots, but no file "x" may appear in the test
    // directory.
    ASSERT_NE(m, nullptr);
    struct stat st {};
    EXPECT_NE(::stat((kivo::test::testDir() + "/x").c_str(), &st), 0);
    CloseHandle(m);
}

}  // namespace
