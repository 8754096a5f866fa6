// Processes: children by Windows names with their arguments, exit codes, waits, termination, WinExec.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"
#include "win/sync.h"

namespace fs = std::filesystem;

namespace {

// Starts real child processes through CreateProcessA, CreateProcessW and WinExec and checks what
// they receive and how they end. The child program win_proc_echo writes a report of its arguments,
// folder and environment to the file named by KIVO_ECHO_OUT, which SetUp points into a fresh
// folder. run starts a command line, waits and returns the report, from which args and field pick
// entries. The report is complete only once the child has ended, so tests that start a child
// directly wait on its handle before they call lines.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::win::testing::resetPaths();
        dir = kivo::test::freshDir("proc");
        out = dir + "/echo.txt";
        setenv("KIVO_ECHO_OUT", out.c_str(), 1);
    }
    void TearDown() override { unsetenv("KIVO_ECHO_VAR"); }

    // Starts `line` and waits for the end; the child's report lines.
    std::vector<std::string> run(const std::string& line, const char* cwd = nullptr, void* env = nullptr,
                                 DWORD* code = nullptr) {
        // CreateProcess takes a writable command line, so the const text is copied first.
        std::string text = line;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_FORCEONFEEDBACK;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, env, cwd, &si, &pi))
            << line;
        // A failed EXPECT does not stop the function. pi began zeroed, so a null handle means that
        // no child was started, and the empty report makes args return nothing and field return
        // "(missing)".
        if (!pi.hProcess) return {};
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD c = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &c));
        if (code) *code = c;
        // The caller owns both handles, so the thread's must be closed too, even though it is not
        // used here.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return lines();
    }
    // Only text ended by a newline counts as a line; an unfinished rest at the end of the file is
    // dropped.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::string all = kivo::test::readFile(out), cur;
        for (char ch : all) {
            if (ch == '\n') {
                v.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        return v;
    }
    static std::vector<std::string> args(const std::vector<std::string>& report) {
        std::vector<std::string> a;
        // rfind with position 0 matches only at the start of the line, so "arg:" inside a value is
        // not mistaken for an entry. The order of the arguments is kept.
        for (auto& l : report)
            if (l.rfind("arg:", 0) == 0) a.push_back(l.substr(4));
        return a;
    }
    // Returns the value of the first line with this key. The text "(missing)" tells an absent key
    // from one with an empty value.
    static std::string field(const std::vector<std::string>& report, const std::string& key) {
        for (auto& l : report)
            if (l.rfind(key + ":", 0) == 0) return l.substr(key.size() + 1);
        return "(missing)";
    }
    std::string dir, out;
};

using V = std::vector<std::string>;

TEST_F(ProcessTest, ChildByWindowsNameGetsItsArgumentsWithoutAShell) {
    // In a\\\"b the first two backslashes make one and the third escapes the quote, giving a\"b.
    // The $(...) and ;|& pieces must arrive as plain text, split only at spaces, which shows that
    // no shell reads the line.
    auto r = run(R"(WIN_PROC_ECHO.exe plain "two words" a\\\"b $(echo no) ;|&)");
    EXPECT_EQ(args(r), (V{"plain", "two words", "a\\\"b", "$(echo", "no)", ";|&"}));
    // A Windows path that does not exist names the program folder's program.
    r = run(R"(c:\Program Files\Kivo\win_proc_echo.exe x)");
    EXPECT_EQ(args(r), (V{"x"}));
    r = run(R"("C:\Program Files\Kivo\Win_Proc_Echo.EXE" "y z")");
    EXPECT_EQ(args(r), (V{"y z"}));
    // The child's own command line splits back into what it was given.
    EXPECT_EQ(kivo::win::splitCommandLine(field(r, "cmdline")),
              (V{"C:\\Program Files\\Kivo\\Win_Proc_Echo.EXE", "y z"}));
}

TEST_F(ProcessTest, FolderEnvironmentAndApplicationName) {
    std::string c = std::getenv("KIVO_DRIVE_C");
    fs::create_directories(c + "/Work Dir");
    auto r = run("win_proc_echo.exe", "c:\\WORK DIR");
    EXPECT_EQ(field(r, "cwd"), c + "/Work Dir");
    // Each entry ends with a null and one more null ends the block. The block replaces the
    // inherited environment, so KIVO_ECHO_OUT must be in it or the child would not know where to
    // report.
    std::string block = "KIVO_ECHO_OUT=" + out + '\0' + "KIVO_ECHO_VAR=from block" + '\0' + '\0';
    r = run("win_proc_echo.exe", nullptr, block.data());
    EXPECT_EQ(field(r, "env"), "from block");
    // With an application name the command line is the child's as it stands.
    std::string line = "first second";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(kivo::test::testProgram("win_proc_echo").c_str(), line.data(), nullptr,
                               nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    EXPECT_EQ(args(lines()), (V{"second"}));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_FALSE(
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "c:\\no\\such", &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, WideCommandLinesStartToo) {
    std::wstring line = L"win_proc_echo.exe \u00fcber \"a b\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The u with umlaut arrives as the UTF-8 bytes C3 BC. The literal is split after them because
    // "b" and "e" are hex digits and would otherwise be read as part of the escape.
    EXPECT_EQ(args(lines()), (V{"\xc3\xbc"
                                "ber",
                                "a b"}));
}

TEST_F(ProcessTest, ChildrenInheritNoDescriptors) {
    int fd = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    // Numbers 0 to 2 are the standard streams, which a child may rightly have open, so the test
    // needs a higher one.
    ASSERT_GT(fd, 2);
    auto r = run("win_proc_echo.exe");
    ::close(fd);
    for (auto& l : r) EXPECT_NE(l, "fd:" + std::to_string(fd));
}

TEST_F(ProcessTest, MissingProgramsFail) {
    std::string line = "no_such_kivo_program.exe a";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // WinExec reports failure in its return value: results up to 31 are errors, larger ones mean
    // that the program was started.
    EXPECT_EQ(WinExec("no_such_kivo_program.exe", SW_SHOW), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    EXPECT_GT(WinExec("win_proc_echo.exe from-winexec", SW_SHOW), 31u);
}

TEST_F(ProcessTest, ExitCodesAndWaitsOnTheProcessHandle) {
    DWORD code = 0;
    run("win_proc_echo --exit=7", nullptr, nullptr, &code);
    EXPECT_EQ(code, 7u);
    // The sleep keeps the child alive long enough for the STILL_ACTIVE and timeout checks and for
    // OpenProcess to reach it by pid.
    std::string line = "win_proc_echo --sleep=400 --exit=3";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // A timeout of 0 only polls the handle and returns at once.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    // The thread handle ends with the process; another handle by pid sees the same end.
    HANDLE again = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pi.dwProcessId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(again, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(again, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(again);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DWORD self = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &self));
    EXPECT_EQ(self, static_cast<DWORD>(STILL_ACTIVE));
}

TEST_F(ProcessTest, TerminateProcessEndsTheChildWithTheGivenCode) {
    // The sleep is far longer than the test needs, so the end and the code 42 come from
    // TerminateProcess and not from the child.
    std::string line = "win_proc_echo --sleep=60000";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 42));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // it has ended already
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // This is a made-up value that no call here returned, used to reach the invalid handle error.
    EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x4321), 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
