// Analog frequency plans: built-in plans against the standard channel rasters, the lists, the user's
// tvFreq.frq (good and hostile files) and the sample tvFreqTest.frq read back by Python.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "SettingString.h"
#include "TunerFreqTableDb.h"
#include "kivotest/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Exact text of the sample, CR LF included. HostileUserFiles also feeds it in as a user file,
// where it yields the fallback range and 0 Hz for channel 0.
constexpr const char* kSample =
    "[AIR]\r\nAIR_DESCRIPTION = \r\nAIR_MIN_CH = 0\r\nAIR_MAX_CH = 0\r\nAIR_CH_0 = 175250000\r\n"
    "[CABLE]\r\nCABLE_DESCRIPTION = \r\nCABLE_MIN_CH = 0\r\nCABLE_MAX_CH = 0\r\nCABLE_CH_0 = 175250000\r\n";

// Each test builds its databases with a program folder of its own.
class AnalogPlanTest : public ::testing::Test {
  protected:
    // The program folder must be set before a database is made, because the database looks for the
    // user file there and writes its sample there.
    void SetUp() override {
        folder = kivo::test::freshDir("prog");
        kivo::win::testing::setProgramDirectory(folder);
    }
    void TearDown() override {
        // Destroying the database can write the sample file, so it has to happen while the test's
        // own folder is still the program folder.
        db.reset();
        kivo::win::testing::setProgramDirectory("");
        kivo::win::testing::resetPaths();
    }
    TunerFreqTableDb& make() {
        // The new database is built before the old one is destroyed. A test that depends on what
        // the destructor writes must therefore call db.reset() first. The returned reference is
        // valid until the next make or reset.
        db = std::make_unique<TunerFreqTableDb>();
        return *db;
    }
    TunerFreqTableDb& makeWithUserFile(const std::string& text, const char* name = "tvFreq.frq") {
        // The file has to be there before the database is built, or the user plans would be
        // missing.
        kivo::test::writeFile(folder + "/" + name, text);
        return make();
    }
    std::string folder;
    std::unique_ptr<TunerFreqTableDb> db;
};

// The second value is one past the last channel: plan 890 ends at channel 69 and gives {2, 70}.
// The start value -99 shows up in a comparison if an output was not set.
std::pair<int, int> rangeOf(ITunerFreqTableDb& db, int plan) {
    int lo = -99, hi = -99;
    EXPECT_EQ(db.getChannelRange(plan, &lo, &hi), 1);
    return {lo, hi};
}

TEST_F(AnalogPlanTest, KnownAnswers) {
    TunerFreqTableDb& d = make();
    EXPECT_EQ(rangeOf(d, 890), std::make_pair(2, 70));
    EXPECT_EQ(d.getChannelFreq(890, 69), 801250000);
    // The end of the range is itself no channel and has no frequency; neither has a number below
    // the start.
    EXPECT_EQ(d.getChannelFreq(890, 70), 0);
    EXPECT_EQ(d.getChannelFreq(890, 1), 0);
    // An unknown plan isn't an error: the call still returns 1, with the range {1, 2}, and its
    // channels give 0 Hz.
    EXPECT_EQ(rangeOf(d, 12345), std::make_pair(1, 2));
    EXPECT_EQ(d.getChannelFreq(12345, 1), 0);
    // Plans may have gaps: the rasters below cover channels 5 to 12 and 21 to 69 of this plan, and
    // a number between them gives 0.
    EXPECT_EQ(d.getChannelFreq(1290, 15), 0);
    EXPECT_EQ(rangeOf(d, 491), std::make_pair(0, 100));
    EXPECT_EQ(d.getChannelFreq(491, 0), 45250000);
    EXPECT_EQ(d.getChannelFreq(190, 3), 60500000);
    EXPECT_EQ(d.getChannelFreq(490, 5), 183750000);  // 175.25 + 8.5
    EXPECT_EQ(d.getChannelFreq(1897, 1), 114000000);
    // Without a user file the user plans are unknown.
    EXPECT_EQ(rangeOf(d, CHANNEL_PLAN_USER_AIR), std::make_pair(1, 2));
    EXPECT_EQ(d.getPlanCount(), 27);
}

