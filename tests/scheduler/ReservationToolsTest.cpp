// The reservation line, the encoder accessor, new-reservation stamps, the registry values and the date-stamp
// tests.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "RegData.h"
#include "ReservationFixture.h"
#include "ReservationTools.h"
#include "win/registry.h"

using kivo::test::localDateTime;
using kivo::test::pythonFields;

namespace {

// Goes through the same copying as production texts, so the 511-byte limit and the exchange of
// double quotes for single ones apply to the test data as well.
void fillText(char* buffer, const std::string& text) {
    copyReservationText(buffer, text.c_str());
}

// A record with every field set apart, so that a field written to the wrong place shows.
ReservationUiItem variedRecord(int seed, const std::string& text) {
    ReservationUiItem item;
    // The 34 numeric fields that the reservation line carries. stateFlags is left out because the
    // line doesn't hold it.
    int32_t* numbers[] = {&item.id,
                          &item.videoSource,
                          &item.airCable,
                          &item.channelNo,
                          &item.recordMode,
                          &item.outputType,
                          &item.mpeg1VideoBitRate,
                          &item.mpeg1AudioBitRate,
                          &item.mpeg1Resolution,
                          &item.mpeg1SampleRate,
                          &item.mpeg2VideoBitRate,
                          &item.mpeg2AudioBitRate,
                          &item.mpeg2Resolution,
                          &item.mpeg2SampleRate,
                          &item.vcdVideoBitRate,
                          &item.vcdAudioBitRate,
                          &item.vcdResolution,
                          &item.vcdSampleRate,
                          &item.svcdVideoBitRate,
                          &item.svcdAudioBitRate,
                          &item.svcdResolution,
                          &item.svcdSampleRate,
                          &item.dvdVideoBitRate,
                          &item.dvdAudioBitRate,
                          &item.dvdResolution,
                          &item.dvdSampleRate,
                          &item.mpeg4VideoBitRate,
                          &item.mpeg4AudioBitRate,
                          &item.mpeg4Resolution,
                          &item.mpeg4SampleRate,
                          &item.sourceType,
                          &item.closeApp,
                          &item.shutdownPc,
                          &item.enabled};
    int n = 0;
    // Neighbouring fields differ by 7 and seeds by 1000: seed 2 gives videoSource 1907 and enabled
    // 2131. A seed's values span just 231, so two seeds never share a number. Seed 0 starts at
    // -100, which brings in negative values. The modes and types produced are not real ones, so
    // the line has to carry them without judging them.
    for (int32_t* v : numbers) *v = seed * 1000 + (n++) * 7 - 100;
    // Replaces the id from the loop by the two ends of the 32-bit range for seeds 0 and 1, and by
    // a small negative number for the rest.
    item.id = seed == 0 ? INT32_MIN : seed == 1 ? INT32_MAX : -seed;
    fillText(item.recordPath, "c:\\rec" + text + "\\");
    fillText(item.programTitle, "title-" + text);
    fillText(item.titleCopy, text + "-copy");
    fillText(item.fileName, text + ".mpg");
    item.startTime = localDateTime(2005, 1, 1, 12, 30) + seed * 1.37;
    // 0.0417 of a day is about an hour for each seed, so seed 0 has a stop equal to its start.
    item.stopTime = item.startTime + 0.0417 * seed;
    return item;
}

void expectSameRecord(const ReservationUiItem& a, const ReservationUiItem& b) {
    // Works on copies because the comparison blanks out fields. The flags go first, as they aren't
    // part of a line and may differ.
    ReservationUiItem x = a, y = b;
    x.stateFlags = y.stateFlags = 0;
    // Date-times come back with 15 significant digits.
    EXPECT_NEAR(x.startTime, y.startTime, 1e-10);
    EXPECT_NEAR(x.stopTime, y.stopTime, 1e-10);
    // Once compared with a tolerance, the times are set equal so that memcmp can cover the rest of
    // the record in one go. That includes the bytes behind the end of each text, so a reader that
    // leaves remnants in a buffer fails here.
    x.startTime = y.startTime = 0;
    x.stopTime = y.stopTime = 0;
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
}

// The line's fields as the reservation reader must take them, field by field, from the record.
std::vector<std::string> expectedFields(const ReservationUiItem& r) {
    auto s = [](int v) { return std::to_string(v); };
    auto d = [](double v) {
        char b[64];
        // A present-day date has five digits before the point, which leaves ten after it. The
        // rounding error is then at most half of 1e-10 of a day, inside the tolerance used by
        // expectSameRecord.
        std::snprintf(b, sizeof b, "%.15g", v);
        return std::string(b);
    };
    // The order is the line format itself, 40 fields counted from 0. Sample rates don't stand
    // beside their bit rates: they follow enabled as fields 31 to 36, and the remaining MPEG4
    // values close the line as 37 to 39. Other tests rely on these positions, such as 8 and 9 for
    // the start and stop.
    return {s(r.id),
            s(r.videoSource),
            s(r.airCable),
            s(r.channelNo),
            s(r.recordMode),
            r.recordPath,
            r.programTitle,
            r.titleCopy,
            d(r.startTime),
            d(r.stopTime),
            r.fileName,
            s(r.outputType),
            s(r.mpeg1VideoBitRate),
            s(r.mpeg1AudioBitRate),
            s(r.mpeg1Resolution),
            s(r.mpeg2VideoBitRate),
            s(r.mpeg2AudioBitRate),
            s(r.mpeg2Resolution),
            s(r.vcdVideoBitRate),
            s(r.vcdAudioBitRate),
            s(r.vcdResolution),
            s(r.svcdVideoBitRate),
            s(r.svcdAudioBitRate),
            s(r.svcdResolution),
            s(r.dvdVideoBitRate),
            s(r.dvdAudioBitRate),
            s(r.dvdResolution),
            s(r.sourceType),
            s(r.closeApp),
            s(r.shutdownPc),
            s(r.enabled),
            s(r.mpeg1SampleRate),
            s(r.mpeg2SampleRate),
            s(r.vcdSampleRate),
            s(r.svcdSampleRate),
            s(r.dvdSampleRate),
            s(r.mpeg4SampleRate),
            s(r.mpeg4VideoBitRate),
            s(r.mpeg4AudioBitRate),
            s(r.mpeg4Resolution)};
}

class ReservationLineTest : public kivo::test::ReservationClockTest {
  protected:
    // The user's locale, as the platform reads it from KIVO_LCID.
    static void useLcid(const char* lcid) {
        // The variable has to be set before the reset; the reset drops what is known of the system
        // so that the next reading picks up the new locale.
        setenv("KIVO_LCID", lcid, 1);
        kivo::win::testing::resetOsInfo();
    }
    // The locale is a matter of the whole process, so it is put back after each test, or later
    // ones would write and expect the wrong decimal separator.
    void TearDown() override {
        unsetenv("KIVO_LCID");
        kivo::win::testing::resetOsInfo();
        ReservationClockTest::TearDown();
    }
};

}  // namespace

