// Board state kept by one process and changed by others: every read sees the last finished write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boards/Machine.h"
#include "kivotest/TestEnv.h"

using kivo::boards::BoardState;

namespace {

// Runs the peer program on the state in `folder`; its output.
std::string peer(const std::string& folder, const std::string& args) {
    std::string out;
    const int code = kivo::test::runCommand(
        kivo::test::testProgram("boards_peer") + " state " + folder + " " + args, &out);
    EXPECT_EQ(code, 0) << args;
    return out;
}

// Reads and writes here and in other processes in turn, each read right after the other's write.
void expectEveryChangeSeen(const std::string& folder) {
    BoardState s(folder);
    ASSERT_EQ(s.folder(), folder);
    // Absent here, then made by another process.
    EXPECT_FALSE(s.has("k"));
    EXPECT_EQ(s.getInt("k", 5), 5);
    peer(folder, "set k 7");
    EXPECT_TRUE(s.has("k"));
    EXPECT_EQ(s.getInt("k", 5), 7);
    peer(folder, "set k 8");
    EXPECT_EQ(s.getInt("k"), 8);
    EXPECT_EQ(s.get("k"), (std::vector<uint8_t>{'8'}));
    peer(folder, "erase k");
    EXPECT_FALSE(s.has("k"));
    EXPECT_EQ(s.getText("k", "none"), "none");

    // This process's writes reach the others, and a write of the value this process last saw is still
    // made when another process has changed it since.
    s.setInt("k", 1);
    EXPECT_EQ(peer(folder, "get k"), "1");
    peer(folder, "set k 2");
    s.setInt("k", 1);
    EXPECT_EQ(peer(folder, "get k"), "1");
    EXPECT_EQ(s.getInt("k"), 1);
    peer(folder, "erase k");
    s.erase("k");
    peer(folder, "set k 3");
    s.erase("k");
    EXPECT_EQ(peer(folder, "get k"), "-");

    // A second copy in this process, and a later process on what this one left.
    BoardState other(folder);
    EXPECT_FALSE(other.has("k"));
    other.setText("t", "from the other");
    EXPECT_EQ(s.getText("t"), "from the other");
    s.update("t", [](std::vector<uint8_t>& b) { b.push_back('!'); });
    EXPECT_EQ(other.getText("t"), "from the other!");
    EXPECT_EQ(peer(folder, "get t"), "from the other!");
}

}  // namespace

TEST(BoardState, ChangesOfOtherProcessesAreSeenByTheNextRead) {
    expectEveryChangeSeen(kivo::test::freshDir("state"));
}

// The lock file holds the count: a short or full one is taken as it is, and a lock file that cannot
// be one leaves every read to the files.
TEST(BoardState, ADamagedLockFileStillLeavesEveryChangeSeen) {
    namespace fs = std::filesystem;
    const std::pair<const char*, std::string> damages[] = {
        {"short", "ab\n"}, {"at its highest", std::string(8, '\xff')}, {"long", std::string(9000, 'x')}};
    for (const auto& [what, bytes] : damages) {
        SCOPED_TRACE(what);
        const std::string folder = kivo::test::freshDir("state-damaged");
        kivo::test::writeFile(folder + "/.lock", bytes);
        expectEveryChangeSeen(folder);
    }
    SCOPED_TRACE("a folder");
    const std::string folder = kivo::test::freshDir("state-damaged");
    fs::create_directory(folder + "/.lock");
    expectEveryChangeSeen(folder);
}

TEST(BoardState, AddsOfSeveralProcessesAndThreadsAllCount) {
    const std::string folder = kivo::test::freshDir("state-add");
    BoardState s(folder);
    EXPECT_EQ(s.getInt("n", -1), -1);
    constexpr int kEach = 300;
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) runs.emplace_back([&] { peer(folder, "add n " + std::to_string(kEach)); });
    for (int i = 0; i < 2; ++i)
        runs.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) s.add("n", 1);
        });
    // Held across calls, the lock keeps a read and the write after it together.
    runs.emplace_back([&] {
        for (int n = 0; n < kEach; ++n) {
            BoardState::Lock l(s);
            s.setInt("n", s.getInt("n") + 1);
        }
    });
    for (auto& t : runs) t.join();
    EXPECT_EQ(s.getInt("n"), 5 * kEach);
    EXPECT_EQ(peer(folder, "get n"), std::to_string(5 * kEach));
}
