// The schedule editor's import of a downloaded program file: UTC to local time against Python's zoneinfo,
// iEPG files made by iconv, TVPI files through a stand-in decryption component (beside the test program),
// and the files that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "EditorFixture.h"
#include "ITunerSysManager.h"

namespace {

using kivo::test::localDateTime;
namespace gt = kivo::gui::testing;

// Imports a file inside the test process by constructing the main form with its path, and compares
// what the dialog showed with what was stored. SetUp leaves a template whose channel and output
// type can be told apart from those in the files, so a test can see which values came from where.
class EditorImport : public kivo::test::EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Clears the station names, so that an iEPG station can match only a name the test itself
        // sets.
        for (int n = 1; n < channels->getMaxChannel(); ++n) channels->setChannelEpgStation(n, "");
        // Channel 2 marks the template: a stored reservation on channel 2 took its channel from
        // here and not from the file.
        ReservationUiItem templateItem = reservation(0, 0, 0);
        templateItem.channelNo = 2;
        templateItem.outputType = OUTPUT_TYPE_DVD;
        ASSERT_TRUE(
            writeReservationValue(CURRENT_ENCODER_SETTING_VALUE, formatReservationLine(&templateItem)));
    }
    // The tests pair COUNTRY_JAPAN with iEPG files and 49 with TVPI files, so the country must be
    // set before importFile.
    void setCountry(int country) { tunerCom_getTunerSysManager()->setHwCountryId(country); }

    // The editor started with the file; the dialog's first page is read and accepted (Next, OK). The
    // reservation stored, or the default record when none was.
    ReservationUiItem importFile(const std::string& path) {
        // Both handlers must be in place before the form is constructed, because the import and
        // its dialog run inside the constructor.
        gt::whenModal("TReservationForm", [this](TObject* page) {
            // The item is copied before Next is clicked, so it holds what the import filled in and
            // not what the pages made of it.
            shown = *dynamic_cast<TReservationForm*>(page)->item;
            shownTitle = gt::text("TReservationForm/programNameEdit");
            gt::click("TReservationForm/nextButton");
        });
        gt::whenModal("TReservNextForm", [](TObject*) { gt::click("TReservNextForm/okMMBitmapButton"); });
        auto form =
            std::make_unique<TreservationDataForm>(Application, folder, std::vector<std::string>{path});
        ReservationUiItem stored;
        // The first entry is taken as the imported one, which holds only while the schedule was
        // empty before. A test that imports more than once therefore removes the reservation file
        // in between.
        if (!form->itemMap->getMap()->empty()) stored = form->itemMap->getMap()->begin()->second;
        return stored;
    }
    std::string tvpiFile(const std::string& plain) {
        std::string data = plain;
        // XOR with the key repeated every 32 bytes, so byte 32 meets key byte 0 again. XOR undoes
        // itself, so the same key gives the plain text back. An empty text makes an empty file.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(data[i] ^ TVPI_DECRYPT_KEY[i % 32]);
        const std::string path = kivo::test::freshDir("download") + "/program.tvp";
        kivo::test::writeFile(path, data);
        return path;
    }
    // By default the program starts on 1 January 2005 at 15:00 UTC and lasts an hour and a half.
    static std::string tvpiText(const std::string& channel, const std::string& mode,
                                const std::string& title = "News", const std::string& date = "20050101") {
        return "<?xml version=\"1.0\"?>\r\n<tvpi>\r\n<station>ABC</station>\r\n<program-title>" + title +
               "</program-title>\r\n<start-date>" + date +
               "</start-date>\r\n<start-time>15:00</start-time>\r\n"
               "<duration>01:30</duration>\r\n<rf-channel>" +
               channel + "</rf-channel>\r\n<tv-mode>" + mode + "</tv-mode>\r\n</tvpi>\r\n";
    }

    // The reservation as the dialog opened on it.
    ReservationUiItem shown;
    std::string shownTitle;
};

