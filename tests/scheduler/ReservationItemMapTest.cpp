// The schedule file: loading what is good, dropping what is not, saving whole or not at all, and the editor's
// settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "RegData.h"
#include "ReservationFixture.h"
#include "ReservationItemMap.h"
#include "ReservationTime.h"

// Checks the schedule map, which loads a folder's schedule file when constructed, keeps the
// records by id and writes them back on save(). Tests write raw lines, build a map, compare its
// contents, and then read the saved file directly, with Python or through a second map. The clock
// must be set before a map is built, because loading drops one-time reservations that are over.
// Saves that are killed or run into a limit happen in a child process, which inherits this
// environment. One test covers the editor's registry settings, which are written when their object
// is destroyed.
extern char** environ;

using kivo::test::kMinute;
using kivo::test::localDateTime;
using kivo::test::makeReservation;

namespace {

// Gives each test an empty folder of its own and a clock that stands at noon, so the cases can be
// written as offsets from kNow.
class ReservationItemMapTest : public kivo::test::ReservationClockTest {
  protected:
    // The base class installs the virtual clock, so it must run before the time is set. The folder
    // keeps its trailing slash because file names are appended to it directly.
    void SetUp() override {
        ReservationClockTest::SetUp();
        setLocalNow(kNow);
        folder = kivo::test::freshDir("schedule") + "/";
        file = folder + RESERVATION_FILE_NAME;
    }

    // Builds the line with the program's own formatter, so it has the layout that the map reads.
    // No line end is added: callers choose CR LF, LF, a lone CR or none.
    static std::string lineOf(int id, int mode, double start, double stop, const char* title) {
        ReservationUiItem item = makeReservation(id, mode, start, stop);
        copyReservationText(item.programTitle, title);
        return formatReservationLine(&item);
    }

    // Keeps the map's own iteration order, so a comparison checks the sorting as well as the
    // contents.
    std::vector<int> ids(ReservationItemMap& map) {
        std::vector<int> out;
        for (const auto& [id, item] : *map.getMap()) out.push_back(id);
        return out;
    }

    static constexpr double kNow = 46375.5;  // 2026-12-19 12:00
    std::string folder;
    std::string file;
};

// Runs the saver helper with its stdout on a pipe; its pid and the pipe's read end.
pid_t startSaver(const std::vector<std::string>& args, int* output) {
    // On success the caller owns both results: it must wait for the pid and close the read end,
    // unless readAll does that.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and its copy of the read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all = {kivo::test::testProgram("reservation_saver")};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer to the strings in `all`, which must therefore stay unchanged until the
    // spawn returns. The null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, so the pid is set to -1 here for
    // callers to test.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end: while one stays open, readAll would never see the end
    // of the stream.
    close(fds[1]);
    *output = fds[0];
    return pid;
}

// Reads until the writer has closed its end, then closes the descriptor, so the caller must not
// close it again.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The folder's entries other than the schedule itself and its kept copy.
std::vector<std::string> strayFiles(const std::string& folder) {
    // Whatever is listed here is a leftover, such as the temporary file of a save that did not
    // finish.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != RESERVATION_FILE_NAME && name != std::string(RESERVATION_FILE_NAME) + ".bad")
            out.push_back(name);
    }
    return out;
}

}  // namespace

