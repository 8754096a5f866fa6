// Tests of the profile (ini) functions: Windows' reading rules, lists and their truncation, edits, atomic
// saves.
#include "win/profile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"

// Checks the profile functions from outside: a test writes an ini file, calls the Windows-style
// functions on it, and compares the answers, the last error and the bytes left on disk. The
// reading tests run twice over one sample text, with LF and with CRLF line ends. The writing tests
// build their own file in a fresh folder and read it back, so an unwanted change elsewhere in the
// file shows up. Failed and simultaneous writes also use a helper program, since a file size limit
// and a competing writer need processes of their own.
extern char** environ;

namespace {

using kivo::test::readFile;
using kivo::test::writeFile;

// The lines set up the cases that the reading tests look for, such as an unmatched quote or a
// repeated key. A new key or header here also changes the counts and byte sizes expected in
// ListsOfNamesAndTheirTruncation.
const char kSetup[] =
    "; leading comment\n"
    "stray=before any section\n"
    "[Setup]\n"
    "Name = Kivo Tuner   \n"
    "Quoted=\"  spaced  \"\n"
    "Single='one'\n"
    "Mismatch=\"half\n"
    "Empty=\n"
    "NoEquals\n"
    "  Indented\t= yes\n"
    ";Commented=hidden\n"
    "Path=c:\\KivoRecord\\Rec.mpg ; not a comment\n"
    "Eq=a=b\n"
    "dup=first\n"
    "DUP=second\n"
    "Number=  42abc\n"
    "Hex=0x1F\n"
    "Neg=-17\n"
    "Text=abc\n"
    "[setup]\n"
    "Late=hidden by the first section\n"
    "[Other]\n"
    "X=1\n"
    "[ Spaced Section ]\n"
    "Y=2";  // no line end at the end

std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The buffer is filled with x first, so an empty answer proves that the function wrote a
// terminator. The returned count must leave that terminator out: "Kivo Tuner" gives 10.
std::string get(const char* section, const char* key, const char* def, const std::string& file) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    DWORD n = GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file.c_str());
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

// A list answer as a vector, checking the final double zero.
std::vector<std::string> list(const char* buf, DWORD n) {
    // Each item is followed by its zero, and n counts those zeros but not the extra one that
    // closes the list. For the single name A the bytes are A, 0, 0 and n is 2, so the loop takes
    // one item and buf[2] is the closing zero.
    std::vector<std::string> items;
    for (const char* p = buf; p < buf + n; p += std::strlen(p) + 1) items.push_back(p);
    EXPECT_EQ(buf[n], '\0');
    return items;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs the helper with its standard output tied to a pipe and returns its exit code, or -1 if the
// pipe or the start failed or a signal ended it. No shell is involved, so arguments need no
// quoting.
int runHelper(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> full{kivo::test::testProgram("win_reg_ini_writer")};
    full.insert(full.end(), args.begin(), args.end());
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own copy of the write end: read reports the end of the data
    // only when no process holds that end open, so the loop below would otherwise never finish.
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    // Waits only after the output has been read to its end, because a helper blocked on a full
    // pipe would never exit.
    waitpid(pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The parameter picks the line ends of the sample file, true for CRLF. The expected answers are
// the same for both, so a carriage return left on a value or counted in a list fails the CrLf run.
class ProfileRead : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        file_ = kivo::test::freshDir("ini") + "/kivoSetup.ini";
        writeFile(file_, GetParam() ? withCrLf(kSetup) : std::string(kSetup));
    }
    std::string file_;
};

TEST_P(ProfileRead, ValuesFollowWindowsRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"Setup", "Name", "d", "Kivo Tuner"},    // blanks around key and value trimmed
        {"SETUP", "name", "d", "Kivo Tuner"},    // names without case
        {"Setup", "Quoted", "d", "  spaced  "},  // quotes stripped, inside kept
        {"Setup", "Single", "d", "one"},
        {"Setup", "Mismatch", "d", "\"half"},  // unmatched quote stays
        {"Setup", "Empty", "d", ""},           // present but empty: empty, not the default
        {"Setup", "NoEquals", "d", "d"},
        {"Setup", "Indented", "d", "yes"},
        {"Setup", "Commented", "d", "d"},
        {"Setup", ";Commented", "d", "d"},
        {"Setup", "Path", "d", "c:\\KivoRecord\\Rec.mpg ; not a comment"},
        {"Setup", "Eq", "d", "a=b"},     // split at the first "="
        {"Setup", "dup", "d", "first"},  // first of two keys
        {"Setup", "Late", "d", "d"},     // second section of a name is not read
        {"Other", "X", "d", "1"},
        {"Spaced Section", "y", "d", "2"},  // last line without a line end
        {"Missing", "X", "d", "d"},
        {"Setup", "Missing", "dflt  ", "dflt"},  // the default loses trailing blanks
        {"Setup", "Missing", nullptr, ""},
        {"", "stray", "d", "d"},  // lines before the first section are no section
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(get(c.section, c.key, c.def, file_), c.expected);
    }
    SetLastError(0);
    EXPECT_EQ(get("Setup", "Name", "d", file_ + ".missing"), "d");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Number parsing stops at the first character that does not fit: 42abc gives 42, 0x1F is read
    // as hexadecimal and gives 31, and text without a leading number gives 0. The default serves
    // an absent key and an empty value, so Empty gives 5 here although the string call returns an
    // empty text for it.
    struct IntCase {
        const char* key;
        INT def;
        INT expected;
    } ints[] = {{"Number", 5, 42}, {"Hex", 5, 31},   {"Neg", 5, -17}, {"Text", 5, 0},
                {"Empty", 5, 5},   {"Absent", 7, 7}, {"Quoted", 5, 0}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("setup", c.key, c.def, file_.c_str())), c.expected);
    }
}

