// The country table and database: identity columns against iso-codes, the lookups, the country record and
// the country list with and without the platform's GEO functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "CountryTable.h"
#include "CountryTvDataBase.h"
#include "WinVersions.h"
#include "kivotest/TestEnv.h"

namespace {

// Checks the country table and the database built on it in three ways: rows are dumped to a text
// file and judged by Python scripts, compared with values written out here, or read back through
// lookups, setting records and the country list. The fixture resets the emulated platform around
// each test, and tests that need GEO functions, a location or a locale set them before they
// construct the database. List tests go from a list entry through its item data to a table index,
// so that names and keys can be compared with the row behind them.
class CountryTvDataBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { resetOs(); }
    void TearDown() override { resetOs(); }
    // Both resets belong together: a Windows version remembered from an earlier test would
    // otherwise outlive the settings it came from.
    static void resetOs() {
        kivo::win::testing::resetOsInfo();
        forgetWindowsVersion();
    }
    // Returns the first match in table order, or null. Names repeat, so a dial code can narrow the
    // search: "Belarus" with 7 finds a different row than with 375. Zero means that any code will
    // do.
    static const ChannelType* rowNamed(const char* name, int dialCode = 0) {
        for (const ChannelType& r : countryChSys)
            if (std::strcmp(r.englishName, name) == 0 && (dialCode == 0 || r.dialCode == dialCode)) return &r;
        return nullptr;
    }
};

TEST_F(CountryTvDataBaseTest, IsoCodesMatchIsoCodesData) {
    std::string rows;
    for (const ChannelType& r : countryChSys) rows += std::string(r.iso3) + "|" + r.englishName + "\n";
    std::string file = kivo::test::freshDir("iso") + "/rows.txt";
    kivo::test::writeFile(file, rows);
    std::string out;
    // The script's error stream is folded into its output, so a Python traceback ends up in the
    // captured text and is printed when the check fails.
    int rc = kivo::test::runCommand(
        "python3 " + kivo::test::sourceDir() + "/tests/channeldb/check_country_iso.py " + file + " 2>&1",
        &out);
    EXPECT_EQ(rc, 0) << out;
    // Checked besides the exit code, so that a script which prints a complaint but still exits
    // with zero fails the test.
    EXPECT_EQ(out, "");
}