// Picture carriers of the standard rasters: lower channel edge + 1.25 MHz (UHF channel N of the 8 MHz
// raster has its centre at 306 + 8N MHz).
TEST_F(AnalogPlanTest, PlansFollowStandardRasters) {
    TunerFreqTableDb& d = make();
    // One run of evenly spaced channels, both ends included. A plan with several bands takes
    // several rows, and gaps between rows are not checked.
    struct Raster {
        int plan, first, last;
        // Lambdas without captures convert to this plain function pointer. For UHF channel 21 the
        // centre is 306 + 168 = 474 MHz; taking off 4 MHz for half the channel and adding 1.25 MHz
        // is the 2.75 in the formulas, giving 471.25 MHz.
        long long (*picture)(int ch);
    } rasters[] = {
        {1290, 21, 69, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {1090, 21, 69, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {99, 21, 69, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {97, 21, 69, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {190, 21, 69, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {81, 21, 60, [](int n) { return (306 + 8LL * n) * 1000000 - 2750000; }},
        {1290, 5, 12, [](int n) { return 174000000LL + 7000000LL * (n - 5) + 1250000; }},  // Band III, 7 MHz
        {99, 6, 12, [](int n) { return 174000000LL + 8000000LL * (n - 6) + 1250000; }},    // Band III, 8 MHz
        {890, 14, 69, [](int n) { return 470000000LL + 6000000LL * (n - 14) + 1250000; }},
        {890, 7, 13, [](int n) { return 174000000LL + 6000000LL * (n - 7) + 1250000; }},
        {890, 2, 4, [](int n) { return 54000000LL + 6000000LL * (n - 2) + 1250000; }},
        {990, 23, 94, [](int n) { return 216000000LL + 6000000LL * (n - 23) + 1250000; }},
        {990, 100, 158, [](int n) { return 648000000LL + 6000000LL * (n - 100) + 1250000; }},
        {990, 95, 99, [](int n) { return 90000000LL + 6000000LL * (n - 95) + 1250000; }},
        {590, 13, 62, [](int n) { return 470000000LL + 6000000LL * (n - 13) + 1250000; }},
        {590, 1, 3, [](int n) { return 90000000LL + 6000000LL * (n - 1) + 1250000; }},
        {92, 13, 24, [](int n) { return 470000000LL + 8000000LL * (n - 13) + 1250000; }},
        {1390, 38, 107, [](int n) { return 302000000LL + 8000000LL * (n - 38) + 1250000; }},
    };
    // Channel numbers need not follow frequency: in plan 990 channel 94 is at 643.25 MHz, 95 drops
    // to 91.25 MHz and 100 goes on at 649.25 MHz. That is why this plan has three rows.
    for (const Raster& r : rasters)
        for (int ch = r.first; ch <= r.last; ++ch)
            EXPECT_EQ(d.getChannelFreq(r.plan, ch), r.picture(ch)) << "plan " << r.plan << " channel " << ch;
}

TEST_F(AnalogPlanTest, LongScanRasters) {
    TunerFreqTableDb& d = make();
    EXPECT_EQ(rangeOf(d, 1490), std::make_pair(1, 344));
    EXPECT_EQ(rangeOf(d, 1590), std::make_pair(1, 344));
    // Sample points where the step between channels changes, such as 0.5 MHz from 1 to 2 but 2 MHz
    // from 3 to 4; a single formula would not do here.
    const std::pair<int, int> known[] = {
        {1, 45250000},    {2, 45750000},    {3, 46250000},    {4, 48250000},    {5, 49750000},
        {6, 53750000},    {7, 55250000},    {128, 313250000}, {129, 319250000}, {130, 325250000},
        {131, 327250000}, {133, 335250000}, {340, 841250000}, {342, 853250000}, {343, 855250000}};
    for (auto [ch, hz] : known) {
        EXPECT_EQ(d.getChannelFreq(1490, ch), hz) << ch;
        EXPECT_EQ(d.getChannelFreq(1590, ch), hz) << ch;
    }
    // Plan 1590 must rise strictly from channel to channel. Plan 1490 is compared with it and not
    // tested for order itself, since channels 31 and 172 differ.
    for (int ch = 2; ch <= 343; ++ch) {
        EXPECT_GT(d.getChannelFreq(1590, ch), d.getChannelFreq(1590, ch - 1)) << ch;
        if (ch != 31 && ch != 172) {
            EXPECT_EQ(d.getChannelFreq(1490, ch), d.getChannelFreq(1590, ch)) << ch;
        }
    }
    EXPECT_EQ(d.getChannelFreq(1590, 31), 97250000);
    EXPECT_EQ(d.getChannelFreq(1490, 31), 91250000);
    EXPECT_EQ(d.getChannelFreq(1590, 172), 481750000);
    EXPECT_EQ(d.getChannelFreq(1490, 172), 481250000);
}

// Keeps the list's own order, so comparing the result checks the order of the items as well as
// their presence.
std::vector<int> keysOf(ISettingData* list) {
    std::vector<int> keys;
    for (int i = 0; i < list->getItemCount(); ++i) keys.push_back(list->getKeyAt(i));
    return keys;
}

TEST_F(AnalogPlanTest, PlanAndMtsLists) {
    TunerFreqTableDb& d = make();
    ISettingData* air = d.getChannelSystemList(1);
    // The order is that of the plans, not of the numbers: 1896 stands between 92 and 97. Item
    // names are compared letter for letter.
    EXPECT_EQ(keysOf(air), (std::vector<int>{81, 90, 92, 1896, 97, 99, 190, 290, 390, 490, 491, 590, 790, 890,
                                             1090, 1290, 1590}));
    EXPECT_STREQ(air->getItemName(0), "Belarus Broadcast");
    EXPECT_STREQ(air->getItemNameOfKey(90), "Austrilia Broadcast");
    EXPECT_STREQ(air->getItemNameOfKey(1090), "UK Braodcast");
    EXPECT_EQ(air->getDefaultKey(), 890);
    ISettingData* cable = d.getChannelSystemList(0);
    EXPECT_EQ(keysOf(cable), (std::vector<int>{80, 95, 1895, 690, 990, 1190, 1390, 1490, 1897, 1898}));
    EXPECT_EQ(cable->getDefaultKey(), 990);
    // 1 selects the 17 broadcast plans and 0 the 10 cable plans; the other values tried, 5 and -1,
    // give the full list, with broadcast first and cable after it.
    ISettingData* all = d.getChannelSystemList(5);
    EXPECT_EQ(all->getItemCount(), 27);
    EXPECT_EQ(all->getKeyAt(0), 81);
    EXPECT_EQ(all->getKeyAt(26), 1898);
    // Compares pointers: both calls must hand out the same list object, not an equal copy.
    EXPECT_EQ(d.getChannelSystemList(-1), all);
    ISettingData* mts = d.getMtsSystemList();
    // Key 13 comes first, so a position in this list must not be used as a key.
    EXPECT_EQ(keysOf(mts), (std::vector<int>{13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_STREQ(mts->getItemName(0), "A2_BG_50");
    EXPECT_STREQ(mts->getItemNameOfKey(10), "South Korea");
    EXPECT_EQ(mts->getSelectedKey(), 8);
}

TEST_F(AnalogPlanTest, UserFileGivesTwoMorePlans) {
    // The text mixes what a user may write: a foreign section, a key in small letters, missing or
    // extra blanks, and a last line without an end.
    TunerFreqTableDb& d = makeWithUserFile(
        "[TUNER]\r\nTunerType = 3\r\n[AIR]\r\nair_description = my plan\r\nAIR_MIN_CH=2\r\nAIR_MAX_CH=4\r\n"
        "AIR_CH_3 = 61250000\r\n[CABLE]\r\nCABLE_DESCRIPTION =  Town Net  \r\nCABLE_MIN_CH = 1\r\n"
        "CABLE_MAX_CH = 3\r\nCABLE_CH_1 = 55250000\r\nCABLE_CH_3 = 67250000");
    ASSERT_EQ(d.getPlanCount(), 29);
    // User plans follow the 27 built-in ones: index 27 is the broadcast plan 8000 and index 28 the
    // cable plan 8001. Names are trimmed and put in capitals.
    EXPECT_EQ(d.getPlan(27)->name, "MY PLAN");
    EXPECT_EQ(rangeOf(d, 8000), std::make_pair(2, 5));
    EXPECT_EQ(d.getChannelFreq(8000, 3), 61250000);
    // A channel inside the range but without a line in the file has no frequency.
    EXPECT_EQ(d.getChannelFreq(8000, 2), 0);
    EXPECT_EQ(d.getChannelFreq(8000, 4), 0);
    EXPECT_EQ(d.getPlan(28)->name, "TOWN NET");
    EXPECT_EQ(rangeOf(d, 8001), std::make_pair(1, 4));
    EXPECT_EQ(d.getChannelFreq(8001, 1), 55250000);
    EXPECT_EQ(d.getChannelFreq(8001, 3), 67250000);
    // The user's broadcast plan is added at the end, so the positions of the built-in plans stay
    // the same.
    EXPECT_EQ(d.getChannelSystemList(1)->getKeyAt(d.getChannelSystemList(1)->getItemCount() - 1), 8000);
    EXPECT_STREQ(d.getChannelSystemList(0)->getItemNameOfKey(8001), "TOWN NET");
    EXPECT_EQ(d.getChannelSystemList(9)->getItemCount(), 29);
}

// An array and not a pointer, so that sizeof counts the text behind the NUL bytes. Building the
// string from a plain pointer would stop at the first one; the test takes off 1 for the closing
// NUL.
constexpr char kWithNul[] = "CABLE_MIN_CH = 1\r\nAIR_DESCRIPTION = A\0B\r\nAIR_MIN_CH = 1\0\r\n";

// Hostile and odd user files: each gives the fallback or a bounded plan, never a read outside the plan.
TEST_F(AnalogPlanTest, HostileUserFiles) {
    struct Case {
        const char* what;
        // Written as tvFreq.frq. Except in the row of cable keys, the lines speak to the broadcast
        // plan 8000.
        std::string text;
        // Expected range, end one past the last channel. A maximum above 499 or below the minimum
        // gives the fallback {0, 1}. A negative minimum counts as 0, so -5 to 3 becomes {0, 4}.
        // Once a channel has been stored the range is fixed, so later limits are ignored and {1,
        // 6} stays.
        std::pair<int, int> range;
        // Zero means the line must not have been taken. 4294967297 is there because it would wrap
        // to 1 in 32 bits, and "12e3" because reading just its leading digits would give 12.
        std::vector<std::pair<int, int>> freqs;  // channel, Hz
        // Null where the name is not compared, as with the long description, for which the length
        // limit below is the check.
        const char* name;
    } cases[] = {
        {"channels before the range",
         "AIR_CH_3 = 61250000\r\nAIR_MIN_CH = 2\r\nAIR_MAX_CH = 4\r\n",
         {2, 5},
         {{3, 0}},
         ""},
        {"the sample under the user's name", kSample, {0, 1}, {{0, 0}, {1, 0}}, ""},
        {"huge maximum",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 2147483647\r\nAIR_CH_1 = 5\r\n",
         {0, 1},
         {{1, 0}},
         ""},
        {"maximum beyond int",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 99999999999999\r\nAIR_CH_1 = 5\r\n",
         {0, 1},
         {{1, 0}},
         ""},
        {"maximum above the channel tables",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 500\r\nAIR_CH_1 = 5\r\n",
         {0, 1},
         {{1, 0}},
         ""},
        {"largest range",
         "AIR_MIN_CH = 0\r\nAIR_MAX_CH = 499\r\nAIR_CH_499 = 855250000\r\n",
         {0, 500},
         {{499, 855250000}, {500, 0}},
         ""},
        {"negative minimum",
         "AIR_MIN_CH = -5\r\nAIR_MAX_CH = 3\r\nAIR_CH_0 = 7\r\nAIR_CH_-5 = 9\r\n",
         {0, 4},
         {{0, 7}, {-5, 0}},
         ""},
        {"upside-down range", "AIR_MIN_CH = 9\r\nAIR_MAX_CH = 3\r\nAIR_CH_5 = 7\r\n", {0, 1}, {{5, 0}}, ""},
        {"range moved after the channels",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 5\r\nAIR_CH_3 = 33\r\nAIR_MAX_CH = 400\r\nAIR_MIN_CH = 0\r\n"
         "AIR_CH_300 = 44\r\nAIR_CH_0 = 55\r\n",
         {1, 6},
         {{3, 33}, {300, 0}, {0, 0}},
         ""},
        {"range given twice before the channels",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 5\r\nAIR_MIN_CH = 10\r\nAIR_MAX_CH = 12\r\nAIR_CH_11 = 11\r\n",
         {10, 13},
         {{11, 11}, {3, 0}},
         ""},
        {"unreadable numbers",
         "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 5\r\nAIR_CH_2 = abc\r\nAIR_CH_x = 6\r\nAIR_CH_3 = -77\r\n"
         "AIR_CH_4 = 12e3\r\nAIR_CH_5 = 4294967297\r\n",
         {1, 6},
         {{2, 0}, {3, 0}, {4, 0}, {5, 0}},
         ""},
        {"lines without '='",
         "AIR_DESCRIPTION  X\r\nAIR_MIN_CH 1\r\nAIR_MAX_CH = 3\r\nAIR_CH_2 44\r\n",
         {0, 4},
         {{2, 0}},
         ""},
        {"'=' before the key", "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 3\r\nX = AIR_CH_2\r\n", {1, 4}, {{2, 0}}, ""},
        {"LF and CR lines, last line unterminated",
         "AIR_MIN_CH = 1\nAIR_MAX_CH = 3\rAIR_CH_2 = 61250000\n\n\rAIR_CH_3 = 67250000",
         {1, 4},
         {{2, 61250000}, {3, 67250000}},
         ""},
        {"NUL bytes and cable keys only", std::string(kWithNul, sizeof(kWithNul) - 1), {0, 1}, {}, nullptr},
        {"missing sections", "", {0, 1}, {{0, 0}}, ""},
        {"long description", "AIR_DESCRIPTION = " + std::string(5000, 'x') + "\r\n", {0, 1}, {}, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        TunerFreqTableDb& d = makeWithUserFile(c.text);
        // Even a file without a usable line adds both user plans; they then hold fallback values.
        ASSERT_EQ(d.getPlanCount(), 29);
        EXPECT_EQ(rangeOf(d, 8000), c.range);
        for (auto [ch, hz] : c.freqs) EXPECT_EQ(d.getChannelFreq(8000, ch), hz) << "channel " << ch;
        if (c.name) {
            EXPECT_EQ(d.getPlan(27)->name, c.name);
        }
        EXPECT_LE(d.getPlan(27)->name.size(), TunerFreqTableDb::USER_NAME_MAX);
        // When channels are stored, the table has one slot for each channel and one for the end of
        // the range: 0 to 499 takes 499 - 0 + 2 = 501 slots. Lookups at the end of the range
        // depend on this size.
        const auto* plan = d.getPlan(27);
        if (!plan->freqHz.empty()) {
            EXPECT_EQ(plan->freqHz.size(), static_cast<size_t>(plan->maxCh - plan->minCh + 2));
        }
        // Destroyed while the user file still exists, a state in which no sample is written. Then
        // the file goes, so the next case starts with its own text alone.
        db.reset();
        fs::remove(folder + "/tvFreq.frq");
    }
}

TEST_F(AnalogPlanTest, OnlyTheBeginningOfAHugeFileIsRead) {
    std::string text = "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 3\r\nAIR_CH_1 = 11\r\n";
    // The blanks alone fill the whole read limit, so the line for channel 2 is sure to lie behind
    // it, whatever the length of the first lines.
    text += std::string(TunerFreqTableDb::USER_FILE_MAX_BYTES, ' ');
    text += "\r\nAIR_CH_2 = 22\r\n";
    TunerFreqTableDb& d = makeWithUserFile(text);
    EXPECT_EQ(d.getChannelFreq(8000, 1), 11);
    // Channel 2 is inside the range 1 to 3, so 0 here means that its line was not read.
    EXPECT_EQ(d.getChannelFreq(8000, 2), 0);
}

TEST_F(AnalogPlanTest, UserFileNameWithoutCase) {
    // The file name is in capitals here; the database must find it even where the file system
    // tells capitals from small letters.
    TunerFreqTableDb& d =
        makeWithUserFile("AIR_MIN_CH = 1\r\nAIR_MAX_CH = 2\r\nAIR_CH_1 = 5\r\n", "TVFREQ.FRQ");
    EXPECT_EQ(d.getChannelFreq(8000, 1), 5);
}

TEST_F(AnalogPlanTest, SampleFileWrittenAtDestructionAndReadByPython) {
    make();
    // The sample is written by the destructor, so it can be looked for only after this reset.
    db.reset();
    std::string sample = folder + "/tvFreqTest.frq";
    ASSERT_TRUE(fs::exists(sample));
    EXPECT_EQ(kivo::test::readFile(sample), kSample);
    std::string out;
    // A second parser checks that the file is well formed. The empty newline argument keeps the CR
    // LF ends as they are in the file, and configparser ignores the case of keys, so
    // air_description finds AIR_DESCRIPTION.
    int rc = kivo::test::runCommand(
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read_file(open(sys.argv[1], "
        "newline='')); print(sorted(c.sections())); print(repr(c['AIR']['air_description'])); "
        "print(c['AIR'].getint('AIR_MIN_CH'), c['AIR'].getint('AIR_MAX_CH'), c['AIR'].getint('AIR_CH_0')); "
        "print(c['CABLE'].getint('cable_ch_0'))\" " +
            sample,
        &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "['AIR', 'CABLE']\n''\n0 0 175250000\n175250000\n");
    // The sample is never read back under its own name.
    TunerFreqTableDb& again = make();
    EXPECT_EQ(again.getPlanCount(), 27);
}

TEST_F(AnalogPlanTest, PlanFileLayoutReadBackByPythonAndByTheLibrary) {
    auto air = TunerFreqTableDb::newUserPlan(8000);
    auto cable = TunerFreqTableDb::newUserPlan(8001);
    // The limits come before the channels, because a channel line is stored against the range
    // known at that moment. The cable plan gets no lines and keeps its starting values.
    for (const char* line : {"AIR_DESCRIPTION = Home", "AIR_MIN_CH = 21", "AIR_MAX_CH = 24",
                             "AIR_CH_21 = 471250000", "AIR_CH_23 = 487250000"})
        TunerFreqTableDb::parseLine(*air, line, "AIR_");
    std::string text = TunerFreqTableDb::formatPlanFile(*air, *cable);
    std::string file = folder + "/plan.frq";
    kivo::test::writeFile(file, text);
    std::string out;
    int rc = kivo::test::runCommand(
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
        "a=c['AIR']; "
        "print(a['AIR_DESCRIPTION'], [a.getint('AIR_CH_%d' % n) for n in range(a.getint('AIR_MIN_CH'), "
        "a.getint('AIR_MAX_CH') + 1)]); print(c['CABLE'].getint('CABLE_CH_0'))\" " +
            file,
        &out);
    EXPECT_EQ(rc, 0) << out;
    // Channels 22 and 24 were never set but are written as 0; without their lines getint would
    // fail in Python. The untouched cable plan is written with channel 0 at 175.25 MHz.
    EXPECT_EQ(out, "HOME [471250000, 0, 487250000, 0]\n175250000\n");
    EXPECT_NE(text.find("\r\n[CABLE]\r\n"), std::string::npos);

    // The same text now goes through the library's own reader, which closes the circle: 21 to 24
    // comes back as {21, 25}, and the untouched cable plan as the fallback {0, 1}.
    TunerFreqTableDb& d = makeWithUserFile(text);
    EXPECT_EQ(rangeOf(d, 8000), std::make_pair(21, 25));
    EXPECT_EQ(d.getChannelFreq(8000, 23), 487250000);
    EXPECT_EQ(rangeOf(d, 8001), std::make_pair(0, 1));
}

TEST_F(AnalogPlanTest, SampleNeverOverAUserFileOrAnExistingSample) {
    // First half: a user file, even one with a single line, keeps the sample from being written
    // and is itself left as it was.
    kivo::test::writeFile(folder + "/tvFreq.frq", "AIR_MIN_CH = 1\r\n");
    make();
    db.reset();
    EXPECT_FALSE(fs::exists(folder + "/tvFreqTest.frq"));
    EXPECT_EQ(kivo::test::readFile(folder + "/tvFreq.frq"), "AIR_MIN_CH = 1\r\n");

    // Second half: the user file is gone, so the existing sample is the one thing left that can
    // stop the write.
    fs::remove(folder + "/tvFreq.frq");
    kivo::test::writeFile(folder + "/tvFreqTest.frq", "mine");
    make();
    db.reset();
    EXPECT_EQ(kivo::test::readFile(folder + "/tvFreqTest.frq"), "mine");
}

TEST_F(AnalogPlanTest, NoSampleOnCdRomOrNetworkDrives) {
    std::string dDrive = kivo::win::driveRoot('D');
    // With an empty root the paths below would begin at the root of the file system, so the test
    // stops here.
    ASSERT_FALSE(dDrive.empty());
    for (UINT type : {static_cast<UINT>(DRIVE_CDROM), static_cast<UINT>(DRIVE_REMOTE)}) {
        // A folder for each drive type, so a file left by one round can't affect the next.
        std::string prog = dDrive + "/prog" + std::to_string(type);
        fs::create_directories(prog);
        // Folder and drive type are both set before the database is made and stay in force until
        // its destructor has run.
        kivo::win::testing::setProgramDirectory(prog);
        kivo::win::testing::setDriveType('D', type);
        make();
        db.reset();
        EXPECT_FALSE(fs::exists(prog + "/tvFreqTest.frq")) << type;
    }
    // The control case: the same steps on a fixed drive do write the sample, so its absence above
    // comes from the drive type and not from the drive letter or the folder.
    kivo::win::testing::setDriveType('D', DRIVE_FIXED);
    std::string prog = dDrive + "/progFixed";
    fs::create_directories(prog);
    kivo::win::testing::setProgramDirectory(prog);
    make();
    db.reset();
    EXPECT_TRUE(fs::exists(prog + "/tvFreqTest.frq"));
}

}  // namespace
