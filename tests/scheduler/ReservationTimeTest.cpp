// The scheduler's rules of time: state flags, overlaps, the next start and its debug lines, iEPG files and
// file names.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <sstream>

#include "MyDebug.h"
#include "ReservationFixture.h"
#include "ReservationTime.h"
#include "win/debug.h"

using kivo::test::kMinute;
using kivo::test::localDateTime;
using kivo::test::makeReservation;

namespace {

// Saturday 19 December 2026, noon.
double saturdayNoon() {
    return localDateTime(2026, 12, 19, 12);
}

// Gives a moment in December 2026 as a day count whose fraction is the time of day. Cases with a
// repeating mode pass day 1 merely to carry the time: at(1, 11) with RECORD_MODE_WEEKLY_SAT still
// means Saturdays at 11:00, although 1 December 2026 is a Tuesday. A stop written as at(2, 1) puts
// the end one hour past midnight.
double at(int day, int hour, int minute = 0) {
    return localDateTime(2026, 12, day, hour, minute);
}

class ReservationTimeTest : public kivo::test::ReservationClockTest {
  protected:
    // The base fixture has to be set up first; the clock is then moved to noon, so calls that take
    // no moment of their own, such as markStates(), work from Saturday 19 December.
    void SetUp() override {
        ReservationClockTest::SetUp();
        setLocalNow(saturdayNoon());
    }

    // Must stay declared before time, which is built from its address. Members are constructed in
    // declaration order and destroyed in reverse, so the map outlives its user, and tests may
    // refill it at will between calls.
    ReservationMap map;
    ReservationTime time{&map};
};

}  // namespace

// Python serves as an independent calendar. It counts days from 30 December 1899, and
// isoweekday()%7+1 turns its Monday-to-Sunday 1..7 into Sunday 1 up to Saturday 7. Day 1 is 31
// December 1899, a Sunday, so it prints "1 1". The step of 37 leaves remainder 2 when divided by
// 7, so successive samples run through all weekdays.
TEST_F(ReservationTimeTest, DayNumbersAndWeekdaysAgreeWithPython) {
    const std::string out = kivo::test::runPython(
        "from datetime import datetime,timedelta\n"
        "for d in range(1,80000,37):\n"
        "    t=datetime(1899,12,30)+timedelta(days=d)\n"
        "    print(d, t.isoweekday()%7+1)\n");
    std::istringstream lines(out);
    int day = 0, weekday = 0, checked = 0;
    while (lines >> day >> weekday) {
        // A fraction of 0.999 shows that the day number is cut, not rounded: 38353.999 has to stay
        // 38353.
        EXPECT_EQ(reservationDayNumber(day + 0.999), day);
        EXPECT_EQ(reservationWeekday(day + 0.25), weekday) << day;
        ++checked;
    }
    // Guards against an empty pass: without output from Python the loop would check nothing and
    // the test would still succeed. The range yields 2163 samples.
    EXPECT_GT(checked, 2000);
}