TEST_P(ProfileRead, ValueTruncation) {
    char buf[5];
    EXPECT_EQ(GetPrivateProfileStringA("Setup", "Name", "", buf, sizeof buf, file_.c_str()), 4u);  // size - 1
    EXPECT_STREQ(buf, "Kivo");
    char one[1] = {'x'};
    EXPECT_EQ(GetPrivateProfileStringA("Setup", "Name", "", one, 1, file_.c_str()), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST_P(ProfileRead, ListsOfNamesAndTheirTruncation) {
    char buf[512];
    DWORD n = GetPrivateProfileSectionNamesA(buf, sizeof buf, file_.c_str());
    EXPECT_EQ(list(buf, n), (std::vector<std::string>{"Setup", "Other", "Spaced Section"}));
    // Each name costs its length plus one zero: Setup 6, Other 6 and Spaced Section 15, together
    // 27. The closing zero is not counted, and the second [setup] header adds no name.
    EXPECT_EQ(n, 27u);
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, "ignored", "d", buf, sizeof buf, file_.c_str()), 27u);

    // A null key asks for the names of the keys. NoEquals is listed although it has no value,
    // while DUP is dropped as a repeat of dup.
    n = GetPrivateProfileStringA("setup", nullptr, "d", buf, sizeof buf, file_.c_str());
    EXPECT_EQ(list(buf, n),
              (std::vector<std::string>{"Name", "Quoted", "Single", "Mismatch", "Empty", "NoEquals",
                                        "Indented", "Path", "Eq", "dup", "Number", "Hex", "Neg", "Text"}));

    n = GetPrivateProfileSectionA("Setup", buf, sizeof buf, file_.c_str());
    auto lines = list(buf, n);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "Name=Kivo Tuner");
    EXPECT_EQ(lines[1], "Quoted=\"  spaced  \"");  // whole lines: quotes kept
    EXPECT_EQ(lines[5], "NoEquals");
    EXPECT_EQ(lines[10], "DUP=second");

    // Cut lists: the last name is cut, two zeros end the buffer, the result is size - 2.
    struct Cut {
        DWORD size;
        const char* bytes;
        size_t len;
        DWORD result;
    } cuts[] = {
        {28, "Setup\0Other\0Spaced Section\0\0", 28, 27},  // exactly fits
        {27, "Setup\0Other\0Spaced Sectio\0\0", 27, 25},
        {14, "Setup\0Other\0\0\0", 14, 12},  // cut at a boundary: an empty last name
        {9, "Setup\0O\0\0", 9, 7},
        {8, "Setup\0\0\0", 8, 6},
        {2, "\0\0", 2, 0},
    };
    // The full list needs 28 bytes. With 27 the last name loses its final letter and the result
    // falls to 25, because two bytes now go to the zeros. With 14 the first 12 bytes fit, so the
    // cut falls just behind Other.
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.size);
        std::string out(c.size + 4, 'x');
        EXPECT_EQ(GetPrivateProfileSectionNamesA(out.data(), c.size, file_.c_str()), c.result);
        EXPECT_EQ(out.substr(0, c.len), std::string(c.bytes, c.len));
        EXPECT_EQ(out.substr(c.size), "xxxx");  // nothing written past the buffer
    }
    std::string out(10, 'x');
    EXPECT_EQ(GetPrivateProfileSectionA("Other", out.data(), 4, file_.c_str()), 2u);
    EXPECT_EQ(out.substr(0, 4), std::string("X=\0\0", 4));

    // Missing file, section: empty lists.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, sizeof buf, (file_ + ".none").c_str()), 0u);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
    EXPECT_EQ(GetPrivateProfileStringA("Nope", nullptr, "d", buf, sizeof buf, file_.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionA("Nope", buf, sizeof buf, file_.c_str()), 0u);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, ProfileRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrLf" : "Lf"; });

// The byte order mark must be kept apart from the first line, or [A] would not be seen as a
// header. It also decides the encoding in which an edit is saved.
TEST(Profile, ByteOrderMarks) {
    std::string dir = kivo::test::freshDir("bom");
    writeFile(dir + "/u8.ini", "\xEF\xBB\xBF[A]\r\nk=Ger\xC3\xA4t\r\n");
    EXPECT_EQ(get("a", "K", "d", dir + "/u8.ini"), "Ger\xC3\xA4t");
    char buf[16];
    DWORD n = GetPrivateProfileSectionNamesA(buf, sizeof buf, (dir + "/u8.ini").c_str());
    EXPECT_EQ(list(buf, n), std::vector<std::string>{"A"});
    ASSERT_TRUE(WritePrivateProfileStringA("A", "n", "2", (dir + "/u8.ini").c_str()));
    EXPECT_EQ(readFile(dir + "/u8.ini"), "\xEF\xBB\xBF[A]\r\nk=Ger\xC3\xA4t\r\nn=2\r\n");

    // A UTF-16 file (INF files are often so) is read, and written back as UTF-16.
    std::string u16 = "\xFF\xFE";
    for (char c : std::string("[Version]\r\nClassGUID={4d36e96c}\r\n")) {
        u16 += c;
        u16 += '\0';
    }
    writeFile(dir + "/drv.inf", u16);
    EXPECT_EQ(get("version", "classguid", "d", dir + "/drv.inf"), "{4d36e96c}");
    ASSERT_TRUE(WritePrivateProfileStringA("Version", "Signature", "$Chicago$", (dir + "/drv.inf").c_str()));
    std::string back = readFile(dir + "/drv.inf");
    EXPECT_EQ(back.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(get("Version", "Signature", "d", dir + "/drv.inf"), "$Chicago$");
}

// The edits form a chain on one file, each working on what the one before left, and the whole
// result is compared at the end. The file uses LF and its last line has no line end, while lines
// that the functions add end in CRLF, so the mixture in the expected text shows which lines are
// new.
TEST(Profile, WritesChangeOnlyTheirLine) {
    std::string file = kivo::test::freshDir("edit") + "/appConfig.ini";
    writeFile(file,
              "; settings of the viewer\n"
              "[AppConfig]\n"
              "Title = Kivo   ; the caption\n"
              "; keep me\n"
              "Skin=blue\n"
              "\n"
              "[Drop]\n"
              "a=1\n"
              "[Keep]\n"
              "z=9");
    ASSERT_TRUE(WritePrivateProfileStringA("appconfig", "SKIN", "green", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("AppConfig", "Lang", "jpn", file.c_str()));  // added after Skin
    ASSERT_TRUE(WritePrivateProfileStringA("New", "Key", "v a l", file.c_str()));  // new section at the end
    ASSERT_TRUE(WritePrivateProfileStringA("drop", nullptr, nullptr, file.c_str()));    // section deleted
    // A null value deletes the key, unlike the empty string used below, which stores y= and reads
    // back as an empty text instead of the default.
    ASSERT_TRUE(WritePrivateProfileStringA("Keep", "z", nullptr, file.c_str()));        // key deleted
    ASSERT_TRUE(WritePrivateProfileStringA("Keep", "missing", nullptr, file.c_str()));  // nothing to delete
    ASSERT_TRUE(WritePrivateProfileStringA("Keep", "y", "", file.c_str()));             // empty value
    EXPECT_EQ(readFile(file),
              "; settings of the viewer\n"
              "[AppConfig]\n"
              "Title = Kivo   ; the caption\n"
              "; keep me\n"
              "Skin=green\n"  // the name keeps its case, the line its line end
              "Lang=jpn\r\n"
              "\n"
              "[Keep]\n"
              "y=\r\n"
              "[New]\r\n"
              "Key=v a l\r\n");
    EXPECT_EQ(get("Keep", "y", "d", file), "");

    // A line break or a "]" in a name would make other entries: refused, file untouched.
    std::string before = readFile(file);
    // The refused calls try a line break in the value, a ] in the section name and an equals sign
    // in the key. Reading splits at the first equals sign, so key k=v with value x would come back
    // as key k with value v=x.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("Keep", "k", "x\r\n[Evil]\r\nrun=1", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WritePrivateProfileStringA("Ke]ep", "k", "x", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("Keep", "k=v", "x", file.c_str()));
    EXPECT_EQ(readFile(file), before);

    // Whole sections.
    ASSERT_TRUE(WritePrivateProfileSectionA("AppConfig", "A=1\0B=two\0", file.c_str()));
    char buf[128];
    DWORD n = GetPrivateProfileSectionA("AppConfig", buf, sizeof buf, file.c_str());
    EXPECT_EQ(list(buf, n), (std::vector<std::string>{"A=1", "B=two"}));
    // The header line keeps its LF, the old lines below it are replaced together with their
    // comments, and the blank line before [Keep] stays.
    EXPECT_NE(readFile(file).find("[AppConfig]\nA=1\r\nB=two\r\n\n[Keep]"), std::string::npos)
        << readFile(file);
    ASSERT_TRUE(WritePrivateProfileSectionA("Fresh", "k=v\0", file.c_str()));
    EXPECT_EQ(get("fresh", "k", "d", file), "v");
}

TEST(Profile, FilesFoldersAndRights) {
    std::string dir = kivo::test::freshDir("rights");
    std::string file = dir + "/new.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", file.c_str()));
    EXPECT_EQ(readFile(file), "[S]\r\nk=v\r\n");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"new.ini"});  // no temporary file left

    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", (dir + "/no/such/folder/x.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // Deleting from a missing file creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, (dir + "/absent.ini").c_str()));
    EXPECT_EQ(filesIn(dir).size(), 1u);

    // The folder stays writable, so the refusal has to come from the mode of the file itself,
    // although renaming a new file over an old one needs rights on the folder only.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "changed", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(get("S", "k", "d", file), "v");  // reading a read-only file works
    // Under the usual umask of 022 a new file gets 0644, so 0640 makes the check below fail if the
    // replacement does not take over the old mode.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "changed", file.c_str()));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replacement keeps the file's mode

    // A bare name is a file of the Windows folder.
    ASSERT_TRUE(WritePrivateProfileStringA("Bare", "k", "win", "kivoBare.ini"));
    EXPECT_EQ(readFile(kivo::win::windowsDirectory() + "/kivoBare.ini"), "[Bare]\r\nk=win\r\n");
    EXPECT_EQ(get("Bare", "k", "d", "KIVOBARE.INI"), "win");
}

