// kivoboardctl's list, plug, unplug, mux and encode verbs, run as the separate program they are.
#include <gtest/gtest.h>

#include "boards/Machine.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;

namespace {

// Starts kivoboardctl as a child process and judges it by its exit code, its standard output and
// the files it writes, with standard error thrown away. The fixture declares the boards in this
// process and the child finds them there, and a board plugged in by the child is seen as present
// here, so the two share the machine's state.
int boardctl(const std::string& args, std::string* out = nullptr) {
    std::string o;
    int rc = kivo::test::runCommand(kivo::test::binDir() + "/kivoboardctl " + args + " 2>/dev/null", &o);
    if (out) *out = o;
    return rc;
}

class BoardCtl : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        // The spare board starts unplugged, so the list test has both a present and an absent
        // board to show and something to plug in.
        bt::useBoards("[main]\nkind=800\n[spare]\nkind=analog\nbus=3\npresent=0\n");
    }
};

}  // namespace

TEST_F(BoardCtl, ListShowsEveryBoardWithItsStateAndPlugChangesIt) {
    std::string out;
    ASSERT_EQ(0, boardctl("list", &out));
    EXPECT_NE(out.find("main\tkind=800\tbus=1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("spare\tkind=analog\tbus=3\t"), std::string::npos) << out;
    EXPECT_NE(out.find("unplugged"), std::string::npos) << out;
    ASSERT_EQ(0, boardctl("plug spare"));
    // The change was made by another process, so this checks that the machine here sees it too.
    EXPECT_TRUE(kivo::boards::Machine::instance().board("spare")->present());
    ASSERT_EQ(0, boardctl("list", &out));
    EXPECT_EQ(out.find("unplugged"), std::string::npos) << out;
}

// Exit code 2 stands for a command line that cannot be understood, such as a missing argument or
// "zero" where a number belongs. Code 1 stands for a well-formed one that names something absent,
// such as board nosuch or a mux at 123000000.
TEST_F(BoardCtl, BadUseAndUnknownNamesFail) {
    struct Case {
        const char* args;
        int rc;
    } cases[] = {{"", 2},
                 {"dance", 2},
                 {"plug", 2},
                 {"unplug nosuch", 1},
                 {"mux 474000000 zero /dev/null", 2},
                 {"mux 123000000 1 /dev/null", 1},
                 {"encode nosuch 67250000 1 /dev/null", 1},
                 {"encode main 67250000 1", 2}};
    for (const Case& c : cases) EXPECT_EQ(c.rc, boardctl(c.args)) << c.args;
}

TEST_F(BoardCtl, EncodeAndMuxWriteFilesThatFfprobeReads) {
    std::string dir = kivo::test::freshDir("ctl");
    ASSERT_EQ(0, boardctl("encode main 67250000 1 " + dir + "/enc.mpg"));
    std::string out;
    ASSERT_EQ(
        0, kivo::test::runCommand(
               "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + dir + "/enc.mpg'", &out));
    EXPECT_NE(out.find("mpeg2video"), std::string::npos) << out;
    // Unlike 123000000 in the failing cases, 474000000 carries a mux. ffprobe has to find at least
    // one program in what was written.
    ASSERT_EQ(0, boardctl("mux 474000000 1 " + dir + "/mux.ts"));
    ASSERT_EQ(
        0, kivo::test::runCommand("ffprobe -v error -show_programs -of compact '" + dir + "/mux.ts'", &out));
    EXPECT_NE(out.find("program|"), std::string::npos) << out;
}
