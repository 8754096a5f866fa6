// kivoboardctl's box verb, run as the separate program it is, against a box a process drove.
#include <gtest/gtest.h>

#include "boards/Machine.h"
#include "boards/usbbox/UsbBox.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
namespace box = kivo::boards::usbbox;

namespace {

// Runs kivoboardctl as a child process and compares its output and exit codes with the box this
// process sees. The fixture describes a box and a second board before each test and resets the
// machine afterwards. Changes made by the child are then read here through boxLog, so both sides
// must share the same stored state.
int boardctl(const std::string& args, std::string* out = nullptr) {
    std::string o;
    int rc = kivo::test::runCommand(kivo::test::binDir() + "/kivoboardctl " + args + " 2>/dev/null", &o);
    if (out) *out = o;
    return rc;
}

class BoxCtl : public ::testing::Test {
  protected:
    // The second board, main, exists so that the box verb can be tried on a board that is not a
    // box.
    void SetUp() override { bt::useBoards("[box]\nkind=111\nfirmware=0x0102002A\n[main]\nkind=800\n"); }
    void TearDown() override { bt::resetMachine(); }
};

}  // namespace

TEST_F(BoxCtl, StatusLogLine21AndPowerActOnTheSharedBox) {
    std::string out;
    ASSERT_EQ(0, boardctl("box box", &out));
    EXPECT_EQ(
        "firmware=boot version=1.2.42 mpeg=0 digitizer=off\n"
        "input=0 resolution=0 ratemode=0 bitrate=1600 tvformat=0\n",
        out);
    auto b = kivo::boards::Machine::instance().board("box");
    ASSERT_TRUE(b);
    // Starts from an empty log, so the "power" read below can only come from this test.
    box::clearBoxLog(*b);
    ASSERT_EQ(0, boardctl("box box line21 14 2c 0x80 80"));
    ASSERT_EQ(0, boardctl("box box power"));
    ASSERT_EQ(0, boardctl("box box log", &out));
    EXPECT_EQ("power\n", out);
    ASSERT_EQ(0, boardctl("box box clear-log"));
    EXPECT_TRUE(box::boxLog(*b).empty());

    struct Bad {
        const char* args;
        int rc;
    };
    for (const Bad& c : {Bad{"box", 2}, Bad{"box nobox", 1}, Bad{"box main", 1}, Bad{"box box line21 14", 2},
                         Bad{"box box line21 14 1g0", 2}, Bad{"box box jump", 2}, Bad{"box box log more", 2}})
        EXPECT_EQ(c.rc, boardctl(c.args)) << c.args;
}