TEST_F(EditorImport, UtcBecomesLocalTimeAsZoneinfoSaysAroundEachTransition) {
    // Instants from a minute before to an hour after each of the zone's transitions in 2024 and 2025,
    // and the local time zoneinfo gives for each.
    const std::string script =
        "import sys\n"
        "from datetime import datetime, timedelta, timezone\n"
        "from zoneinfo import ZoneInfo\n"
        "z = ZoneInfo(sys.argv[1])\n"
        "t = datetime(2024, 1, 1, tzinfo=timezone.utc)\n"
        "points = [datetime(2005, 1, 1, 15, 0, tzinfo=timezone.utc), datetime(2025, 6, 30, 23, 59, "
        "tzinfo=timezone.utc)]\n"
        "prev = t.astimezone(z).utcoffset()\n"
        "while t.year < 2026:\n"
        "    t += timedelta(minutes=30)\n"
        "    off = t.astimezone(z).utcoffset()\n"
        "    if off != prev:\n"
        "        for m in (-61, -31, -1, 0, 1, 29, 31, 59, 61):\n"
        "            points.append(t + timedelta(minutes=m))\n"
        "    prev = off\n"
        "for p in points:\n"
        "    l = p.astimezone(z)\n"
        "    print(p.year, p.month, p.day, p.hour, p.minute, l.year, l.month, l.day, l.hour, l.minute)\n";
    // Tokyo has no clock change in these years and yields just the two fixed instants, hence the
    // minimum of 2 cases below. Lord Howe Island moves its clocks by only half an hour, which the
    // offsets of 29 and 31 minutes are there to catch.
    for (const char* zone : {"Asia/Tokyo", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        std::istringstream lines(kivo::test::runPython(script, {zone}));
        setenv("TZ", zone, 1);
        int cases = 0;
        for (int y, mo, d, h, mi, ly, lmo, ld, lh, lmi;
             lines >> y >> mo >> d >> h >> mi >> ly >> lmo >> ld >> lh >> lmi; ++cases) {
            int sec = 0;
            // The conversion writes the local time over its arguments: for Tokyo 2005-01-01 15:00
            // becomes 2005-01-02 00:00, with day and hour both changed.
            ASSERT_EQ(TreservationDataForm::convertUtcToLocal(&y, &mo, &d, &h, &mi, &sec), 0);
            EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, sec}), (std::vector<int>{ly, lmo, ld, lh, lmi, 0}))
                << "case " << cases;
        }
        EXPECT_GE(cases, 2);
    }
    int y = 2005, mo = 1, h = 15, mi = 0;
    // A null pointer for one of the parts is refused with -1.
    EXPECT_EQ(TreservationDataForm::convertUtcToLocal(&y, &mo, nullptr, &h, &mi), -1);
}

// A station name stored for a channel ends at the "|". Channel 3 comes first and begins with the
// wanted name, so a search for a mere part of the text would stop there; the result must be
// channel 5. Multi-byte characters whose second byte looks like "|" or a backslash must pass
// through whole.
TEST_F(EditorImport, AnIepgProgramTakesItsDateTimesTitleAndTheChannelWhoseStationNameItIs) {
    setCountry(COUNTRY_JAPAN);
    // "ポ" ends in the byte of "|" and "ソ" in that of "\" in Shift_JIS.
    const std::string station = kivo::test::iconvTo("SHIFT_JIS", "ポート");
    channels->setChannelEpgStation(3, (station + "2|0011").c_str());  // holds the station, is not it
    channels->setChannelEpgStation(5, (station + "|0012").c_str());
    std::vector<std::string> lines = kivo::test::iepgLines("2025-05-06", "21:30", "23:00");
    lines[2] = "station: ポート";
    lines[8] = "program-title: 表示ソ";
    const ReservationUiItem stored = importFile(kivo::test::writeIepg(lines));
    EXPECT_EQ(stored.channelNo, 5);
    // The blank after the colon of the program-title line stays part of the title.
    EXPECT_EQ(std::string(stored.programTitle), kivo::test::iconvTo("SHIFT_JIS", " 表示ソ"));
    EXPECT_NEAR(stored.startTime, localDateTime(2025, 5, 6, 21, 30), 1e-9);
    EXPECT_NEAR(stored.stopTime, localDateTime(2025, 5, 6, 23, 0), 1e-9);
    EXPECT_EQ(stored.outputType, OUTPUT_TYPE_DVD);
    EXPECT_EQ(stored.enabled, 1);
    EXPECT_TRUE(gt::dialogs().empty());
}