TEST(Profile, FailedWriteLeavesTheOriginal) {
    std::string dir = kivo::test::freshDir("atomic");
    std::string file = dir + "/big.ini";
    std::string original = "[S]\r\n";
    // The 400 lines come to about 14 KB, well over the 4096 bytes that the helper may write.
    for (int i = 0; i < 400; ++i) original += "key" + std::to_string(i) + "=some value to fill the file\r\n";
    writeFile(file, original);
    // The helper may write at most 4 KB per file: the new copy fails half-way.
    std::string out;
    EXPECT_EQ(runHelper({"limit", "4096", "write", file, "S", "key1", "new"}, &out), 1);
    EXPECT_EQ(out, "error " + std::to_string(ERROR_DISK_FULL));
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"big.ini"});

    // Root is not held back by the mode of a folder, so the check would prove nothing there.
    if (geteuid() != 0) {
        // Without the right to create a file beside it, the write fails and the file stays.
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA("S", "key1", "new", file.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(readFile(file), original);
    }
}

// An edit replaces the whole file, so two writers that do not take turns would drop each other's
// keys. Each process writes 40 keys of its own into the same section, and all 80 must be there at
// the end.
TEST(Profile, TwoProcessesWritingOneFileLoseNothing) {
    std::string file = kivo::test::freshDir("shared") + "/shared.ini";
    std::vector<std::string> a{kivo::test::testProgram("win_reg_ini_writer"), "many", file, "S", "a", "40"};
    std::vector<std::string> b{kivo::test::testProgram("win_reg_ini_writer"), "many", file, "S", "b", "40"};
    std::vector<pid_t> pids;
    // Both helpers are started before either is waited for, so that their writes can overlap.
    for (auto* args : {&a, &b}) {
        std::vector<char*> argv;
        for (auto& s : *args) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 40; ++i) {
        // The default of -1 becomes the largest UINT, which no i equals, so a lost key cannot pass
        // for a value.
        EXPECT_EQ(GetPrivateProfileIntA("S", ("a" + std::to_string(i)).c_str(), -1, file.c_str()), UINT(i));
        EXPECT_EQ(GetPrivateProfileIntA("S", ("b" + std::to_string(i)).c_str(), -1, file.c_str()), UINT(i));
    }
}

}  // namespace