TEST_F(ReservationTimeTest, StateFlagsAgainstNow) {
    struct Case {
        const char* name;
        int mode;
        double start, stop, now;
        // The full expected value, compared for equality, so one flag too many fails the case just
        // as a missing one does.
        int flags;
    };
    const double noon = saturdayNoon();
    // Dated and repeating items report the same situation with different flags. A dated item whose
    // stop has passed is EXPIRED, while a weekly one is DONE_TODAY, since it will come round
    // again. At noon a dated item from 11:00 to 13:00 gets TODAY alone, whereas the Saturday item
    // with the same hours also gets RUNNING. A mode that doesn't exist, 99, yields no flag even
    // though its hours cover noon.
    const Case cases[] = {
        {"today, stop passed", RECORD_MODE_SPECIFY_DATE, at(19, 10), at(19, 11), noon,
         RES_STATE_TODAY | RES_STATE_EXPIRED},
        {"today, running", RECORD_MODE_SPECIFY_DATE, at(19, 11), at(19, 13), noon, RES_STATE_TODAY},
        {"yesterday", RECORD_MODE_SPECIFY_DATE, at(18, 13), at(18, 14), noon, RES_STATE_EXPIRED},
        {"tomorrow", RECORD_MODE_SPECIFY_DATE, at(20, 10), at(20, 11), noon, 0},
        {"every day past midnight", RECORD_MODE_EVERY_DAY, at(1, 23), at(2, 1), at(19, 23, 30),
         RES_STATE_TODAY | RES_STATE_DONE_TODAY},
        {"weekly sat running", RECORD_MODE_WEEKLY_SAT, at(1, 11), at(1, 13), noon,
         RES_STATE_TODAY | RES_STATE_RUNNING},
        {"weekly sat done", RECORD_MODE_WEEKLY_SAT, at(1, 8), at(1, 9), noon,
         RES_STATE_TODAY | RES_STATE_DONE_TODAY},
        {"weekly sat later", RECORD_MODE_WEEKLY_SAT, at(1, 13), at(1, 14), noon, RES_STATE_TODAY},
        {"weekly mon", RECORD_MODE_WEEKLY_MON, at(1, 11), at(1, 13), noon, 0},
        {"mon to fri", RECORD_MODE_MON_TO_FRI, at(1, 11), at(1, 13), noon, 0},
        {"mon to sat", RECORD_MODE_MON_TO_SAT, at(1, 11), at(1, 13), noon,
         RES_STATE_TODAY | RES_STATE_RUNNING},
        {"weekly sun on sunday", RECORD_MODE_WEEKLY_SUN, at(1, 8), at(1, 9), at(20, 12),
         RES_STATE_TODAY | RES_STATE_DONE_TODAY},
        {"unknown mode", 99, at(19, 11), at(19, 13), noon, 0},
    };
    for (const Case& c : cases) {
        ReservationUiItem item = makeReservation(1, c.mode, c.start, c.stop);
        // The moment is passed in, so a row can be judged at 23:30 or on Sunday the 20th without
        // touching the fixture's clock.
        time.markItemState(&item, c.now);
        EXPECT_EQ(item.stateFlags, c.flags) << c.name;
    }
    ReservationUiItem late = makeReservation(1, RECORD_MODE_EVERY_DAY, at(1, 23), at(2, 1));
    double offset = 0;
    // The offset is the start less the asked moment, so it is negative for something already
    // running: 23:00 less 23:30 gives minus 30 minutes.
    ASSERT_TRUE(time.runningNowOffset(&late, at(19, 23, 30), &offset));
    EXPECT_NEAR(offset, -30 * kMinute, 1e-9);
    // Only the part before midnight counts as running.
    EXPECT_FALSE(time.runningNowOffset(&late, at(20, 0, 30), &offset));
}

TEST_F(ReservationTimeTest, MarkStatesRaisesShortStopsAndClearsOldFlags) {
    // Seconds are written as fractions of a day, 86400 to the day. The three items cover a stop 10
    // seconds after the start, a stop before the start, and one at exactly 30 seconds, the
    // shortest length that is left alone.
    map[1] = makeReservation(1, RECORD_MODE_SPECIFY_DATE, at(20, 10), at(20, 10) + 10.0 / 86400);
    map[2] = makeReservation(2, RECORD_MODE_SPECIFY_DATE, at(21, 10), at(20, 10));  // stop on the day before
    map[3] = makeReservation(3, RECORD_MODE_SPECIFY_DATE, at(22, 10), at(22, 10) + 30.0 / 86400);
    // Stale flags are planted first; otherwise a markStates() that merely added flags and never
    // cleared old ones would pass.
    for (auto& [id, item] : map) item.stateFlags = RES_STATE_CONFLICT | RES_STATE_RUNNING;
    time.markStates();
    // The raised stop is counted from the item's own start, so item 2 ends on the 21st at 10:00:30
    // and its old stop on the 20th plays no part.
    EXPECT_NEAR(map[1].stopTime, at(20, 10) + 30.0 / 86400, 1e-10);
    EXPECT_NEAR(map[2].stopTime, at(21, 10) + 30.0 / 86400, 1e-10);
    EXPECT_NEAR(map[3].stopTime, at(22, 10) + 30.0 / 86400, 1e-10);
    // Zero is right here because the items lie on the 20th, 21st and 22nd, after the fixture's
    // noon on the 19th, and don't overlap one another.
    for (auto& [id, item] : map) EXPECT_EQ(item.stateFlags, 0) << id;
}