TEST_F(ReservationLineTest, DefaultRecordWritesTheShortLine) {
    ReservationUiItem item;
    const std::string line = formatReservationLine(&item);
    // Forty fields cost three characters each for two quotes and a blank, 120 in all; 35 zeros and
    // the two digits of mode 20 make 157.
    EXPECT_EQ(line.size(), 157u);
    EXPECT_EQ(line.back(), ' ');
    const std::string file = kivo::test::freshDir("line") + "/default.txt";
    // The line has no line ending of its own, just the trailing blank, so the file writer adds
    // one.
    kivo::test::writeFile(file, line + "\r\n");
    auto records = pythonFields(file);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 40u);
    // Fields 5, 6, 7 and 10 are the texts and are empty by default; field 4 is the record mode
    // with its default of 20.
    for (size_t i = 0; i < 40; ++i) {
        const bool text = i == 5 || i == 6 || i == 7 || i == 10;
        EXPECT_EQ(records[0][i], i == 4 ? "20" : text ? "" : "0") << "field " << i;
    }
}

TEST_F(ReservationLineTest, LinesSplitAsPythonSplitsThemAndReadBackWhole) {
    // Shift_JIS texts whose trail bytes are a backslash and a vertical bar pass byte for byte.
    const std::string sjis = kivo::test::iconvTo("SHIFT_JIS", "表示ソポ番組");
    // Makes sure that the sample really holds the two awkward bytes; with another sample the test
    // would pass without testing them.
    ASSERT_NE(sjis.find('\x5c'), std::string::npos);
    ASSERT_NE(sjis.find('\x7c'), std::string::npos);
    // Indexed by seed. The last entry mixes a bar, a backslash, a colon and a single quote, none
    // of which may act as a delimiter.
    const std::string texts[] = {"", "plain", sjis, std::string(300, 'x'), "a|b\\c:d'"};
    const std::string file = kivo::test::freshDir("line") + "/varied.txt";
    std::string content;
    std::vector<ReservationUiItem> records;
    for (int seed = 0; seed < 5; ++seed) {
        records.push_back(variedRecord(seed, texts[seed]));
        content += formatReservationLine(&records.back()) + "\r\n";
    }
    kivo::test::writeFile(file, content);
    auto split = pythonFields(file);
    ASSERT_EQ(split.size(), records.size());
    for (size_t r = 0; r < records.size(); ++r) {
        // Compares Python's splitting with the expected list, so a mistake made alike by the
        // writer and the reader can't cancel itself out.
        EXPECT_EQ(split[r], expectedFields(records[r])) << "record " << r;
        ReservationUiItem back;
        // Flags set beforehand must come through the parse unchanged, as the line has nothing to
        // say about them.
        back.stateFlags = 0x1f;
        ASSERT_EQ(parseReservationLine(formatReservationLine(&records[r]).c_str(), &back), 1);
        EXPECT_EQ(back.stateFlags, 0x1f);
        expectSameRecord(back, records[r]);
    }
}

