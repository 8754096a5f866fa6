// The factory test log: one file per engine start, and numbered run files with each test's start and
// stop time, written beside the program while the UI setting "bSaveTestResult" is on.
#pragma once

#include <functional>
#include <string>

// Receives, once for each, the path of a log file that could not be created or opened.
using TestLogErrorHandler = std::function<void(const std::string& path)>;

// When the engine starts: a new base name from the local time and the engine file's first lines.
void openTestLog();
// When the engine stops: the engine file's stop line; the run file is closed.
void closeTestLog();
void logTestStart();
void logTestStop();

// The folder of the log files; empty (the default) is the program folder.
void setTestLogFolder(const std::string& folder);
void setTestLogErrorHandler(TestLogErrorHandler handler);
