// Command lines: Windows' documented splitting examples, quoting that splits back, the own command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "win/error.h"
#include "win/files.h"
#include "win/process.h"

using kivo::win::splitCommandLine;
using V = std::vector<std::string>;

namespace {

// Passing false splits the first word like any other argument, not as a program name. Before a
// quote, each pair of backslashes gives one, and an odd one left over makes the quote literal;
// elsewhere backslashes stay as they are. In the fifth case four backslashes become two and the
// quote opens, so the blank stays inside. A doubled quote inside quotes gives one quote and the
// quoting goes on.
TEST(CommandLine, ArgumentsSplitAsTheCRuntimeDocumentsThem) {
    // The examples of the C runtime's documentation, after the program name.
    struct Case {
        const char* line;
        V args;
    };
    const Case cases[] = {
        {R"("a b c" d e)", {"a b c", "d", "e"}},
        {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
        {R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
        {R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
        {R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
        {R"(a"b"" c d)", {"ab\" c d"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"("" x "")", {"", "x", ""}},
        {"  \tspaced\t  out  ", {"spaced", "out"}},
        {R"(trailing\)", {"trailing\\"}},
        {"", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(splitCommandLine(k.line, false), k.args) << k.line;
}

TEST(CommandLine, TheProgramNameTakesQuotesButNoEscapes) {
    EXPECT_EQ(splitCommandLine(R"("C:\Program Files\x.exe" -s)"), (V{"C:\\Program Files\\x.exe", "-s"}));
    // In the program name the backslash before the blank is plain text, and the blank ends the
    // name.
    EXPECT_EQ(splitCommandLine(R"(C:\dir\x.exe\ "a b")"), (V{"C:\\dir\\x.exe\\", "a b"}));
    EXPECT_EQ(splitCommandLine(R"(C:\"Program Files"\x.exe arg)"), (V{"C:\\Program Files\\x.exe", "arg"}));
    // From the second argument on escapes count again: two backslashes before the quote give one,
    // and the unclosed quote runs to the end.
    EXPECT_EQ(splitCommandLine(R"(prog a\\"b c")"), (V{"prog", "a\\b c"}));
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
    const V args = {"prog", "plain", "two words", "", "ends\\", "in \"quotes\"", "back\\\\slash\\\"",
                    "\t",   "a\\\\"};
    std::string line = kivo::win::joinCommandLine(args);
    EXPECT_EQ(splitCommandLine(line), args) << line;
    EXPECT_EQ(kivo::win::quoteArgument("simple"), "simple");
    // The final backslash is doubled, or it would escape the closing quote.
    EXPECT_EQ(kivo::win::quoteArgument("a b\\"), "\"a b\\\\\"");
}

TEST(CommandLine, CommandLineToArgvWGivesOneFreeableBlock) {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(LR"(kel471B.exe "Start By" \"x\")", &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::wstring(argv[0]), L"kel471B.exe");
    EXPECT_EQ(std::wstring(argv[1]), L"Start By");
    EXPECT_EQ(std::wstring(argv[2]), L"\"x\"");
    EXPECT_EQ(argv[3], nullptr);
    // Frees the pointer array and the strings together, so no argv entry may be used afterwards.
    LocalFree(argv);
    argv = CommandLineToArgvW(L"", &n);  // empty: the program's own path
    ASSERT_EQ(n, 1);
    EXPECT_NE(std::wstring(argv[0]).find(L"/"), std::wstring::npos);
    LocalFree(argv);
}

TEST(CommandLine, TheOwnCommandLineSplitsBackIntoTheArguments) {
    std::string line = GetCommandLineA();
    EXPECT_EQ(splitCommandLine(line), kivo::win::commandLineArguments()) << line;
    EXPECT_FALSE(kivo::win::commandLineArguments().empty());
    std::wstring wide = GetCommandLineW();
    EXPECT_EQ(wide.size(), line.size());  // the test's arguments are ASCII
}

TEST(Environment, NamesWithoutCaseWindowsNamesAndExpansion) {
    ASSERT_TRUE(SetEnvironmentVariableA("KivoTestVar", "value 1"));
    char b[64];
    // On success the length comes back without the terminator: 7 for "value 1".
    EXPECT_EQ(GetEnvironmentVariableA("KIVOTESTVAR", b, sizeof b), 7u);
    EXPECT_STREQ(b, "value 1");
    EXPECT_EQ(GetEnvironmentVariableA("KivoTestVar", b, 3), 8u);  // too small: size with terminator
    // A null value deletes the variable.
    ASSERT_TRUE(SetEnvironmentVariableA("KivoTestVar", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("KivoTestVar", b, sizeof b), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    // The equals sign separates name and value, so a name cannot contain it.
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));

    char out[MAX_PATH];
    std::string home = std::getenv("HOME");
    DWORD n = ExpandEnvironmentStringsA("%USERPROFILE%\\My Documents\\My Music", out, sizeof out);
    EXPECT_EQ(std::string(out), home + "\\My Documents\\My Music");
    // The added text has 22 characters, and this count includes the terminator.
    EXPECT_EQ(n, home.size() + 23);
    // An unknown name stays with its percent signs, as does the single one at the end: 25
    // characters and the terminator.
    EXPECT_EQ(ExpandEnvironmentStringsA("%NO_SUCH_KIVO_VAR%\\x 100%", out, sizeof out), 26u);
    EXPECT_STREQ(out, "%NO_SUCH_KIVO_VAR%\\x 100%");
    EXPECT_EQ(ExpandEnvironmentStringsA("%home%", out, 2), home.size() + 1);  // too small: the size needed
}

}  // namespace