// Channel 4 has a station name, but not the file's, so the program is still imported on the
// template's channel 2 and the user is told once.
TEST_F(EditorImport, AnIepgStationFoundNowhereKeepsTheTemplatesChannelWithItsBox) {
    setCountry(COUNTRY_JAPAN);
    channels->setChannelEpgStation(4, "XYZ|0001");
    const ReservationUiItem stored =
        importFile(kivo::test::writeIepg(kivo::test::iepgLines("2025-05-06", "10:00", "11:00")));
    EXPECT_EQ(stored.channelNo, 2);
    ASSERT_EQ(gt::dialogs().size(), 1u);
    EXPECT_EQ(gt::dialogs()[0].text, "Can not find Channel Number");
}

TEST_F(EditorImport, ATvpiProgramIsReadFromADecryptedCopyAndTheDownloadStaysAsItCame) {
    setenv("TZ", "Asia/Tokyo", 1);
    setCountry(49);
    struct Case {
        const char* channel;
        const char* mode;
        int wantChannel;
        int wantAirCable;
    };
    // The mode is compared with its case: only "cable" gives 0, while "CABLE" and "air" give 1. A
    // channel that is no number, as "x", becomes 7.
    for (const Case& c : {Case{"12", "cable", 12, 0}, Case{"12", "CABLE", 12, 1}, Case{"x", "air", 7, 1}}) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.mode);
        // Without this the reservation of the case before would be loaded again, and could be the
        // one importFile returns.
        std::filesystem::remove(folder + RESERVATION_FILE_NAME);
        const std::string path = tvpiFile(tvpiText(c.channel, c.mode));
        const std::string download = kivo::test::readFile(path);
        const ReservationUiItem stored = importFile(path);
        EXPECT_EQ(kivo::test::readFile(path), download);
        EXPECT_EQ(stored.channelNo, c.wantChannel);
        EXPECT_EQ(stored.airCable, c.wantAirCable);
        EXPECT_STREQ(stored.programTitle, "ABC_News");
        // 15:00 UTC is midnight of 2 January in Tokyo, so the name carries 020105 for day, month
        // and year, and 0000 for the time. The stop follows 90 minutes later, at 01:30.
        EXPECT_STREQ(stored.fileName, "News_020105_0000.mpg");
        EXPECT_NEAR(stored.startTime, localDateTime(2005, 1, 2, 0, 0), 1e-9);
        EXPECT_NEAR(stored.stopTime, localDateTime(2005, 1, 2, 1, 30), 1e-9);
        EXPECT_EQ(shownTitle, "ABC_News");
    }
}

TEST_F(EditorImport, ADownloadedTitleCannotAimTheRecordingOutsideTheRecordFolder) {
    setCountry(49);
    const ReservationUiItem stored = importFile(tvpiFile(tvpiText("5", "air", "..\\..\\x/y:z")));
    // Each pair of dots becomes one underscore, and so does each backslash, slash and colon: "..",
    // "\", ".." and "\" give the four in front, and x/y:z gives x_y_z. No separator is left that
    // could lead out of the folder.
    EXPECT_STREQ(stored.fileName, "____x_y_z_010105_1500.mpg");
    // A run of two or more dots shrinks to one underscore, whatever its length, while a single dot
    // stays.
    EXPECT_EQ(importedFileName("a..b...c.d"), "a_b_c.d");
}