TEST_F(ReservationLineTest, DateTimesTakeTheUsersDecimalSeparator) {
    const double noon = localDateTime(2005, 1, 1, 12, 30);
    // 1 January 2005 is day 38353 and 12:30 is 12.5/24, or 0.5208333333. A whole day is written
    // without separator or decimals.
    EXPECT_EQ(formatReservationDateTime(noon), "38353.5208333333");
    EXPECT_EQ(formatReservationDateTime(localDateTime(2005, 1, 1)), "38353");

    useLcid("1031");
    // The same moment under a German locale: only the separator changes, and formatting follows
    // the locale at the time of the call.
    EXPECT_EQ(formatReservationDateTime(noon), "38353,5208333333");
    ReservationUiItem item = variedRecord(3, "x");
    const std::string german = formatReservationLine(&item);
    StringList fields;
    splitQuotedFields(german.c_str(), &fields, '"', '"');
    ASSERT_EQ(fields.size(), 40u);
    // Field 8 is the start time. Blanking out the locale in the writer alone would show here,
    // before the reader gets its turn.
    EXPECT_NE(fields[8].find(','), std::string::npos);
    EXPECT_EQ(fields[8].find('.'), std::string::npos);
    ReservationUiItem back;
    ASSERT_EQ(parseReservationLine(german.c_str(), &back), 1);
    expectSameRecord(back, item);
    // A point is no separator under this locale: the line is refused whole.
    useLcid("1033");
    // Written under the English locale and then read under the German one, so the line is well
    // formed except for the points in its two times.
    const std::string english = formatReservationLine(&item);
    useLcid("1031");
    ReservationUiItem untouched;
    EXPECT_EQ(parseReservationLine(english.c_str(), &untouched), 0);
    // Field 4, the mode, comes before the times in the line and would be 2928 for seed 3. Still
    // finding the default shows that nothing is stored before the whole line has been accepted.
    EXPECT_EQ(untouched.recordMode, RECORD_MODE_SPECIFY_DATE);
}

