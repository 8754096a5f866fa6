// The test log's process-wide state: base name, the open run file, its number and the starts in it.
#include "TestLog.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "UiRegData.h"
#include "win/clock.h"
#include "win/files.h"

namespace {

// The station's own files end their lines so, whatever the system writing them.
constexpr const char* LINE_END = "\r\n";
constexpr int ENGINE_STAR_COUNT = 56;
constexpr int RUN_STAR_COUNT = 55;
// A run file takes this many starts before the next stop closes it.
constexpr int STARTS_PER_RUN_FILE = 20;

std::string timeStamp() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d_%02d%02d%02d", t.wYear % 100, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

class TestLog {
  public:
    void open();
    void close();
    void testStart();
    void testStop();

    void setFolder(const std::string& folder) {
        std::lock_guard<std::mutex> guard(lock_);
        folder_ = folder;
    }
    void setErrorHandler(TestLogErrorHandler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        handler_ = std::move(handler);
    }

  private:
    static bool enabled() { return getUiRegData().bSaveTestResult.getValue() != 0; }
    std::string engineFile() const { return base_ + ".txt"; }
    // Opens for writing from the start or at the end; a failure is noted for the handler.
    bool openFile(std::ofstream& file, const std::string& path, bool append);
    static void writeLine(std::ofstream& file, const std::string& text);
    // Hands the failures noted under the lock to the handler, outside it.
    void reportFailures(std::unique_lock<std::mutex>& guard);

    std::mutex lock_;
    std::string folder_;
    std::string base_;
    std::ofstream runFile_;
    int runFileNumber_ = 0;
    int startsInRunFile_ = 0;
    TestLogErrorHandler handler_;
    std::set<std::string> reported_;
    std::vector<std::string> pending_;
};

bool TestLog::openFile(std::ofstream& file, const std::string& path, bool append) {
    file.open(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (file.is_open()) return true;
    file.clear();
    if (reported_.insert(path).second) pending_.push_back(path);
    return false;
}

void TestLog::writeLine(std::ofstream& file, const std::string& text) {
    file << text << LINE_END << std::flush;
}

void TestLog::reportFailures(std::unique_lock<std::mutex>& guard) {
    std::vector<std::string> failed;
    failed.swap(pending_);
    TestLogErrorHandler handler = handler_;
    guard.unlock();
    if (handler)
        for (const std::string& path : failed) handler(path);
}

void TestLog::open() {
    std::unique_lock<std::mutex> guard(lock_);
    const std::string folder = folder_.empty() ? kivo::win::programDirectory() : folder_;
    const std::string started = timeStamp();
    base_ = folder + "/" + started;
    if (!enabled()) return;
    std::ofstream file;
    if (openFile(file, engineFile(), false)) {
        writeLine(file, std::string(ENGINE_STAR_COUNT, '*'));
        writeLine(file, "RDX418 Test start from : " + started);
    }
    reportFailures(guard);
}

void TestLog::close() {
    std::unique_lock<std::mutex> guard(lock_);
    std::ofstream file;
    if (enabled() && !base_.empty() && openFile(file, engineFile(), true))
        file << "RDX418 Test stop at    : " << timeStamp() << std::flush;
    // Closing writes nothing, so the next engine's first test always starts a file of its own.
    if (runFile_.is_open()) runFile_.close();
    startsInRunFile_ = 0;
    reportFailures(guard);
}

void TestLog::testStart() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!enabled() || base_.empty()) return;
    if (!runFile_.is_open()) {
        const std::string path = base_ + "_" + std::to_string(runFileNumber_) + ".txt";
        ++runFileNumber_;
        openFile(runFile_, path, false);
    }
    if (runFile_.is_open()) {
        writeLine(runFile_, std::string(RUN_STAR_COUNT, '*'));
        writeLine(runFile_, "***Start Test " + timeStamp());
    }
    ++startsInRunFile_;
    reportFailures(guard);
}

void TestLog::testStop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!enabled() || !runFile_.is_open()) return;
    writeLine(runFile_, "***Stop Test " + timeStamp());
    if (startsInRunFile_ > STARTS_PER_RUN_FILE) {
        runFile_.close();
        startsInRunFile_ = 0;
    }
}

TestLog& testLog() {
    static TestLog log;
    return log;
}

}  // namespace

void openTestLog() {
    testLog().open();
}
void closeTestLog() {
    testLog().close();
}
void logTestStart() {
    testLog().testStart();
}
void logTestStop() {
    testLog().testStop();
}
void setTestLogFolder(const std::string& folder) {
    testLog().setFolder(folder);
}
void setTestLogErrorHandler(TestLogErrorHandler handler) {
    testLog().setErrorHandler(std::move(handler));
}
