// The trace utility: its switches and log file in the registry, the line format, the log file's text.
#include "trace/Trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/registry.h"

namespace {

using Category = TRACE_CATEGORY_T<64>;
// Each entry is a default switch and a name, and its index is the category number given to
// TracePrint. Category 1, J_QUIET, is the one that starts switched off.
const Category kTable[] = {{1, L"J_ERROR"}, {0, L"J_QUIET"}, {1, L"J_DATA_V"}};
constexpr DWORD kCount = 3;
// The last part of this path is also the name that begins each trace line the tests expect.
const char* kKey = "SOFTWARE\\KbmDebug\\test_irtrace";

// Each test starts without the registry key and collects the debugger's text in debugLines_. A
// test that wants other settings must plant them before it calls TraceInit, because the switches
// are read there.
class Trace : public ::testing::Test {
  protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
        kivo::win::testing::setDebugCapture([this](const std::string& text) { debugLines_.push_back(text); });
    }
    void TearDown() override {
        // Ends the trace even when a failed ASSERT left the test early. Several tests have already
        // called TraceUninit by now, so a second call must do no harm.
        TraceUninit();
        // The capture function holds a pointer to this fixture and must be removed before the
        // fixture is destroyed.
        kivo::win::testing::setDebugCapture({});
    }

    // Returns 0xdead when the key cannot be opened, and value starts with the same mark, so a
    // missing entry is not mistaken for a switch that is 0 or 1.
    static DWORD readDword(const char* name, DWORD* type = nullptr) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xdead;
        DWORD t = 0, value = 0xdead, size = sizeof value;
        RegQueryValueExA(key, name, nullptr, &t, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (type) *type = t;
        return value;
    }
    static void setValue(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        // RegCreateKeyExA opens the key or creates it, so a value can be set before the first
        // TraceInit. A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void setLogName(const std::string& path) {
        // The size of a REG_SZ value includes its terminating zero, hence the + 1.
        setValue("LogName", REG_SZ, path.c_str(), static_cast<DWORD>(path.size() + 1));
    }
    // The log file through iconv, which knows nothing of us.
    static std::string logText(const std::string& path) {
        std::string text;
        EXPECT_EQ(kivo::test::runCommand("iconv -f UTF-16LE -t UTF-8 '" + path + "'", &text), 0);
        return text;
    }

    std::vector<std::string> debugLines_;
};

