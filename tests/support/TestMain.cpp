// main() of every test executable: the isolated machine exists before the first test.
//
// Libraries of the system run code when they are loaded (before main), and that code reads the
// machine's settings. So the test process first makes its private folder and settings, then runs
// itself again as a child that sees them from its first instruction, and removes the folder at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kivotest/LeakSuppressions.h"

namespace kivo::test {
void setUpTestDir();
void adoptTestDir(const char* dir);
void tearDownTestDir();
const std::string& testDir();
}  // namespace kivo::test

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("KIVO_TEST_DIR")) {
        kivo::test::adoptTestDir(dir);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    kivo::test::setUpTestDir();
    setenv("KIVO_TEST_DIR", kivo::test::testDir().c_str(), 1);
    pid_t child = fork();
    if (child < 0) return 125;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv("/proc/self/exe", argv);
        _exit(126);
    }
    // The child gets the terminal's signals itself; the parent only waits and cleans up.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, [](int) {});
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) break;
        kill(child, SIGTERM);
    }
    kivo::test::tearDownTestDir();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