TEST_F(ReservationTimeTest, OverlapsOfPairs) {
    struct Case {
        const char* name;
        int mode1;
        double s1, e1;
        int mode2;
        double s2, e2;
        // The result expected while both items are enabled; the loop below derives the disabled
        // variant from it.
        bool conflict;
    };
    const int daily = RECORD_MODE_EVERY_DAY;
    const int once = RECORD_MODE_SPECIFY_DATE;
    // How two items are compared depends on their modes. A date against a weekly item is matched
    // by the date's weekday, even years ahead. Two dates are matched by the dates themselves: the
    // 16th and the 23rd are both Wednesdays with overlapping hours, yet they don't conflict. Items
    // that merely touch, one ending at 11:00 and the other starting then, don't conflict, and a
    // shared second isn't enough either, while a shared minute is.
    const Case cases[] = {
        {"half over", daily, at(1, 10), at(1, 11), daily, at(1, 10, 30), at(1, 11, 30), true},
        {"touching", daily, at(1, 10), at(1, 11), daily, at(1, 11), at(1, 12), false},
        {"a minute over", daily, at(1, 10), at(1, 11), daily, at(1, 10, 59), at(1, 12), true},
        {"around", daily, at(1, 10), at(1, 11), daily, at(1, 9), at(1, 12), true},
        {"same end", daily, at(1, 10), at(1, 11), daily, at(1, 10, 30), at(1, 11), false},
        {"one second over", daily, at(1, 10), at(1, 11), daily, at(1, 11) - 1.0 / 86400, at(1, 12), false},
        // 15 December 2026 and 2 April 2030 are Tuesdays.
        {"date on a tuesday", once, at(15, 20), at(15, 21), RECORD_MODE_WEEKLY_TUE, at(1, 20, 30),
         at(1, 21, 30), true},
        {"date years later", once, localDateTime(2030, 4, 2, 20), localDateTime(2030, 4, 2, 21),
         RECORD_MODE_WEEKLY_TUE, at(1, 20, 30), at(1, 21, 30), true},
        {"date on a wednesday", once, at(16, 20), at(16, 21), RECORD_MODE_WEEKLY_TUE, at(1, 20, 30),
         at(1, 21, 30), false},
        {"two dates", once, at(16, 20), at(16, 21), once, at(16, 20, 30), at(16, 21, 30), true},
        {"two days apart", once, at(16, 20), at(16, 21), once, at(23, 20, 30), at(23, 21, 30), false},
        {"dates past midnight", once, at(16, 23), at(17, 1), once, at(17, 0, 30), at(17, 2), true},
        // The week wraps: Saturday night meets Sunday morning, whichever comes first in the map.
        {"saturday night into sunday", RECORD_MODE_WEEKLY_SAT, at(1, 23), at(2, 1), RECORD_MODE_WEEKLY_SUN,
         at(1, 0, 30), at(1, 1, 30), true},
        {"sunday after saturday night", RECORD_MODE_WEEKLY_SUN, at(1, 0, 30), at(1, 1, 30),
         RECORD_MODE_WEEKLY_SAT, at(1, 23), at(2, 1), true},
        {"saturday night ends before", RECORD_MODE_WEEKLY_SAT, at(1, 23), at(2, 0, 20),
         RECORD_MODE_WEEKLY_SUN, at(1, 0, 30), at(1, 1, 30), false},
        {"mon to fri against sat", RECORD_MODE_MON_TO_FRI, at(1, 10), at(1, 11), RECORD_MODE_WEEKLY_SAT,
         at(1, 10), at(1, 11, 30), false},
        {"unknown mode", 99, at(1, 10), at(1, 11), daily, at(1, 10), at(1, 11, 30), false},
    };
    for (const Case& c : cases) {
        // Each pair runs twice, the second time with item 2 disabled. A disabled item must neither
        // be marked nor cause its partner to be marked.
        for (int disabled = 0; disabled < 2; ++disabled) {
            // markStates() may change stops as well as flags, so every round starts from newly
            // made items.
            map.clear();
            map[1] = makeReservation(1, c.mode1, c.s1, c.e1);
            map[2] = makeReservation(2, c.mode2, c.s2, c.e2, disabled ? 0 : 1);
            time.markStates();
            const bool expected = c.conflict && !disabled;
            EXPECT_EQ((map[1].stateFlags & RES_STATE_CONFLICT) != 0, expected)
                << c.name << " disabled " << disabled;
            // A conflict belongs to both sides, so the flag is checked on each item and not just
            // on the one found first.
            EXPECT_EQ((map[2].stateFlags & RES_STATE_CONFLICT) != 0, expected)
                << c.name << " disabled " << disabled;
        }
    }
}