TEST_F(Trace, FirstRunWritesEveryDefaultAndAnEmptyLogNameAndTracesToTheDebugger) {
    TraceInit(nullptr, kTable, kCount);
    DWORD type = 0;
    EXPECT_EQ(readDword("J_ERROR", &type), 1u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(readDword("J_QUIET"), 0u);
    EXPECT_EQ(readDword("J_DATA_V"), 1u);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starts as "x" so that the empty string found below must have come from the registry.
    char logName[16] = "x";
    DWORD size = sizeof logName;
    EXPECT_EQ(RegQueryValueExA(key, "LogName", nullptr, &type, reinterpret_cast<BYTE*>(logName), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(logName, "");
    RegCloseKey(key);

    TracePrint(0, L"FAILED(eCode=0x%x) in %s", 0xE0000011u, L"CXMLAdapter::Save");
    TracePrint(1, L"quiet");
    TracePrint(2, L"%d", 7);
    // Three calls give two lines, because category 1 is off by default.
    ASSERT_EQ(debugLines_.size(), 2u);
    // The category name is set to the right in ten columns: three spaces before the seven letters
    // of J_ERROR, two before the eight of J_DATA_V.
    std::regex line(
        R"(test_irtrace\(tid [ 0-9a-f]{4,}\) +\d+:\[   J_ERROR\] - FAILED\(eCode=0xe0000011\) in )"
        R"(CXMLAdapter::Save\r\n)");
    EXPECT_TRUE(std::regex_match(debugLines_[0], line)) << debugLines_[0];
    EXPECT_NE(debugLines_[1].find("[  J_DATA_V] - 7\r\n"), std::string::npos) << debugLines_[1];
}

TEST_F(Trace, SwitchesTakeEffectAtTheNextStartOnly) {
    TraceInit(nullptr, kTable, kCount);
    DWORD off = 0, on = 1;
    // The registry is changed while the trace runs. The two prints that follow must still obey the
    // values TraceInit read at the start.
    setValue("J_ERROR", REG_DWORD, &off, sizeof off);
    setValue("J_QUIET", REG_DWORD, &on, sizeof on);
    TracePrint(0, L"still on");
    TracePrint(1, L"still off");
    ASSERT_EQ(debugLines_.size(), 1u);
    TraceUninit();

    TraceInit(nullptr, kTable, kCount);
    TracePrint(0, L"now off");
    TracePrint(1, L"now on");
    // The total is one line from the first run and one from the second; "now off" must not be
    // among them.
    ASSERT_EQ(debugLines_.size(), 2u);
    EXPECT_NE(debugLines_[1].find("now on"), std::string::npos);
}

TEST_F(Trace, AValueOfAnotherTypeIsReplacedByTheDefault) {
    // The text "1" is not converted to a number: the entry becomes a REG_DWORD with the table's
    // default, 0. The size 2 is the digit and its zero.
    setValue("J_QUIET", REG_SZ, "1", 2);
    TraceInit(nullptr, kTable, kCount);
    DWORD type = 0;
    EXPECT_EQ(readDword("J_QUIET", &type), 0u);
    EXPECT_EQ(type, REG_DWORD);
    TracePrint(1, L"off by default");
    EXPECT_TRUE(debugLines_.empty());
}

TEST_F(Trace, CategoriesOutsideTheTablePrintNothing) {
    TraceInit(nullptr, kTable, kCount);
    // kCount is 3 and the last valid index is 2, so this is the first category outside the table.
    // The next call tries the largest DWORD, which would be -1 if it were compared as a signed
    // number.
    TracePrint(kCount, L"past the end");
    TracePrint(0xffffffffu, L"far past");
    EXPECT_TRUE(debugLines_.empty());
}

TEST_F(Trace, ALogFileGetsUtf16LinesAppendedAcrossRuns) {
    std::string path = kivo::test::freshDir("trace") + "/KeyBeam.log";
    setLogName(path);
    // With the virtual clock the time in each line is exact. It counts from TraceInit: the first
    // line comes 1234 ms after it, and the second run starts again at 0.
    kivo::win::testing::installVirtualClock();
    TraceInit(nullptr, kTable, kCount);
    kivo::win::testing::advanceVirtualClock(1234);
    TracePrint(0, L"first run \u00e9");
    TraceUninit();
    TraceInit(nullptr, kTable, kCount);
    TracePrint(2, L"second run %hs", "narrow");
    TraceUninit();
    // Once LogName holds a path, the lines go to the file and the debugger gets none.
    EXPECT_TRUE(debugLines_.empty());

    std::string raw = kivo::test::readFile(path);
    ASSERT_GE(raw.size(), 2u);
    // Both sides are plain char, so the comparison holds whether char is signed or not.
    EXPECT_FALSE(raw[0] == '\xff' && raw[1] == '\xfe') << "no byte-order mark";
    std::string text = logText(path);
    // A full match of the whole text proves that the second run added its line after the first
    // one's instead of replacing the file.
    std::regex expected(R"(test_irtrace\(tid [ 0-9a-f]{4,}\)   1234:\[   J_ERROR\] - first run é\r\n)"
                        R"(test_irtrace\(tid [ 0-9a-f]{4,}\)      0:\[  J_DATA_V\] - second run narrow\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(Trace, LinesOfManyThreadsNeverMix) {
    std::string path = kivo::test::freshDir("threads") + "/trace.log";
    setLogName(path);
    TraceInit(nullptr, kTable, kCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                TracePrint(0, L"thread %d line %d %s", t, i, L"abcdefghijklmnopqrstuvwxyz");
        });
    for (auto& th : threads) th.join();
    TraceUninit();
    std::string text = logText(path);
    // The pattern ends in \r because the loop below cuts the text at \n and leaves the \r on each
    // line.
    std::regex line(
        R"(test_irtrace\(tid [ 0-9a-f]{4,}\) +\d+:\[   J_ERROR\] - thread \d line \d+ [a-z]{26}\r)");
    size_t count = 0, start = 0;
    // Counts complete lines: start moves past each \n, and a rest without one is not counted. Four
    // threads with 50 lines each must give 200, so lost lines show as well as mixed ones.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++count)
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line))
            << text.substr(start, end - start);
    EXPECT_EQ(count, 200u);
}

TEST_F(Trace, AKeyWithoutRightsPrintsNothingAndFailsNothing) {
    // The key can then be neither read nor written, so TraceInit gets no switches, and even
    // J_ERROR, which is on by default, stays silent.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, kKey,
                                                   kivo::win::testing::KeyProtection::DenyAll),
              ERROR_SUCCESS);
    TraceInit(nullptr, kTable, kCount);
    TracePrint(0, L"nobody hears this");
    EXPECT_TRUE(debugLines_.empty());
    // The protection must go before the next test, whose SetUp has to delete this key.
    kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, kKey, kivo::win::testing::KeyProtection::None);
}

TEST_F(Trace, ATextLongerThanTheLineIsCutAndStillEndsTheLine) {
    TraceInit(nullptr, kTable, kCount);
    std::wstring longText(5000, L'y');
    TracePrint(0, L"%s%s", longText.c_str(), longText.c_str());
    ASSERT_EQ(debugLines_.size(), 1u);
    const std::string& line = debugLines_[0];
    EXPECT_EQ(line.size(), TRACE_LINE_CHARS - 1);  // ASCII: one byte per character, zero not counted
    // The cut falls in the text and not in the line end: room is kept for \r\n after the last y.
    EXPECT_EQ(line.substr(line.size() - 3), "y\r\n");
}

TEST_F(Trace, PrintingBeforeInitOrAfterUninitIsHarmless) {
    TracePrint(0, L"before");
    TraceInit(nullptr, kTable, kCount);
    TraceUninit();
    TracePrint(0, L"after");
    EXPECT_TRUE(debugLines_.empty());
}

}  // namespace