TEST_F(ReservationLineTest, BadLinesLeaveTheRecordUntouched) {
    ReservationUiItem good = variedRecord(2, "keep");
    const std::string line = formatReservationLine(&good);
    StringList fields;
    splitQuotedFields(line.c_str(), &fields, '"', '"');
    // Rebuilds a line in the writer's own form, each field in quotes and followed by a blank, so a
    // case differs from a valid line just by the change made to it.
    auto join = [](const StringList& f) {
        std::string s;
        for (const std::string& x : f) s += "\"" + x + "\" ";
        return s;
    };
    auto with = [&](size_t index, const std::string& value) {
        StringList f = fields;
        f[index] = value;
        return join(f);
    };
    // One field too few and one too many; exactly 40 are accepted.
    StringList f39(fields.begin(), fields.end() - 1);
    StringList f41 = fields;
    f41.push_back("1");
    // Numbers must be whole decimal text that fits 32 bits, so "12a" and "0x10" fail, and the two
    // limits are exceeded by one. Times must be finite and in range: counted from 30 December
    // 1899, day -693594 falls one day before the first of January of year 1. The zero byte ends
    // the C string a third of the way in, which makes that case another shortened line.
    const std::string cases[] = {
        "",
        "Error",
        join(f39),
        join(f41),
        with(0, "2147483648"),   // beyond 32 bits
        with(3, "-2147483649"),  // beyond 32 bits
        with(11, "12a"),
        with(12, "0x10"),
        with(8, "abc"),
        with(9, "inf"),
        with(9, "1e300"),
        with(8, "-693594"),
        with(8, "1.5.2"),
        line.substr(0, line.size() / 2),
        std::string(line).replace(line.size() / 3, 1, std::string(1, '\0')),
        std::string(200000, '"'),
    };
    for (const std::string& text : cases) {
        // The target starts out different from the line's own record, so any field stored before
        // the refusal would change a byte and be caught by memcmp.
        ReservationUiItem item = variedRecord(4, "before");
        const ReservationUiItem before = item;
        EXPECT_EQ(parseReservationLine(std::string(text).c_str(), &item), 0) << text.substr(0, 80);
        EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0) << text.substr(0, 80);
    }
}

TEST_F(ReservationLineTest, TextOutsideTheQuotesAndEdgeBlanksAreIgnored) {
    ReservationUiItem item = variedRecord(2, "mid");
    std::string line = formatReservationLine(&item);
    // No blank between fields, noise between them, blanks inside the quotes at the ends.
    std::string noisy;
    bool inside = false;
    // Rewrites the line one character at a time, with inside telling whether a field is open. An
    // opening quote gets two blanks after it; a closing one gets two before it and a word behind
    // it. Thus "5" "7" turns into "  5  "noise"  7  "noise, the blank between the fields being
    // dropped. This works because the record's texts hold no double quotes.
    for (char c : line) {
        if (c == '"') {
            noisy += inside ? "  \"" : "\"  ";
            if (inside) noisy += "noise";
            inside = !inside;
        } else if (c != ' ' || inside) {
            noisy += c;
        }
    }
    ReservationUiItem back;
    ASSERT_EQ(parseReservationLine(("\t " + noisy + " \r\n").c_str(), &back), 1);
    EXPECT_STREQ(back.programTitle, "title-mid");
    expectSameRecord(back, item);
}

TEST_F(ReservationLineTest, TextsAreCutTo511BytesAndQuotesCannotShiftTheFields) {
    char buffer[ReservationUiItem::MaxFileNameLength];
    // With the buffer full of letters beforehand, the zero at position 511 has to have been
    // written by the copy.
    std::memset(buffer, 'z', sizeof buffer);
    copyReservationText(buffer, std::string(512, 'a').c_str());
    EXPECT_EQ(std::string(buffer), std::string(511, 'a'));
    EXPECT_EQ(buffer[511], '\0');

    ReservationUiItem item = variedRecord(3, "x");
    // Double quotes delimit the fields, so one inside a text would end its field early and push
    // the following ones out of place. The copy turns them into single quotes, before a line is
    // ever written.
    copyReservationText(item.programTitle, "The \"Big\" Show");
    copyReservationText(item.recordPath, "c:\\a\"b\\");
    EXPECT_STREQ(item.programTitle, "The 'Big' Show");
    ReservationUiItem back;
    ASSERT_EQ(parseReservationLine(formatReservationLine(&item).c_str(), &back), 1);
    expectSameRecord(back, item);
}