// The junk is written after the map has loaded, so a size of zero afterwards proves that save()
// rewrote the file even with nothing to store.
TEST_F(ReservationItemMapTest, MissingFileIsCreatedEmptyAndAnEmptyMapSavesAnEmptyFile) {
    {
        ReservationItemMap map(folder.c_str());
        EXPECT_TRUE(map.getMap()->empty());
        EXPECT_STREQ(map.getValue(), file.c_str());
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
        kivo::test::writeFile(file, "junk");
        EXPECT_TRUE(map.save());
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// The three unreadable lines are the one with 39 fields, the megabyte without quotes and the one
// with three fields and a NUL. The blank line and the second id 7 are not counted, and the first
// id 7 wins. A lone CR also ends a line, or id -1 would be lost, and the last line loads without
// any line end.
TEST_F(ReservationItemMapTest, GoodLinesLoadInIdOrderAndBadOnesGoAtTheNextSave) {
    const double tomorrow = kNow + 1;
    StringList fields;
    const std::string good9 = lineOf(9, RECORD_MODE_SPECIFY_DATE, tomorrow, tomorrow + 0.02, "nine");
    splitQuotedFields(good9.c_str(), &fields, '"', '"');
    std::string fields39;
    // Stops before the last field, so the line has 39 of the 40 fields and is otherwise well
    // formed.
    for (size_t i = 0; i + 1 < fields.size(); ++i) fields39 += "\"" + fields[i] + "\" ";
    const std::string content = good9 + "\r\n" +                                                       //
                                lineOf(7, RECORD_MODE_EVERY_DAY, 40000.25, 40000.3, "seven") + "\n" +  //
                                "\r\n" + fields39 + "\r" +                                             //
                                lineOf(-1, RECORD_MODE_WEEKLY_TUE, 40000.25, 40000.3, "minus") + "\r\n" +
                                std::string(1 << 20, 'n') + "\n" +                        //
                                "\"1\" \"2\" noise" + std::string(1, '\0') + "\"3\"\n" +  //
                                lineOf(7, RECORD_MODE_EVERY_DAY, 40000.5, 40000.6, "seven again") + "\n" +
                                lineOf(-5, RECORD_MODE_MON_TO_FRI, 40000.25, 40000.3, "minus five");
    kivo::test::writeFile(file, content);

    ReservationItemMap map(folder.c_str());
    EXPECT_EQ(ids(map), (std::vector<int>{-5, -1, 7, 9}));
    EXPECT_STREQ(map.findItem(7)->programTitle, "seven");
    EXPECT_EQ(map.getUnreadableLineCount(), 3);
    ASSERT_TRUE(map.save());

    // Python reads the saved file: CR LF after every line, ids ascending as signed numbers.
    auto records = kivo::test::pythonFields(file);
    ASSERT_EQ(records.size(), 4u);
    std::vector<int> saved;
    for (auto& r : records) {
        ASSERT_EQ(r.size(), 40u);
        saved.push_back(std::stoi(r[0]));
    }
    EXPECT_EQ(saved, (std::vector<int>{-5, -1, 7, 9}));
    const std::string after = kivo::test::readFile(file);
    // The last input line had no line end, but its saved form has one.
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
    // The unreadable lines are kept once beside it, even when the map is saved again.
    EXPECT_EQ(kivo::test::readFile(file + ".bad"), content);
    ASSERT_TRUE(map.save());
    EXPECT_EQ(kivo::test::readFile(file + ".bad"), content);
    EXPECT_TRUE(strayFiles(folder).empty());
}

// At noon, `kNow - 0.1` is 09:36. A stop at `kNow - 0.05`, 10:48, has passed, while one at `kNow +
// 0.05`, 13:12, has not, so the stop time decides and not the start. Repeating modes are kept
// however old their dates are.
TEST_F(ReservationItemMapTest, OneTimeReservationsThatAreOverAreNotLoaded) {
    struct Case {
        int mode;
        double start, stop;
        bool loaded;
    };
    const Case cases[] = {
        {RECORD_MODE_SPECIFY_DATE, kNow - 1, kNow - 1 + 0.01, false},   // yesterday
        {RECORD_MODE_SPECIFY_DATE, kNow - 0.1, kNow - 0.05, false},     // today, stop passed
        {RECORD_MODE_SPECIFY_DATE, kNow - 0.1, kNow + 0.05, true},      // today, running
        {RECORD_MODE_SPECIFY_DATE, kNow + 0.2, kNow + 0.3, true},       // later today
        {RECORD_MODE_SPECIFY_DATE, kNow + 1, kNow + 1.01, true},        // tomorrow
        {RECORD_MODE_EVERY_DAY, 30000.1, 30000.2, true},                // repeating, long ago
        {RECORD_MODE_WEEKLY_SUN, kNow - 400, kNow - 400 + 0.01, true},  // repeating
        {99, kNow + 1, kNow + 1.01, true},                              // unknown mode
    };
    std::string content;
    for (size_t i = 0; i < std::size(cases); ++i)
        content +=
            lineOf(static_cast<int>(i + 1), cases[i].mode, cases[i].start, cases[i].stop, "x") + "\r\n";
    kivo::test::writeFile(file, content);
    ReservationItemMap map(folder.c_str());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(map.findItem(static_cast<int>(i + 1)) != nullptr, cases[i].loaded) << "case " << i;
    // A reservation skipped because it is over was still read properly, so it does not count as an
    // unreadable line.
    EXPECT_EQ(map.getUnreadableLineCount(), 0);
}

// A stop less than thirty seconds after the start is moved to start plus thirty seconds on
// loading. Ten seconds becomes thirty, exactly thirty stays, and a stop a whole day before the
// start is treated like a short one.
TEST_F(ReservationItemMapTest, ShortStopIsRaisedToThirtySecondsAndSavedSo) {
    const double start = kNow + 1;
    kivo::test::writeFile(
        file, lineOf(1, RECORD_MODE_SPECIFY_DATE, start, start + 10.0 / 86400, "short") + "\r\n" +
                  lineOf(2, RECORD_MODE_SPECIFY_DATE, start + 1, start + 1 + 30.0 / 86400, "ok") + "\r\n" +
                  lineOf(3, RECORD_MODE_EVERY_DAY, start, start - 1, "day before") + "\r\n");
    {
        ReservationItemMap map(folder.c_str());
        EXPECT_NEAR(map.findItem(1)->stopTime, start + 30.0 / 86400, 1e-10);
        EXPECT_NEAR(map.findItem(2)->stopTime, start + 1 + 30.0 / 86400, 1e-10);
        EXPECT_NEAR(map.findItem(3)->stopTime, start + 30.0 / 86400, 1e-10);
        ASSERT_TRUE(map.save());
    }
    ReservationItemMap again(folder.c_str());
    // The time has been through the file's text form, so the tolerance is ten times wider than for
    // the values in memory.
    EXPECT_NEAR(again.findItem(1)->stopTime, start + 30.0 / 86400, 1e-9);
}

// The two daily reservations run 12:00 to 12:10 and 12:05 to 12:20, so they overlap. Moving the
// first by 0.25 day to 18:00 ends the conflict, and putItem updates the flags without a separate
// refresh.
TEST_F(ReservationItemMapTest, EditsReplaceRemoveFindAndReachTheFile) {
    ReservationItemMap map(folder.c_str());
    ReservationUiItem a = makeReservation(5, RECORD_MODE_EVERY_DAY, 40000.5, 40000.5 + 10 * kMinute);
    ReservationUiItem b =
        makeReservation(6, RECORD_MODE_EVERY_DAY, 40000.5 + 5 * kMinute, 40000.5 + 20 * kMinute);
    map.putItem(&a);
    map.putItem(&b);
    EXPECT_NE(map.findItem(5)->stateFlags & RES_STATE_CONFLICT, 0);
    copyReservationText(a.programTitle, "replaced");
    a.startTime += 0.25;
    a.stopTime += 0.25;
    // The id is still 5, so this replaces the record and the map keeps two entries.
    map.putItem(&a);
    ASSERT_EQ(map.getMap()->size(), 2u);
    EXPECT_STREQ(map.findItem(5)->programTitle, "replaced");
    EXPECT_EQ(map.findItem(5)->stateFlags & RES_STATE_CONFLICT, 0);
    // A change through the stored record, then a refresh (a check box).
    map.findItem(6)->enabled = 0;
    map.refreshStates();
    EXPECT_TRUE(map.removeItem(5));
    // Removing an id that is no longer there returns false and changes nothing.
    EXPECT_FALSE(map.removeItem(5));
    EXPECT_EQ(map.findItem(5), nullptr);
    ASSERT_TRUE(map.save());
    ReservationItemMap again(folder.c_str());
    EXPECT_EQ(ids(again), std::vector<int>{6});
    EXPECT_EQ(again.findItem(6)->enabled, 0);
}

// Write permission on the file itself is not needed to save, and the saved file ends up with the
// same 0444 mode as the one before it.
TEST_F(ReservationItemMapTest, ReadOnlyFileIsLeftAloneOnLoadAndReplacedOnSave) {
    kivo::test::writeFile(file, lineOf(1, RECORD_MODE_EVERY_DAY, 40000.5, 40000.6, "old") + "\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ReservationItemMap map(folder.c_str());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    copyReservationText(map.findItem(1)->programTitle, "new");
    ASSERT_TRUE(map.save());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_NE(kivo::test::readFile(file).find("\"new\""), std::string::npos);
}

// A failed load must leave a map that still accepts and finds items, while save() returns false
// and leaves what is on disk as it was.
TEST_F(ReservationItemMapTest, UnreadableFileOrFolderGivesAnEmptyUsableMap) {
    // A folder in place of the file cannot be read, and nothing can be saved over it.
    std::filesystem::create_directory(file);
    ReservationItemMap map(folder.c_str());
    EXPECT_TRUE(map.getMap()->empty());
    ReservationUiItem item = makeReservation(1, RECORD_MODE_EVERY_DAY, 40000.5, 40000.6);
    map.putItem(&item);
    EXPECT_NE(map.findItem(1), nullptr);
    EXPECT_FALSE(map.save());
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_TRUE(strayFiles(folder).empty());

    // A file whose reading fails (the first page of this process's memory is never mapped) is kept.
    std::filesystem::remove(file);
    // Renaming a new file over a symbolic link would normally work, so the link survives only
    // because save() refuses after a failed read. Otherwise a schedule that could not be read
    // would be replaced by a nearly empty one.
    std::filesystem::create_symlink("/proc/self/mem", file);
    ReservationItemMap failing(folder.c_str());
    EXPECT_TRUE(failing.getMap()->empty());
    failing.putItem(&item);
    EXPECT_FALSE(failing.save());
    EXPECT_TRUE(std::filesystem::is_symlink(file));

    const std::string missing = folder + "no/such/folder/";
    ReservationItemMap nowhere(missing.c_str());
    EXPECT_TRUE(nowhere.getMap()->empty());
    nowhere.putItem(&item);
    EXPECT_FALSE(nowhere.save());
}

// The waits are 0, 7, 14 and 21 milliseconds, so the kills land at different points of the saving
// loop.
TEST_F(ReservationItemMapTest, SaveKilledMidwayLeavesAWholeFile) {
    for (int round = 0; round < 4; ++round) {
        int output = -1;
        pid_t pid = startSaver({folder, "loop", "500"}, &output);
        ASSERT_GT(pid, 0);
        char ready[8] = {};
        // Blocks until the helper reports, so a complete file exists before the kill.
        ASSERT_EQ(read(output, ready, 6), 6);  // the first save is done
        usleep(static_cast<useconds_t>(round * 7000));
        // SIGKILL cannot be caught, so the helper gets no chance to tidy up or finish its write.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(output);
        // Confirms that the helper died from the signal and had not ended by itself earlier.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever the moment, the file holds one round's schedule whole.
        ReservationItemMap map(folder.c_str());
        EXPECT_EQ(map.getUnreadableLineCount(), 0);
        ASSERT_EQ(map.getMap()->size(), 500u);
        const std::string title = map.getMap()->begin()->second.programTitle;
        // All 500 titles must match the first, which rules out a file mixed from two rounds of
        // saving.
        for (const auto& [id, item] : *map.getMap()) ASSERT_EQ(title, item.programTitle);
        // Killed saves may leave their temporary file; none is ever taken for the schedule.
        for (const std::string& name : strayFiles(folder)) std::filesystem::remove(folder + name);
    }
}

// The helper's save must fail cleanly: it reports 0, exits normally, leaves the earlier file byte
// for byte and removes its temporary file.
TEST_F(ReservationItemMapTest, SaveOntoAFullDiskKeepsThePreviousFile) {
    const std::string previous = lineOf(1, RECORD_MODE_EVERY_DAY, 40000.5, 40000.6, "previous") + "\r\n";
    kivo::test::writeFile(file, previous);
    int output = -1;
    pid_t pid = startSaver({folder, "limit", "500", "65536"}, &output);
    ASSERT_GT(pid, 0);
    // Draining the pipe first also waits for the helper to close it, and readAll closes this end.
    EXPECT_EQ(readAll(output), "saved=0\n");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kivo::test::readFile(file), previous);
    EXPECT_TRUE(strayFiles(folder).empty());
}

// The inner scope matters: the settings reach the registry when the object is destroyed, so the
// raw read must come after its end. Two widths replace the default twenty and are stored just as
// given, without padding.
TEST_F(ReservationItemMapTest, EditorSettingsStartAsDefaultsAndAreWrittenBackAtTheEnd) {
    const char* key = RESERVATION_SUITE_KEY;
    {
        ReservationRegData settings(key);
        EXPECT_EQ(settings.getValue(), 1);
        EXPECT_STREQ(settings.getColumnWidthSetting()->getValue(), LIST_VIEW_COLUMN_WIDTH_DEFAULT);
        StringList widths;
        splitQuotedFields(settings.getColumnWidthSetting()->getValue(), &widths, '"', '"');
        EXPECT_EQ(widths.size(), 20u);
        settings.getColumnWidthSetting()->setValue("\"40\" \"50\" ");
    }
    HKLM_RegDataRW reg(key, 1);
    int enable = 0;
    ASSERT_TRUE(reg.readInt("EnableReservation", &enable));
    EXPECT_EQ(enable, 1);
    char text[64];
    ASSERT_EQ(reg.readString("listViewColumnWIdth", text, sizeof text), 1);
    EXPECT_STREQ(text, "\"40\" \"50\" ");
    ReservationRegData again(key);
    EXPECT_STREQ(again.getColumnWidthSetting()->getValue(), "\"40\" \"50\" ");
}

// A line counts as whole once its last quote is in the file, even if the space and CR LF after it
// are cut off. A line cut earlier must vanish entirely rather than load with partial fields.
TEST_F(ReservationItemMapTest, FileCutAnywhereKeepsEveryWholeLine) {
    std::string content;
    std::vector<size_t> lineEnds;  // offset just past each line's last quote
    for (int id = 1; id <= 3; ++id) {
        content += lineOf(id, RECORD_MODE_EVERY_DAY, 40000.5 + id * 0.1, 40000.52 + id * 0.1, "whole");
        // A formatted line ends in a quote and a space, so one less than the size is the offset
        // just past that quote.
        lineEnds.push_back(content.size() - 1);
        content += "\r\n";
    }
    for (size_t cut = 0; cut <= content.size(); cut += 5) {
        kivo::test::writeFile(file, content.substr(0, cut));
        ReservationItemMap map(folder.c_str());
        size_t whole = 0;
        // Counts the lines whose last quote lies within the cut, which is the number of records
        // the map must hold; a cut at 0 expects none.
        for (size_t end : lineEnds) whole += end <= cut ? 1 : 0;
        ASSERT_EQ(map.getMap()->size(), whole) << "cut at " << cut;
        for (const auto& [id, item] : *map.getMap()) ASSERT_STREQ(item.programTitle, "whole");
    }
}
