// An isolated machine for one test process: its own registry, drives, runtime and config folders.
#pragma once

#include <string>

namespace kivo::test {

// The test process's private folder (created before any test runs, removed afterwards
// unless KIVO_KEEP_TEST_DIR is set). It holds:
//   registry.db (KIVO_REGISTRY), drive_c/ (KIVO_DRIVE_C), drive_d/ (KIVO_DRIVE_D),
//   run/ (XDG_RUNTIME_DIR), config/ (XDG_CONFIG_HOME), data/ (XDG_DATA_HOME),
//   home/ (HOME), debug.log (KIVO_DEBUG_OUTPUT).
const std::string& testDir();

// A new empty folder below testDir(), unique within the process.
std::string freshDir(const std::string& name);

// Path of a program built into the tests folder (test helper programs).
std::string testProgram(const std::string& name);
// The build's bin folder, where the system's programs and modules are.
std::string binDir();
// The source tree, for test data.
std::string sourceDir();

// Whole-file helpers for checks.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Runs a command line through /bin/sh (tests only: ffprobe, python3 checks) and
// gives its exit status and standard output.
int runCommand(const std::string& commandLine, std::string* output = nullptr);

}  // namespace kivo::test
