// Faults a recording survives: a disk that fills during a write and a writer killed mid-stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <sstream>

#include "RingTestSupport.h"
#include "kivotest/TestEnv.h"

using ringtest::readBytes;

namespace {

// Runs the writer program as a child process, so that a full disk or a kill strikes a real writer,
// and then judges the file it left. Each test builds a command line, takes the writer's one-line
// report through parse, compares the file with the start of the input and probes it for video
// packets.
constexpr size_t BS = 65536;

struct WriterLine {
    int result = -1;
    size_t written = 0;
    int diskFull = 0;
    int pid = 0;
};

// The labels are read and dropped, so only the order of the four values counts. An empty line
// leaves the defaults, result -1 and pid 0.
WriterLine parse(const std::string& line) {
    WriterLine w;
    std::istringstream s(line);
    std::string k;
    s >> k >> w.result >> k >> w.written >> k >> w.diskFull >> k >> w.pid;
    return w;
}

// exec replaces the shell, so the child that pclose waits for is the writer itself.
std::string command(const std::string& mode, const std::string& input, const std::string& out, size_t n) {
    return "exec '" + kivo::test::testProgram("ringio_writer") + "' " + mode + " '" + input + "' '" + out +
           "' " + std::to_string(n);
}

}  // namespace

TEST(RingFaults, DiskFillingDuringARecordingKeepsWhatWasWrittenAndSaysSo) {
    const std::string input = ringtest::testStream("small");
    const auto bytes = readBytes(input);
    const std::string out = kivo::test::freshDir("full") + "/Rec.mpg";
    const size_t limit = 4 * BS + 10000;
    ASSERT_GT(bytes.size(), limit + BS);
    std::string line;
    ASSERT_EQ(0, kivo::test::runCommand(command("diskfull", input, out, limit), &line));
    const WriterLine w = parse(line);
    EXPECT_EQ(1, w.result) << line;
    EXPECT_EQ(1, w.diskFull) << line;
    const auto file = readBytes(out);
    ASSERT_GE(file.size(), 4 * BS);
    ASSERT_LE(file.size(), limit);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin()));
    const auto probed = ringtest::probe(out);
    EXPECT_TRUE(probed.ok);
    EXPECT_GT(probed.videoPackets, 10);
}

TEST(RingFaults, KilledWriterLeavesEveryCompleteBlockReadable) {
    const std::string input = ringtest::testStream("small");
    const auto bytes = readBytes(input);
    const std::string out = kivo::test::freshDir("kill") + "/Rec.mpg";
    const size_t upTo = 5 * BS + 30000;
    FILE* child = popen(command("killme", input, out, upTo).c_str(), "r");
    ASSERT_NE(nullptr, child);
    char text[256] = {};
    ASSERT_NE(nullptr, fgets(text, sizeof text, child));
    const WriterLine w = parse(text);
    EXPECT_EQ(0, w.result) << text;
    EXPECT_EQ(upTo, w.written);
    // A pid of 0 would make kill signal the test's own process group.
    ASSERT_GT(w.pid, 0);
    ASSERT_EQ(0, kill(w.pid, SIGKILL));
    pclose(child);
    const auto file = readBytes(out);
    // The writer took 357680 bytes, but the last 30000 fill no block and are lost with the
    // process; 327680 remain.
    ASSERT_EQ(5 * BS, file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin()));
    const auto probed = ringtest::probe(out);
    EXPECT_TRUE(probed.ok);
    EXPECT_GT(probed.videoPackets, 10);
}