TEST_F(CountryTvDataBaseTest, DiallingCodesMatchTheNumberingPlans) {
    // Debian's python3-phonenumbers lives in the system interpreter's packages.
    const std::string python = "/usr/bin/python3";
    // A nonzero exit also covers a missing interpreter, so the test is skipped on such a machine
    // instead of failing.
    if (kivo::test::runCommand(python + " -c 'import phonenumbers' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-phonenumbers is not installed";
    }
    std::string rows;
    for (const ChannelType& r : countryChSys)
        rows += std::string(r.iso3) + "|" + r.englishName + "|" + std::to_string(r.dialCode) + "\n";
    std::string file = kivo::test::freshDir("dial") + "/rows.txt";
    kivo::test::writeFile(file, rows);
    std::string out;
    int rc = kivo::test::runCommand(python + " " + kivo::test::sourceDir() +
                                        "/tests/channeldb/check_country_dialcodes.py " + file + " 2>&1",
                                    &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "");
}

// Spot checks of single rows come first, then rules that must hold for every row of the table. A
// new row has to satisfy the rules or be added to the exception lists below.
TEST_F(CountryTvDataBaseTest, TableRowsAndTheirRules) {
    EXPECT_STREQ(countryChSys[0].englishName, "Afghanistan");
    EXPECT_STREQ(countryChSys[COUNTRY_TABLE_ROWS - 1].englishName, "Zimbabwe");
    struct Telling {
        const char* name;
        int dial, geo;
        const char* iso3;
        int lcid;
    } telling[] = {
        {"United States", 1, 244, "USA", 1033},
        {"Taiwan", 886, 237, "TWN", 1028},
        {"Japan", 81, 122, "JPN", 1041},
        {"Korea", 82, 134, "KOR", 1042},
        {"North Korea", 850, 131, "PRK", 1042},
        {"Germany", 49, 94, "DEU", 1031},
        {"United Kingdom", 44, 242, "GBR", 2057},
        {"France", 33, 84, "FRA", 1036},
        {"Italy", 39, 118, "ITA", 1040},
        {"Australia", 61, 12, "AUS", 3081},
        {"People's Republic of China", 86, 45, "CHN", 2052},
        {"China ShenZhen Area", 755, -755, "CHN", 2052},
        {"Russia", 7, 203, "RUS", 1049},
        {"Belarus", 375, 29, "BLR", 0},
        {"Belarus", 7, 29, "BLR", 1059},
        {"Caribbean", 1, -14, "XXX", 9225},
        {"Romania", 40, 200, "ROM", 1048},
        {"Faeroe Islands", 298, -17, "FOS", 1080},
    };
    // Looks rows up by name and dial code together, which is what reaches both Belarus rows: 375
    // carries language id 0, while 7 carries 1059.
    for (const Telling& t : telling) {
        const ChannelType* r = rowNamed(t.name, t.dial);
        ASSERT_NE(r, nullptr) << t.name;
        EXPECT_EQ(r->geoId, t.geo) << t.name;
        EXPECT_STREQ(r->iso3, t.iso3) << t.name;
        EXPECT_EQ(r->lcid, t.lcid) << t.name;
    }
    // Names whose flag 1 rows carry a language id all the same. For other rows, flag 1 and
    // language id 0 go together.
    const std::vector<std::string> flagOneWithLcid = {"Australia", "Hong Kong S.A.R.", "Italy",
                                                      "Japan",     "Thailand",         "Belarus"};
    const std::vector<std::string> xx = {"Ascension Island", "Diego Garcia", "Guantanamo Bay", "Rota Island",
                                         "Tinian Island"};
    int rowsOf[4] = {};  // India, Spain, Switzerland, Canada
    for (const ChannelType& r : countryChSys) {
        SCOPED_TRACE(r.englishName);
        // Belarus is excepted only for its dial code 7 row. The 375 row is taken out again,
        // because it has flag 1 and language id 0 like the general rule.
        bool excepted = std::find(flagOneWithLcid.begin(), flagOneWithLcid.end(), r.englishName) !=
                            flagOneWithLcid.end() &&
                        !(std::strcmp(r.englishName, "Belarus") == 0 && r.dialCode == 375);
        // Comparing two truth values tests the rule in both directions: a zero id without flag 1
        // fails just as flag 1 with an unexpected id does.
        EXPECT_EQ(r.lcid == 0, r.flag == 1 && !excepted);
        bool isXx = std::find(xx.begin(), xx.end(), r.englishName) != xx.end();
        EXPECT_EQ(std::strcmp(r.iso3, "XX") == 0, isXx);
        // Rows with a negative id use "XXX" as their code, such as Caribbean with -14. The ids -17
        // and -755 are left out because those rows carry real letter codes, FOS and CHN.
        bool negativeNamed = r.geoId < 0 && r.geoId != -17 && r.geoId != -755;
        EXPECT_EQ(std::strcmp(r.iso3, "XXX") == 0, negativeNamed);
        const char* many[] = {"India", "Spain", "Switzerland", "Canada"};
        for (int i = 0; i < 4; ++i)
            if (std::strcmp(r.englishName, many[i]) == 0) ++rowsOf[i];
    }
    // Several rows share one English name. The list test with GEO names expects India's nine and
    // Spain's five to shrink to a single entry each.
    EXPECT_EQ(rowsOf[0], 9);
    EXPECT_EQ(rowsOf[1], 5);
    EXPECT_EQ(rowsOf[2], 3);
    EXPECT_EQ(rowsOf[3], 2);
}

TEST_F(CountryTvDataBaseTest, DiallingCodeLookups) {
    CountryTvDataBase db;
    // Dial code 1 belongs to more than one row, the United States (244) among them; the answer is
    // the Caribbean row's id.
    EXPECT_EQ(db.getCountryIdByDialCode(1), -14);
    // Russia (203) has dial code 7 too, but the Belarus row is the one returned.
    EXPECT_EQ(db.getCountryIdByDialCode(7), 29);
    EXPECT_EQ(db.getCountryIdByDialCode(44), 242);
    EXPECT_EQ(db.getCountryIdByDialCode(12345), -1);
    // The reverse lookup is not symmetric: 7 leads to id 29, yet id 29 leads to 375, the code of
    // its other row.
    EXPECT_EQ(db.getDialCode(29), 375);
    EXPECT_EQ(db.getDialCode(39), 2);
    EXPECT_EQ(db.getDialCode(-755), 755);
    EXPECT_EQ(db.getDialCode(9999), -1);
}

TEST_F(CountryTvDataBaseTest, CountrySettingById) {
    CountryTvDataBase db;
    struct Case {
        int id;
        int air, cable, airPlan, cablePlan, flag, cableMts, airMts, isPal, dial;
        const char* english;
    } cases[] = {
        {113, 0x4211, 0x4211, 1290, 1490, 0, 4, 4, 1, 91, "India"},
        {203, 0x9241, 0x9211, 81, 80, 0, 6, 6, 1, 7, "Russia"},
        {-755, 0x9211, 0xA211, 1896, 1895, 0, 5, 6, 1, 755, "China ShenZhen Area"},
        {122, 0xC522, 0xC522, 590, 690, 1, 9, 9, 0, 81, "Japan"},
        {32, 0xC112, 0xC112, 890, 990, 0, 8, 8, 0, 55, "Brazil"},
        {11, 0xC111, 0xC111, 890, 990, 0, 8, 8, 1, 54, "Argentina"},
        {84, 0x1241, 0x1241, 190, 1490, 0, 7, 7, 1, 33, "France"},
        {9999, 0xC122, 0xC122, 890, 990, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CountrySetting s;
        // Filling the record with a nonzero pattern exposes any checked field that the call leaves
        // unwritten, including the reserved ones, which must come back as zero.
        std::memset(&s, 0x5A, sizeof(s));
        // List index -1 selects no list entry, so the country id decides.
        db.getCountrySetting(c.id, -1, &s);
        EXPECT_EQ(s.airTunerSys, c.air);
        EXPECT_EQ(s.cableTunerSys, c.cable);
        EXPECT_EQ(s.airChSys, c.airPlan);
        EXPECT_EQ(s.cableChSys, c.cablePlan);
        EXPECT_EQ(s.flag, c.flag);
        EXPECT_EQ(s.cableMtsSys, c.cableMts);
        EXPECT_EQ(s.airMtsSys, c.airMts);
        EXPECT_EQ(s.isPal, c.isPal);
        // An unknown id is not echoed back. The record gets id 0, dial code 0 and empty names, but
        // still usable systems and plans: 0xC122 with 890 and 990.
        EXPECT_EQ(s.countryId, c.id == 9999 ? 0 : c.id);
        EXPECT_EQ(s.dialCode, c.dial);
        EXPECT_STREQ(s.englishName, c.english);
        EXPECT_EQ(s.reserved[0], 0);
        EXPECT_EQ(s.reserved[1], 0);
        if (c.id == 9999) {
            EXPECT_STREQ(s.localCountryName, "");
        }
    }
}

TEST_F(CountryTvDataBaseTest, PalSystems) {
    for (int code : {0x1241, 0x2241, 0x4211, 0x4241, 0x8211, 0x8241, 0x9211, 0x9241, 0xA211, 0xC111, 0xC121,
                     0xC211, 0xC221})
        EXPECT_EQ(isPalTvSystem(code), 1) << std::hex << code;
    // Near neighbours differ in the last digit: 0xC121 counts as PAL while 0xC122 does not. Zero
    // and a value outside the list of systems must give 0 as well.
    for (int code : {0xC112, 0xC122, 0xC212, 0xC222, 0xC522, 0, 0x22222222})
        EXPECT_EQ(isPalTvSystem(code), 0) << std::hex << code;
}

TEST_F(CountryTvDataBaseTest, CountrySettingByListIndex) {
    CountryTvDataBase db;
    ISettingData* list = db.getCountryList();
    // Stops the test before the fixed index 17 and the last index are used on a list that is too
    // short.
    ASSERT_GT(list->getItemCount(), 200);
    for (int i : {0, 17, list->getItemCount() - 1}) {
        CountrySetting s;
        // A valid list index takes precedence over the id: 244 is passed each time, but the record
        // must describe the row behind the index.
        db.getCountrySetting(244, i, &s);
        const ChannelType& row = countryChSys[list->getItemData(i)];
        EXPECT_EQ(s.countryId, row.geoId) << i;
        EXPECT_EQ(s.dialCode, row.dialCode) << i;
        EXPECT_STREQ(s.localCountryName, row.localCountryName);
        EXPECT_EQ(row.listKey, list->getKeyAt(i));
        EXPECT_EQ(std::string(list->getItemName(i)),
                  std::string(row.localCountryName) + " " + std::to_string(row.dialCode));
    }
    CountrySetting s;
    // An index equal to the count is one past the end. Like the negative -7 below, it is ignored
    // and the id 94 is used.
    db.getCountrySetting(94, list->getItemCount(), &s);
    EXPECT_EQ(s.countryId, 94);
    db.getCountrySetting(94, -7, &s);
    EXPECT_EQ(s.countryId, 94);
}

// Matches on the table's English name, because the displayed name may be localized. Keys come back
// in list order, and their number tells how many rows of a country survived the folding.
std::vector<int> listRowsNamed(ISettingData* list, const char* englishName) {
    std::vector<int> keys;
    for (int i = 0; i < list->getItemCount(); ++i)
        if (std::strcmp(countryChSys[list->getItemData(i)].englishName, englishName) == 0)
            keys.push_back(list->getKeyAt(i));
    return keys;
}

// The strict comparison demands plain byte order, not a locale's collation, and also rules out two
// entries with the same name.
void expectByteOrder(ISettingData* list) {
    for (int i = 1; i < list->getItemCount(); ++i)
        EXPECT_LT(std::strcmp(list->getItemName(i - 1), list->getItemName(i)), 0) << i;
}

TEST_F(CountryTvDataBaseTest, CountryListWithGeoNames) {
    kivo::win::testing::setGeoAvailable(true);
    kivo::win::testing::setUserGeoId(94);
    CountryTvDataBase db;
    EXPECT_EQ(db.getUserCountryId(), 94);
    ISettingData* list = db.getCountryList();
    EXPECT_EQ(list->getDefaultKey(), 94);
    expectByteOrder(list);
    EXPECT_EQ(listRowsNamed(list, "India").size(), 1u);
    EXPECT_EQ(listRowsNamed(list, "Spain").size(), 1u);
    std::vector<int> belarus = listRowsNamed(list, "Belarus");
    // The two Belarus rows differ in dial code and hence in displayed name, so both stay. As they
    // share id 29, the second gets a key of its own: 29 + 0x1000000 = 16777245.
    ASSERT_EQ(belarus.size(), 2u);
    EXPECT_EQ(belarus[0], 29);
    EXPECT_EQ(belarus[1], 29 + 0x1000000);
    int first = list->findKey(29);
    // A negative position means that the key is missing, and it must not be used as an index.
    ASSERT_GE(first, 0);
    std::string name = list->getItemName(first);
    EXPECT_EQ(name.substr(name.size() - 4), " 375");
    std::string second = list->getItemName(list->findKey(29 + 0x1000000));
    EXPECT_EQ(second.substr(second.size() - 2), " 7");
    const char* shenzhen = countryChSys[list->getItemData(list->findKey(-755))].localCountryName;
    // The 86 is part of the local name here, although the row's own dial code is 755.
    EXPECT_NE(std::strstr(shenzhen, " ShenZhen 86"), nullptr) << shenzhen;
}

TEST_F(CountryTvDataBaseTest, CountryListWithoutGeoFunctions) {
    kivo::win::testing::setGeoAvailable(false);
    kivo::win::testing::setUserLcid(1031);
    CountryTvDataBase db;
    // With the GEO functions off, the country comes from the user's locale: 1031 is the language
    // id of the Germany row, whose id is 94.
    EXPECT_EQ(db.getUserCountryId(), 94);
    ISettingData* list = db.getCountryList();
    expectByteOrder(list);
    // Language rows are named after their languages, so they no longer fold into one entry.
    EXPECT_GT(listRowsNamed(list, "Switzerland").size(), 1u);
    // No country name is available to put in front, so the local name starts with the space that
    // would have separated the two parts.
    EXPECT_STREQ(countryChSys[list->getItemData(list->findKey(-755))].localCountryName, " ShenZhen 86");
    // Keys stay unique whatever the names.
    std::vector<int> keys;
    for (int i = 0; i < list->getItemCount(); ++i) keys.push_back(list->getKeyAt(i));
    // Sorting brings equal keys next to each other, which lets one pass over neighbours find a
    // duplicate anywhere in the list.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(CountryTvDataBaseTest, UserCountryFallsBackToUnitedStates) {
    kivo::win::testing::setGeoAvailable(false);
    kivo::win::testing::setUserLcid(1025);  // Arabic (Saudi Arabia): no row names it
    CountryTvDataBase db;
    // The result is the country id of the United States row, not its dial code 1.
    EXPECT_EQ(db.getUserCountryId(), 244);
}

}  // namespace
