// The per-process test machine: folders and environment set before any test runs.
#include "kivotest/TestEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kivo::test {
namespace {

// Gives the test process a private folder tree, points the environment at it and offers small file
// and command helpers. One static string holds the folder's path: setUpTestDir creates the tree
// and sets it, adoptTestDir sets it to a folder that exists already. One of the two must run
// before freshDir, which builds its paths on that string.
std::string& dirStorage() {
    static std::string dir;
    return dir;
}

}  // namespace

void setUpTestDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/kivo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so base holds the real path from here on.
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    dirStorage() = base;
    for (const char* sub : {"drive_c", "drive_d", "run", "config", "data", "home"}) {
        std::filesystem::create_directories(base + "/" + sub);
    }
    // The XDG rules ask for a runtime folder that only its owner can enter.
    chmod((base + "/run").c_str(), 0700);
    setenv("KIVO_REGISTRY", (base + "/registry.db").c_str(), 1);
    setenv("KIVO_DRIVE_C", (base + "/drive_c").c_str(), 1);
    setenv("KIVO_DRIVE_D", (base + "/drive_d").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("KIVO_DEBUG_OUTPUT", (base + "/debug.log").c_str(), 1);
    // The last argument 0 keeps a platform that the caller has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

void adoptTestDir(const char* dir) {
    dirStorage() = dir;
}

void tearDownTestDir() {
    // An empty path means that no folder was set up.
    if (dirStorage().empty() || std::getenv("KIVO_KEEP_TEST_DIR")) return;
    // With an error code remove_all does not throw, so a failed removal is passed over.
    std::error_code ec;
    std::filesystem::remove_all(dirStorage(), ec);
}

const std::string& testDir() {
    return dirStorage();
}

std::string freshDir(const std::string& name) {
    // The counter is shared by all names: air-0 may be followed by ffprobe-1.
    static std::atomic<int> counter{0};
    std::string dir = testDir() + "/" + name + "-" + std::to_string(counter++);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string testProgram(const std::string& name) {
    return std::string(KIVO_TEST_BIN_DIR) + "/" + name;
}
std::string binDir() {
    return KIVO_BIN_DIR;
}
std::string sourceDir() {
    return KIVO_SOURCE_DIR;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Captures standard output only. Returns the exit code, or -1 when the command could not be
// started or did not exit normally.
int runCommand(const std::string& commandLine, std::string* output) {
    FILE* p = popen(commandLine.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kivo::test
