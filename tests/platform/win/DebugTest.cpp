// Debug output to the sink and the capture, and FormatMessage's system texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/debug.h"
#include "win/error.h"
#include "win/process.h"

namespace {

using kivo::win::testing::resetDebugOutput;
using kivo::win::testing::setDebugCapture;

// Checks where debug text ends up and how system error codes become text. The sink is picked from
// KIVO_DEBUG_OUTPUT at the first output after a reset and then kept, and the sink and the capture
// outlive a single test, so the fixture resets both before and after each one. The sink tests set
// the variable, print and read the log files back, while the capture test collects the texts in
// memory. The last two tests print nothing and look at the message lookup, through FormatMessage
// and through systemErrorText.
class DebugTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied because a later setenv may invalidate the pointer from getenv; the
        // null check is needed because std::string cannot be built from null.
        saved_ = std::getenv("KIVO_DEBUG_OUTPUT") ? std::getenv("KIVO_DEBUG_OUTPUT") : "";
        resetDebugOutput();
    }
    void TearDown() override {
        // Restored before the reset, so that the next output picks its sink from the old value.
        setenv("KIVO_DEBUG_OUTPUT", saved_.c_str(), 1);
        resetDebugOutput();
    }
    std::string saved_;
};

TEST_F(DebugTest, LinesOfManyThreadsStayWhole) {
    const std::string path = kivo::test::freshDir("dbg") + "/out.log";
    setenv("KIVO_DEBUG_OUTPUT", path.c_str(), 1);
    resetDebugOutput();
    constexpr int kThreads = 6, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(200 + (i * 37) % 900, static_cast<char>('a' + t));
                if (i % 2) text += "\n";  // with or without its own line end
                OutputDebugStringA(text.c_str());
            }
        });
    // The file is read after the join, when no thread can still be writing.
    for (auto& th : threads) th.join();
    std::istringstream in(kivo::test::readFile(path));
    std::regex pattern("thread ([0-9]) line ([0-9]+) ([a-z]+)");
    std::map<int, int> nextLine;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        // The pattern must match the whole line, so an empty line from a doubled line end fails
        // here as well.
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << line.substr(0, 80);
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(m[3].str(), std::string(200 + (i * 37) % 900, static_cast<char>('a' + t)));
        EXPECT_EQ(nextLine[t]++, i);  // each thread's lines in its order
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(DebugTest, SinkIsReadAgainAfterReset) {
    const std::string dir = kivo::test::freshDir("dbg");
    setenv("KIVO_DEBUG_OUTPUT", (dir + "/one.log").c_str(), 1);
    OutputDebugStringA("first");
    setenv("KIVO_DEBUG_OUTPUT", (dir + "/two.log").c_str(), 1);
    OutputDebugStringA("second");  // the sink was chosen at the first output
    resetDebugOutput();
    OutputDebugStringW(L"th\u00efrd");
    // Neither text brought a line end, so the sink added one to each.
    EXPECT_EQ(kivo::test::readFile(dir + "/one.log"), "first\nsecond\n");
    EXPECT_EQ(kivo::test::readFile(dir + "/two.log"), "th\xC3\xAFrd\n");
    setenv("KIVO_DEBUG_OUTPUT", "none", 1);
    resetDebugOutput();
    OutputDebugStringA("dropped");
    // Unchanged content shows that "none" did not fall back to the file used before.
    EXPECT_EQ(kivo::test::readFile(dir + "/two.log"), "th\xC3\xAFrd\n");
}

TEST_F(DebugTest, CaptureReceivesEachTextAsGiven) {
    setenv("KIVO_DEBUG_OUTPUT", "", 1);
    resetDebugOutput();
    std::mutex mutex;
    std::vector<std::string> seen;
    setDebugCapture([&](const std::string& text) {
        // One of the texts arrives on another thread, so the vector needs the lock.
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(text);
    });
    OutputDebugStringA("no line end");
    OutputDebugStringA("two\nlines\n");
    // A null text still reaches the capture, as an empty string, and counts as one of the four.
    OutputDebugStringA(nullptr);
    // Joining here lets the checks below read the vector without the lock.
    std::thread([] { OutputDebugStringW(L"wide \u65e5\u672c"); }).join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "no line end");
    EXPECT_EQ(seen[1], "two\nlines\n");
    EXPECT_EQ(seen[2], "");
    EXPECT_EQ(seen[3], "wide \xE6\x97\xA5\xE6\x9C\xAC");
    // The capture refers to the local mutex and vector, so it has to go before they do.
    resetDebugOutput();  // removes the capture
    OutputDebugStringA("after");
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(IsDebuggerPresent());
}

TEST_F(DebugTest, FormatMessageGivesTheSystemText) {
    char buffer[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer), "The system cannot find the file specified.\r\n");
    // The returned length leaves out the terminating zero but counts the "\r\n": 42 + 2 = 44.
    EXPECT_EQ(n, std::string(buffer).size());
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                       ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr);
    // With the width mask the text comes without its closing "\r\n".
    EXPECT_EQ(std::string(buffer), "Access is denied.");
    // Too small a buffer, and an unknown code.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 5, nullptr),
              0u);
    // The 17 characters of "Access is denied." cannot fit into 5 bytes, and the call returns 0
    // instead of a shortened text.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buffer, sizeof buffer, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buffer, sizeof buffer, nullptr), 0u);

    LPSTR allocated = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is the address of a pointer that the call fills in,
    // hence the cast and the size of 0. The caller owns the memory and frees it with LocalFree.
    n = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_INVALID_HANDLE, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::string(allocated), "The handle is invalid.\r\n");
    // 22 characters of text and 2 for the line end.
    EXPECT_EQ(n, 24u);
    LocalFree(allocated);

    LPWSTR wide = nullptr;
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_SUCCESS, 0,
                       reinterpret_cast<LPWSTR>(&wide), 0, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), L"The operation completed successfully.\r\n");
    LocalFree(wide);
}

TEST_F(DebugTest, EveryErrorCodeOfTheLayerHasAText) {
    const DWORD codes[] = {
        ERROR_PATH_NOT_FOUND,     ERROR_INVALID_PARAMETER,   ERROR_MORE_DATA,      ERROR_NO_MORE_ITEMS,
        ERROR_ALREADY_EXISTS,     ERROR_MOD_NOT_FOUND,       ERROR_PROC_NOT_FOUND, ERROR_NOT_OWNER,
        ERROR_PRIVILEGE_NOT_HELD, ERROR_INSUFFICIENT_BUFFER, ERROR_BADDB,          ERROR_TIMEOUT};
    for (DWORD code : codes) {
        std::string text = kivo::win::systemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        // A full stop as the last character also means that the "\r\n" seen in the FormatMessage
        // tests is gone.
        EXPECT_EQ(text.back(), '.') << code;
    }
}

}  // namespace
