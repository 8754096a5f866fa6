// The test log on the virtual clock, its files read back by Python: names, lines, line ends, rotation,
// the run number across engine restarts, the setting that switches it and unwritable files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "ProductIniTestSupport.h"
#include "TestLog.h"
#include "UiRegData.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"

namespace {

constexpr int64_t T0 = 1767225600;  // seconds since 1970

// One log file as Python read it.
struct LogFile {
    std::string name;
    std::vector<std::string> lines;
    bool endsWithLineEnd = false;
    int bareLineEnds = 0;
};

std::vector<LogFile> readLogFiles(const std::string& folder) {
    std::vector<LogFile> files;
    std::istringstream out(runTestScript("read_test_log.py", "files " + shellQuoted(folder)));
    std::string line;
    while (std::getline(out, line)) {
        const std::string tag = line.substr(0, line.find(' '));
        const std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        if (tag == "FILE") files.push_back(LogFile{rest, {}, false, 0});
        if (tag == "LINE") files.back().lines.push_back(rest);
        if (tag == "END") files.back().endsWithLineEnd = rest == "crlf";
        if (tag == "BARE") files.back().bareLineEnds = std::stoi(rest);
    }
    return files;
}

// The local "yymmdd_hhnnss" of T0 + offset, as Python formats it.
std::string stamp(int offset) {
    std::string text = runTestScript("read_test_log.py", "stamp " + std::to_string(T0 + offset));
    return text.substr(0, text.find('\n'));
}

class TestLogTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        kivo::win::testing::installVirtualClock(1000000, T0 * 1000000);
        folder_ = kivo::test::freshDir("logs");
        setTestLogFolder(folder_);
        setTestLogErrorHandler([this](const std::string& path) { reported_.push_back(path); });
        getUiRegData().bSaveTestResult.setValue(1);
    }
    void TearDown() override {
        setTestLogErrorHandler(nullptr);
        setTestLogFolder("");
        kivo::win::testing::removeVirtualClock();
        ProgramFolderTest::TearDown();
    }
    void at(int offset) { kivo::win::testing::setVirtualWallMicros((T0 + offset) * 1000000); }
    // The number n of a run file named base + "_" + n + ".txt".
    static int runNumber(const std::string& name, const std::string& base) {
        EXPECT_EQ(name.rfind(base + "_", 0), 0u) << name;
        return std::stoi(name.substr(base.size() + 1));
    }

    std::string folder_;
    std::vector<std::string> reported_;
};

const std::string ENGINE_STARS(56, '*');
const std::string RUN_STARS(55, '*');

TEST_F(TestLogTest, EngineAndRunFilesHoldTheirStarRowsAndTimesWithCrLfLineEnds) {
    openTestLog();
    at(5);
    logTestStart();
    at(65);
    logTestStop();
    at(70);
    closeTestLog();

    const std::vector<LogFile> files = readLogFiles(folder_);
    ASSERT_EQ(files.size(), 2u);
    const LogFile& engine = files[0];
    EXPECT_EQ(engine.name, stamp(0) + ".txt");
    EXPECT_EQ(engine.lines, (std::vector<std::string>{ENGINE_STARS, "RDX418 Test start from : " + stamp(0),
                                                      "RDX418 Test stop at    : " + stamp(70)}));
    EXPECT_FALSE(engine.endsWithLineEnd);
    const LogFile& run = files[1];
    runNumber(run.name, stamp(0));
    EXPECT_EQ(run.lines, (std::vector<std::string>{RUN_STARS, "***Start Test " + stamp(5),
                                                   "***Stop Test " + stamp(65)}));
    EXPECT_TRUE(run.endsWithLineEnd);
    EXPECT_EQ(engine.bareLineEnds + run.bareLineEnds, 0);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(TestLogTest, RunFilesRotateAfter21TestsAndTheirNumberGoesOnAcrossEngineRestarts) {
    openTestLog();
    for (int i = 0; i < 21; ++i) {
        logTestStart();
        logTestStop();
    }
    // The 22nd test opens the next file; a second start without a stop stays in it.
    logTestStart();
    logTestStart();
    logTestStop();
    closeTestLog();
    at(100);        // the engine is started again
    logTestStop();  // a stop without a start writes nothing
    openTestLog();
    logTestStart();
    logTestStop();
    closeTestLog();

    const std::vector<LogFile> files = readLogFiles(folder_);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].name, stamp(0) + ".txt");
    const int n = runNumber(files[1].name, stamp(0));
    EXPECT_EQ(files[1].lines.size(), 21u * 3);
    EXPECT_EQ(runNumber(files[2].name, stamp(0)), n + 1);
    EXPECT_EQ(files[2].lines,
              (std::vector<std::string>{RUN_STARS, "***Start Test " + stamp(0), RUN_STARS,
                                        "***Start Test " + stamp(0), "***Stop Test " + stamp(0)}));
    EXPECT_EQ(files[3].name, stamp(100) + ".txt");
    EXPECT_EQ(runNumber(files[4].name, stamp(100)), n + 2);
    EXPECT_EQ(files[4].lines.size(), 3u);
}

TEST_F(TestLogTest, SaveTestResultIsReadAnewByEveryOperation) {
    getUiRegData().bSaveTestResult.setValue(0);
    openTestLog();
    logTestStart();
    logTestStop();
    closeTestLog();
    EXPECT_TRUE(readLogFiles(folder_).empty());

    getUiRegData().bSaveTestResult.setValue(1);
    openTestLog();
    getUiRegData().bSaveTestResult.setValue(0);
    logTestStart();
    logTestStop();
    getUiRegData().bSaveTestResult.setValue(1);
    logTestStart();
    getUiRegData().bSaveTestResult.setValue(0);
    closeTestLog();

    const std::vector<LogFile> files = readLogFiles(folder_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].lines.size(), 2u);  // no stop line
    EXPECT_EQ(files[1].lines, (std::vector<std::string>{RUN_STARS, "***Start Test " + stamp(0)}));
}

TEST_F(TestLogTest, AFileThatCannotBeOpenedIsReportedOnceAndTheOtherFileIsStillWritten) {
    // A folder in the engine file's place: only the run files can be written.
    ASSERT_EQ(mkdir((folder_ + "/" + stamp(0) + ".txt").c_str(), 0700), 0);
    openTestLog();
    logTestStart();
    logTestStop();
    closeTestLog();
    EXPECT_EQ(reported_, std::vector<std::string>{folder_ + "/" + stamp(0) + ".txt"});
    const std::vector<LogFile> files = readLogFiles(folder_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].lines.size(), 3u);

    // A folder that does not exist: each file once, however often it is tried.
    reported_.clear();
    const std::string missing = folder_ + "/no/such/folder";
    setTestLogFolder(missing);
    at(10);
    openTestLog();
    logTestStart();
    logTestStop();
    logTestStart();
    closeTestLog();
    ASSERT_EQ(reported_.size(), 3u);
    EXPECT_EQ(reported_[0], missing + "/" + stamp(10) + ".txt");
    EXPECT_EQ(runNumber(reported_[2].substr(missing.size() + 1), stamp(10)),
              runNumber(reported_[1].substr(missing.size() + 1), stamp(10)) + 1);
}

}  // namespace