TEST_F(ReservationTimeTest, NextScheduleChoices) {
    struct Entry {
        int id, mode;
        double start, stop;
        int enabled;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool includeCurrent;
        // The id of the item to be picked, or 0 when nothing qualifies.
        int chosen;
        double start;  // of the chosen copy
    };
    const int once = RECORD_MODE_SPECIFY_DATE;
    const double noon = saturdayNoon();
    // Asked at noon, an item that began at 11:50 beats one due at 12:01 if current items are
    // included, and is passed over if they aren't. Of two running items the later start wins,
    // 11:30 over 11:00; equal starts go to the lower id, 3 before 8. A repeating item is moved to
    // its coming day: Monday 09:00, stored with a date in 2001, becomes 21 December 2026 at 09:00.
    const Case cases[] = {
        {"nothing enabled", {{1, once, at(20, 10), at(20, 11), 0}}, false, 0, 0},
        {"running beats the next minute",
         {{1, once, at(19, 11, 50), at(19, 12, 30), 1}, {2, once, at(19, 12, 1), at(19, 12, 30), 1}},
         true,
         1,
         at(19, 11, 50)},
        {"without the running one",
         {{1, once, at(19, 11, 50), at(19, 12, 30), 1}, {2, once, at(19, 12, 1), at(19, 12, 30), 1}},
         false,
         2,
         at(19, 12, 1)},
        {"the later started of two running",
         {{1, once, at(19, 11), at(19, 13), 1}, {2, once, at(19, 11, 30), at(19, 13), 1}},
         true,
         2,
         at(19, 11, 30)},
        {"a repeating one running alone", {{1, RECORD_MODE_EVERY_DAY, at(1, 11), at(1, 13), 1}}, false, 0, 0},
        {"a repeating one running, with it",
         {{1, RECORD_MODE_EVERY_DAY, at(1, 11), at(1, 13), 1}},
         true,
         1,
         at(19, 11)},
        {"asked at its start", {{1, once, noon, at(19, 13), 1}}, true, 0, 0},
        {"asked at its start, without", {{1, once, noon, at(19, 13), 1}}, false, 0, 0},
        {"ten thousand days ahead", {{1, once, noon + 10000, noon + 10000.01, 1}}, false, 0, 0},
        {"same start, lower id",
         {{8, once, at(20, 9), at(20, 10), 1}, {3, once, at(20, 9), at(20, 11), 1}},
         false,
         3,
         at(20, 9)},
        {"weekly monday moves to its coming day",
         {{4, RECORD_MODE_WEEKLY_MON, localDateTime(2001, 1, 1, 9), localDateTime(2001, 1, 1, 10, 30), 1}},
         false,
         4,
         at(21, 9)},
        {"mon to fri on a saturday",
         {{4, RECORD_MODE_MON_TO_FRI, at(1, 9), at(1, 10), 1}},
         false,
         4,
         at(21, 9)},
        {"every day later today", {{4, RECORD_MODE_EVERY_DAY, at(1, 23), at(2, 1), 1}}, false, 4, at(19, 23)},
        {"disabled sooner",
         {{1, once, at(19, 13), at(19, 14), 0}, {2, once, at(19, 15), at(19, 16), 1}},
         false,
         2,
         at(19, 15)},
        {"unknown mode", {{1, 99, at(19, 13), at(19, 14), 1}}, true, 0, 0},
    };
    for (const Case& c : cases) {
        // getNextSchedule() can rewrite dates in the map, so nothing may be carried over from the
        // previous case.
        map.clear();
        for (const Entry& e : c.entries)
            map[e.id] = makeReservation(e.id, e.mode, e.start, e.stop, e.enabled);
        // Filled with values that no case expects, so that the checks below can tell a result that
        // was reset from one that was simply left as it came in.
        ReservationUiItem out = makeReservation(77, 3, 1, 2);
        const int result = time.getNextSchedule(noon, &out, c.includeCurrent);
        EXPECT_EQ(result, c.chosen != 0 ? 1 : 0) << c.name;
        EXPECT_EQ(out.id, c.chosen) << c.name;
        // When nothing qualifies, the output still has to be overwritten: id 0, the default mode
        // and a zero start in place of the 77, 3 and 1 put there above.
        if (c.chosen == 0) {
            EXPECT_EQ(out.recordMode, RECORD_MODE_SPECIFY_DATE) << c.name;
            EXPECT_EQ(out.startTime, 0.0) << c.name;
            continue;
        }
        EXPECT_NEAR(out.startTime, c.start, 1e-9) << c.name;
        const ReservationUiItem& stored = map[c.chosen];
        // Moving an occurrence shifts both ends together. The Monday item stored as 09:00 to 10:30
        // keeps its 90 minutes on the new date.
        EXPECT_NEAR(out.stopTime - out.startTime, reservationDuration(&stored), 1e-9) << c.name;
        EXPECT_NEAR(stored.startTime, out.startTime, 1e-12) << c.name;  // the map holds the occurrence too
    }
}