// Each file fails in another way: it is missing, has a date or hour that does not exist, or cannot
// be decrypted. The outcome must be the same for all, a reservation with nothing of the file in
// it.
TEST_F(EditorImport, RefusedFilesOpenTheDialogAsNewDoes) {
    struct Case {
        const char* name;
        int country;
        std::function<std::string()> file;
    };
    // Returns a function instead of a path, so a file is written only when its case runs.
    auto iepg = [](const char* date, const char* start) {
        return [=] { return kivo::test::writeIepg(kivo::test::iepgLines(date, start, "23:00")); };
    };
    const Case cases[] = {
        {"missing file", COUNTRY_JAPAN, [] { return std::string("/nonexistent/program.tvpi"); }},
        {"iEPG month 13", COUNTRY_JAPAN, iepg("2025-13-06", "21:30")},
        {"iEPG 30 February", COUNTRY_JAPAN, iepg("2025-02-30", "21:30")},
        {"iEPG negative hour", COUNTRY_JAPAN, iepg("2025-05-06", "-1:30")},
        {"TVPI month 13", 49, [this] { return tvpiFile(tvpiText("5", "air", "News", "20051301")); }},
        {"TVPI the component refuses", 49, [this] { return tvpiFile(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + RESERVATION_FILE_NAME);
        setCountry(c.country);
        const ReservationUiItem stored = importFile(c.file());
        // The template's channel and a title stamped from the next whole minute, as New gives.
        EXPECT_EQ(stored.channelNo, 2);
        EXPECT_EQ(std::string(stored.programTitle).find("News"), std::string::npos);
        // The title must be the date stamp that New gives, which shows that the default was filled
        // in and not merely that the file's title is absent.
        EXPECT_EQ(isDateStampTitle(stored.programTitle), 1) << stored.programTitle;
    }
}

TEST_F(EditorImport, TheDecryptionKeyIsASettingWhoseDefaultIsTheBuiltInOne) {
    setCountry(49);
    ASSERT_TRUE(writeReservationValue(TVPI_DECRYPT_KEY_VALUE, std::string(32, 'k')));
    // The stand-in component takes only the built-in key: with another one the file is not imported.
    EXPECT_EQ(std::string(importFile(tvpiFile(tvpiText("5", "air"))).programTitle).find("News"),
              std::string::npos);
    // Writing the built-in key as the setting must work like having no setting, which the other
    // TVPI tests cover.
    ASSERT_TRUE(writeReservationValue(TVPI_DECRYPT_KEY_VALUE, TVPI_DECRYPT_KEY));
    std::filesystem::remove(folder + RESERVATION_FILE_NAME);
    EXPECT_STREQ(importFile(tvpiFile(tvpiText("5", "air"))).programTitle, "ABC_News");
}

TEST_F(EditorImport, MissingTvpiTagsAndShortLinesTakeTheDefaultsOfUnreadableValues) {
    setenv("TZ", "UTC", 1);
    setCountry(49);
    // The text has no station, channel, mode or duration, and its start date is cut short and
    // never closed. The empty station still gets its underscore, which makes the title "_Film",
    // the channel falls back to 7, the mode to 1 and the start to midnight of 1 January 2000. The
    // checks read shown, the item as the dialog opened on it.
    importFile(tvpiFile("<program-title>Film</program-title>\n<start-date>20\n"));
    EXPECT_STREQ(shown.programTitle, "_Film");
    EXPECT_EQ(shown.channelNo, 7);
    EXPECT_EQ(shown.airCable, 1);
    EXPECT_NEAR(shown.startTime, localDateTime(2000, 1, 1), 1e-9);
    // No duration: Next refuses a recording that does not last.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Record Start/Stop Time Error"});
}

}  // namespace