TEST_F(ReservationLineTest, EncoderValuesLandInTheirFormatsFields) {
    struct Case {
        int outputType;
        // Pointers to members in the order video, audio, resolution, sample rate, the order in
        // which the loop sets 11, 22, 33 and 44.
        int32_t ReservationUiItem::*fields[4];
    };
    using R = ReservationUiItem;
    const Case cases[] = {
        {OUTPUT_TYPE_VCD, {&R::vcdVideoBitRate, &R::vcdAudioBitRate, &R::vcdResolution, &R::vcdSampleRate}},
        {OUTPUT_TYPE_SVCD,
         {&R::svcdVideoBitRate, &R::svcdAudioBitRate, &R::svcdResolution, &R::svcdSampleRate}},
        {OUTPUT_TYPE_MPEG2,
         {&R::mpeg2VideoBitRate, &R::mpeg2AudioBitRate, &R::mpeg2Resolution, &R::mpeg2SampleRate}},
        {OUTPUT_TYPE_MPEG1,
         {&R::mpeg1VideoBitRate, &R::mpeg1AudioBitRate, &R::mpeg1Resolution, &R::mpeg1SampleRate}},
        {OUTPUT_TYPE_DVD, {&R::dvdVideoBitRate, &R::dvdAudioBitRate, &R::dvdResolution, &R::dvdSampleRate}},
        {OUTPUT_TYPE_MPEG4_ASF,
         {&R::mpeg4VideoBitRate, &R::mpeg4AudioBitRate, &R::mpeg4Resolution, &R::mpeg4SampleRate}},
    };
    for (const Case& c : cases) {
        ReservationUiItem item;
        ReservationItemAccessor accessor(&item);
        accessor.setVideoBitRate(c.outputType, 11);
        accessor.setAudioBitRate(c.outputType, 22);
        accessor.setResolution(c.outputType, 33);
        accessor.setSampleRate(c.outputType, 44);
        EXPECT_EQ(item.*(c.fields[0]), 11) << c.outputType;
        EXPECT_EQ(item.*(c.fields[1]), 22) << c.outputType;
        EXPECT_EQ(item.*(c.fields[2]), 33) << c.outputType;
        EXPECT_EQ(item.*(c.fields[3]), 44) << c.outputType;
        // A blank record receives just the four fields of this format; if it then matches the
        // written one byte for byte, the setters touched nothing else.
        ReservationUiItem onlyThose;
        for (int k = 0; k < 4; ++k) onlyThose.*(c.fields[k]) = item.*(c.fields[k]);
        EXPECT_EQ(std::memcmp(&item, &onlyThose, sizeof item), 0) << c.outputType;
        EXPECT_EQ(accessor.getVideoBitRate(c.outputType), 11);
        // The free functions read the record directly and have to agree with the accessor that
        // wrote it.
        EXPECT_EQ(getAudioBitRate(&item, c.outputType), 22);
        EXPECT_EQ(getResolution(&item, c.outputType), 33);
        EXPECT_EQ(getSampleRate(&item, c.outputType), 44);
    }
    // A format that does not exist reads as MPEG2 and stores nothing.
    ReservationUiItem item;
    item.mpeg2VideoBitRate = 5000;
    item.mpeg2SampleRate = 2;
    ReservationItemAccessor accessor(&item);
    // Output types 2 and -1 belong to no format, so the values 5000 and 2 come from the MPEG2
    // fields set above.
    EXPECT_EQ(accessor.getVideoBitRate(2), 5000);
    EXPECT_EQ(getSampleRate(&item, -1), 2);
    const ReservationUiItem before = item;
    accessor.setVideoBitRate(2, 1);
    accessor.setResolution(99, 1);
    EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0);
    // Clearing restores the defaults and not plain zeros, as the record mode shows.
    accessor.clearReservationItem();
    EXPECT_EQ(item.mpeg2VideoBitRate, 0);
    EXPECT_EQ(item.recordMode, RECORD_MODE_SPECIFY_DATE);
}