TEST_F(ReservationTimeTest, NextScheduleWritesItsDebugLines) {
    {
        // The inner block closes the key before anything reads the switches back. The value named
        // ReservationTime switches on that class's own channel, and with the other two outputs set
        // to 0 the expected lines below are bare text.
        HKLM_RegDataRW key(DEBUG_REG_KEY, 0);
        ASSERT_TRUE(key.writeInt("g_EnableDebug", DEBUG_ENABLE_VALUE_1));
        ASSERT_TRUE(key.writeInt("g_OutDebugID", 0));
        ASSERT_TRUE(key.writeInt("g_OutFileName", 0));
        ASSERT_TRUE(key.writeInt("ReservationTime", 1));
    }
    // Switches may already have been read earlier in this process; dropping them makes the values
    // just written count.
    MyDebug::forgetProcessSwitches();
    std::mutex lock;
    std::vector<std::string> lines;
    // The callback refers to the two locals above, so it has to be taken out again before they go
    // out of scope. The mutex keeps the vector whole should a line arrive from another thread.
    kivo::win::testing::setDebugCapture([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    map[1] = makeReservation(1, RECORD_MODE_SPECIFY_DATE, at(19, 12, 1), at(19, 13));
    // Five different numbers, 01:02:03:04:05, show the order month, day, hour, minute, second and
    // the padding to two digits; equal parts would hide a swap.
    map[2] = makeReservation(2, RECORD_MODE_SPECIFY_DATE, localDateTime(2027, 1, 2, 3, 4, 5), at(19, 13));
    // A new object is made after the switches are written, since the fixture's own was constructed
    // before them.
    ReservationTime channelled(&map);
    ReservationUiItem out;
    ASSERT_EQ(channelled.getNextSchedule(saturdayNoon(), &out, false), 1);
    // Nothing is running at noon, so both calls pick item 1 at 12:01 and their output differs just
    // in the wording of the last line.
    ASSERT_EQ(channelled.getNextSchedule(saturdayNoon(), &out, true), 1);
    kivo::win::testing::setDebugCapture({});
    const std::vector<std::string> expected = {
        "*********** Get Next Schedule ************",
        "Schedule List Start Time = 12:19:12:01:00",
        "Schedule List Start Time = 01:02:03:04:05",
        "**** Next Not IncludeCurrentTimeSchedule = 12:19:12:01:00",
        "*********** Get Next Schedule ************",
        "Schedule List Start Time = 12:19:12:01:00",
        "Schedule List Start Time = 01:02:03:04:05",
        "**** Next IncludeCurrentTimeSchedule = 12:19:12:01:00",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ReservationTimeTest, LegalFileNames) {
    struct Case {
        const char* text;
        bool legal;
    };
    // The pair "c:\rec\a.mpg" and "rec\a.mpg" shows that the colon is refused while path
    // separators are accepted. Blanks and tabs around a name are tolerated, but a name made of
    // nothing else counts as empty.
    const Case cases[] = {
        {"  ", false},        {"", false},         {"a|b", false},     {"c:\\rec\\a.mpg", false},
        {"rec\\a.mpg", true}, {"dir/a.mpg", true}, {" a.mpg\t", true}, {"a*", false},
        {"a?", false},        {"a\"b", false},     {"<a", false},      {"a>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLegalFileName(c.text), c.legal) << c.text;
    EXPECT_FALSE(isLegalFileName(nullptr));
}

namespace {

int parse(const std::string& path, IepgProgramRecord* record) {
    // Clearing first means that whatever a test finds in the record came from this file, even when
    // parsing stops half way.
    clearIepgProgramRecord(record);
    return ReservationTime::parseIepgFile(path.c_str(), record);
}

}  // namespace

TEST_F(ReservationTimeTest, IepgStartPastMidnightMovesTheDateAsPythonDoes) {
    // The dates sit on edges of the calendar. A start of 25:10 on 2005-12-31 becomes 01:10 on
    // 2006-01-01. From 28 February the next day is the 29th in 2004 and 2000 but 1 March in 2005
    // and 1900, because a century year is a leap year only when 400 divides it.
    const std::vector<std::string> dates = {"2005-12-31", "2004-02-28", "2005-02-28",
                                            "2000-02-28", "1900-02-28", "2026-04-30"};
    const std::string out = kivo::test::runPython(
        "import sys\nfrom datetime import datetime,timedelta\n"
        "for s in sys.argv[1:]:\n"
        "    t=datetime.fromisoformat(s)+timedelta(hours=25,minutes=10)\n"
        "    print(t.year,t.month,t.day,t.hour,t.minute)\n",
        dates);
    // Python prints one line per date in the order of the list, so this stream and the loop
    // advance in step; each round must take exactly five numbers.
    std::istringstream expected(out);
    for (const std::string& date : dates) {
        IepgProgramRecord record;
        ASSERT_EQ(parse(kivo::test::writeIepg(kivo::test::iepgLines(date, "25:10", "25:75")), &record), 0)
            << date;
        int y, m, d, h, mi;
        expected >> y >> m >> d >> h >> mi;
        EXPECT_EQ(record.year, y) << date;
        EXPECT_EQ(record.month, m) << date;
        EXPECT_EQ(record.day, d) << date;
        EXPECT_EQ(record.startHour, h) << date;
        EXPECT_EQ(record.startMinute, mi) << date;
        // The end's hour wraps without moving the date; minute 75 becomes 59.
        EXPECT_EQ(record.endHour, 1) << date;
        EXPECT_EQ(record.endMinute, 59) << date;
    }
}

TEST_F(ReservationTimeTest, IepgFieldsKeepTheirShiftJisBytes) {
    IepgProgramRecord record;
    std::vector<std::string> lines = kivo::test::iepgLines("2005-12-16", "23:05", "23:50");
    lines.push_back("detail: 詳細");
    lines.push_back("performer: 出演");
    ASSERT_EQ(parse(kivo::test::writeIepg(lines), &record), 0);
    EXPECT_STREQ(record.contentLine, "Content-type: application/x-tv-program-info; charset=shift_jis");
    // The part after the semicolon is kept with its leading blank.
    EXPECT_STREQ(record.charset, " charset=shift_jis");
    EXPECT_EQ(record.version, 1);
    // Unlike the title and the two extra texts, the station is expected without a leading blank.
    // The literals here are converted so that the comparison is made on the stored bytes.
    EXPECT_EQ(record.station, kivo::test::iconvTo("SHIFT_JIS", "ＮＨＫ総合"));
    // The title keeps the blank after its colon.
    EXPECT_EQ(record.title, kivo::test::iconvTo("SHIFT_JIS", " 番組表示ソ"));
    EXPECT_EQ(record.extraText1, kivo::test::iconvTo("SHIFT_JIS", " 詳細"));
    EXPECT_EQ(record.extraText2, kivo::test::iconvTo("SHIFT_JIS", " 出演"));
    EXPECT_EQ(record.startHour, 23);
    EXPECT_EQ(record.startMinute, 5);
    EXPECT_EQ(record.day, 16);
}

TEST_F(ReservationTimeTest, IepgFilesThatFailOrPass) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* charset;
        const char* eol;
        int result;
    };
    auto base = [] { return kivo::test::iepgLines("2005-12-16", "23:05", "23:50"); };
    auto with = [&](size_t index, const std::string& line) {
        auto l = base();
        l[index] = line;
        return l;
    };
    auto cut = [&](size_t count) {
        auto l = base();
        l.resize(count);
        return l;
    };
    const std::string longLine(1000, 'L');
    // Form is checked strictly and numbers leniently. A missing colon, an empty line or
    // "version:1" without its blank is refused, while absurd or negative hours still return 0.
    // Length matters by position: 1000 letters are accepted in the title, the last required line,
    // but in the station or year the excess is taken as the next line and the file fails.
    const Case cases[] = {
        {"plain", base(), "SHIFT_JIS", "\r\n", 0},
        {"lone LF", base(), "SHIFT_JIS", "\n", 0},
        {"capitals", with(0, "Content-Type: Application/X-TV-Program-Info; Charset=Shift_JIS"), "SHIFT_JIS",
         "\n", 0},
        {"other charset", with(0, "Content-type: application/x-tv-program-info; charset=euc-jp"), "EUC-JP",
         "\n", -1},
        {"no content type", with(0, "Content-type: text/plain; charset=shift_jis"), "SHIFT_JIS", "\n", -1},
        {"version 2", with(1, "version: 2"), "SHIFT_JIS", "\n", -1},
        {"version without blank", with(1, "version:1"), "SHIFT_JIS", "\n", -1},
        {"ends after the title", cut(9), "SHIFT_JIS", "", 0},
        {"ends after line 8", cut(8), "SHIFT_JIS", "\n", -1},
        {"empty fifth line", with(4, ""), "SHIFT_JIS", "\n", -1},
        {"no colon", with(3, "year 2005"), "SHIFT_JIS", "\n", -1},
        {"absurd hours", with(6, "start: 99999999999:99999999999"), "SHIFT_JIS", "\n", 0},
        {"negative hours", with(7, "end: -5:-7"), "SHIFT_JIS", "\n", 0},
        {"long title", with(8, "program-title: " + longLine), "SHIFT_JIS", "\n", 0},
        {"long station", with(2, "station: " + std::string(100, 'S')), "SHIFT_JIS", "\n", 0},
        {"long station splits into the next", with(2, "station: " + longLine), "SHIFT_JIS", "\n", -1},
        {"long line splits into the next", with(3, "year: 2005" + longLine), "SHIFT_JIS", "\n", -1},
        {"noise", {"x", "y"}, "SHIFT_JIS", "\n", -1},
    };
    for (const Case& c : cases) {
        IepgProgramRecord record;
        EXPECT_EQ(parse(kivo::test::writeIepg(c.lines, c.charset, c.eol), &record), c.result) << c.name;
        // Checked for refused files too: whatever the result, the texts must end inside their
        // buffers.
        EXPECT_LT(std::strlen(record.station), sizeof record.station) << c.name;
        EXPECT_LT(std::strlen(record.title), 256u) << c.name;
    }
    IepgProgramRecord record;
    // A path inside a newly made directory can't exist, so this is the failure to open and not one
    // of content.
    EXPECT_EQ(parse(kivo::test::freshDir("none") + "/missing.tvpi", &record), -1);
    // An end line without its own colon value leaves the optional texts empty.
    auto tenth = base();
    tenth.push_back("no colon here");
    ASSERT_EQ(parse(kivo::test::writeIepg(tenth), &record), 0);
    EXPECT_STREQ(record.extraText1, "");
    EXPECT_STREQ(record.extraText2, "");
}