TEST_F(ReservationLineTest, IdentityIsTheDayAndSecondAsPythonComputesThem) {
    // The day number is shifted left by 17 bits and the second of the day fills the space, which
    // suffices because 86399 is below 131072. For day 38353 and second 45015 the sum is
    // 5027049431; kept to 32 bits that leaves 732082135.
    EXPECT_EQ(makeReservationId(localDateTime(2005, 1, 1, 12, 30, 15)), 732082135);
    const std::vector<std::string> moments = {"2005-01-01T12:30:15", "2026-12-19T23:59:59",
                                              "2034-07-26T23:59:59", "2034-07-27T00:00:00",
                                              "2079-06-06T06:06:06", "1999-12-31T00:00:01"};
    const std::string out = kivo::test::runPython(
        "import sys\nfrom datetime import datetime\nbase=datetime(1899,12,30)\n"
        "for s in sys.argv[1:]:\n"
        "    t=datetime.fromisoformat(s); d=(t-base).days\n"
        "    v=((d<<17)|(t.hour*3600+t.minute*60+t.second))&0xffffffff\n"
        "    print(v-(1<<32) if v>=(1<<31) else v)\n",
        moments);
    std::istringstream expected(out);
    for (const std::string& m : moments) {
        int y, mo, d, h, mi, s;
        ASSERT_EQ(std::sscanf(m.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
        long long want = 0;
        expected >> want;
        // Adds 999 milliseconds to each moment. They have to be dropped, since rounding up would
        // give the id of the next second and, at 23:59:59, of the next day.
        EXPECT_EQ(makeReservationId(localDateTime(y, mo, d, h, mi, s, 999)), want) << m;
    }
    // 27 July 2034 is day 49152, the first after 2005 whose shifted number sets the top bit, so
    // ids turn negative there. Code that uses them can't take a negative id for an error.
    EXPECT_LT(makeReservationId(localDateTime(2034, 7, 27)), 0);
    EXPECT_GT(makeReservationId(localDateTime(2034, 7, 26, 23, 59, 59)), 0);
}

TEST_F(ReservationLineTest, NewReservationStartsOnTheNextWholeMinuteOfLocalTime) {
    // 11:30:15 UTC is 12:30:15 in Berlin's winter.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The C library takes up a changed TZ on this call. In the string the sign is reversed: CET-1
    // means one hour ahead of UTC.
    tzset();
    setLocalNow(localDateTime(2005, 1, 1, 12, 30, 15), 1);
    ReservationUiItem item;
    item.outputType = OUTPUT_TYPE_MPEG4_ASF;
    stampNewReservation(&item, "CH12", kivo::vcl::Now());
    // The id comes from the actual moment, 12:30:15, and not from the start time, which is moved
    // on to 12:31.
    EXPECT_EQ(item.id, 732082135);
    EXPECT_NEAR(item.startTime, localDateTime(2005, 1, 1, 12, 31), 1e-9);
    EXPECT_NEAR(item.stopTime, localDateTime(2005, 1, 1, 12, 32), 1e-9);
    // The stamp is month, day, hour and minute of the rounded start: 01, 01, 12, 31. The file name
    // leaves out the channel and takes its ending from the output type.
    EXPECT_STREQ(item.programTitle, "CH12_01011231");
    EXPECT_STREQ(item.titleCopy, "CH12_01011231");
    EXPECT_STREQ(item.fileName, "01011231.avi");

    struct Case {
        double now, start;
    };
    // At second 0 the time is left as it is, milliseconds included. Otherwise the missing seconds
    // are added, so 10:15:59.400 becomes 10:16:00.400 and the fraction is kept. The last row
    // carries over into the next year.
    const Case cases[] = {
        {localDateTime(2005, 3, 4, 10, 15, 0, 250), localDateTime(2005, 3, 4, 10, 15, 0, 250)},
        {localDateTime(2005, 3, 4, 10, 15, 59, 400), localDateTime(2005, 3, 4, 10, 16, 0, 400)},
        {localDateTime(2005, 12, 31, 23, 59, 30), localDateTime(2006, 1, 1)},
    };
    for (const Case& c : cases) EXPECT_NEAR(nextWholeMinute(c.now), c.start, 1e-9);
    ReservationUiItem unnamed;
    // Without a channel name the title still begins with the underscore. The record keeps its
    // default output type, hence the .mpg ending.
    stampNewReservation(&unnamed, nullptr, localDateTime(2005, 12, 16, 23, 4, 30));
    EXPECT_STREQ(unnamed.programTitle, "_12162305");
    EXPECT_STREQ(unnamed.fileName, "12162305.mpg");
}

TEST_F(ReservationLineTest, DateStampNamesAndTitles) {
    struct Case {
        const char* text;
        int fileName;
        int title;
    };
    // The digits are limited by place, not checked as a date. Month 13 passes where 23 fails, day
    // 39 passes where 40 fails, and an hour of 29 passes where 33 fails. For file names the
    // directory, drive and ending are ignored; a title may have one prefix before a single
    // underscore but no ending.
    const Case cases[] = {
        {"c:\\rec\\12162305.mpg", 1, 0},
        {"12162305", 1, 1},
        {"13162305.mpg", 1, 0},
        {"1216230.mpg", 0, 0},
        {"12162305_1.mpg", 0, 0},
        {"CH12_12162305", 0, 1},
        {"a_b_12162305", 0, 0},
        {"News_1216230", 0, 0},
        {"d:12162305.x.y", 1, 0},
        {"/home/rec/09392959.mpg", 1, 0},
        {"09402959", 0, 0},
        {"", 0, 0},
        {"23162305.mpg", 0, 0},
        {"12163305", 0, 0},
        {"1216230a", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDateStampFileName(c.text), c.fileName) << c.text;
        EXPECT_EQ(isDateStampTitle(c.text), c.title) << c.text;
    }
}

TEST_F(ReservationLineTest, RegistryValuesCarryLongLinesWhole) {
    ReservationUiItem item = variedRecord(3, "");
    // Fills the four text buffers to their limit, 2044 characters together, so the line exceeds
    // 2000 before the numbers are counted.
    for (char* text : {item.recordPath, item.programTitle, item.titleCopy, item.fileName})
        copyReservationText(text, std::string(511, 'q').c_str());
    ASSERT_GT(formatReservationLine(&item).size(), 2000u);
    ASSERT_TRUE(saveNextScheduleItem(&item));
    ReservationUiItem back;
    ASSERT_EQ(loadNextScheduleItem(&back), 1);
    expectSameRecord(back, item);

    // A key that cannot be written is reported; the reader finds the previous line.
    ReservationUiItem other = variedRecord(4, "other");
    // The write protection is set after a successful save, so there is an earlier line that the
    // failed one could damage.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, RESERVATION_SUITE_KEY,
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    EXPECT_FALSE(saveNextScheduleItem(&other));
    ReservationUiItem again;
    ASSERT_EQ(loadNextScheduleItem(&again), 1);
    expectSameRecord(again, item);
    // Lifted again because the protection is on the key and not on this test; later saves would
    // fail with it.
    kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, RESERVATION_SUITE_KEY,
                                         kivo::win::testing::KeyProtection::None);
}

TEST_F(ReservationLineTest, MissingOrUnsetValueIsReportedAndLeavesTheRecord) {
    ReservationUiItem item = variedRecord(2, "kept");
    const ReservationUiItem before = item;
    {
        // The block closes the key before the loader opens it. Deleting the value covers a
        // registry in which nothing was ever saved.
        HKLM_RegDataRW key(RESERVATION_SUITE_KEY, 0);
        key.deleteValue(NEXT_SCHEDULE_ITEM_VALUE);
    }
    EXPECT_EQ(loadNextScheduleItem(&item), 0);
    {
        HKLM_RegDataRW key(RESERVATION_SUITE_KEY, 0);
        // A value holding the marker text exists but counts as not set, so the loader returns 0
        // just as for a missing one.
        ASSERT_TRUE(key.writeString(NEXT_SCHEDULE_ITEM_VALUE, UNSET_TEXT_MARKER));
    }
    EXPECT_EQ(loadNextScheduleItem(&item), 0);
    // One comparison after both loads is enough: a change made by either would still be there.
    EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0);
}
