// Product sections read from setup inis that Python's configparser wrote, and applied to and loaded
// from the configuration store's real property objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "File_IniSection.h"
#include "ICountryTvDataBase.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerDataBase.h"
#include "ITunerFreqTableDb.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "ProductIniTestSupport.h"
#include "ProductTable.h"
#include "RegData.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "gui/system.h"
#include "kivotest/TestEnv.h"

using kivo::vcl::TIniFile;

namespace {

// Folds a key as configparser folds option names, so that the tables below can spell keys as the
// ini does. The cast to unsigned char is needed because tolower is undefined for negative values,
// which bytes above 127 may be in a plain char.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One key as configparser read it: its text and, when Python reads it as an int, that number.
struct PythonValue {
    // The value as Python printed it, kept for numbers too.
    std::string text;
    // False when the script printed "-" in the number column; the number then stays 0 and must not
    // be used.
    bool isInt = false;
    // Exact up to 18 characters. Anything longer is held as LLONG_MAX, which is enough to tell
    // that it does not fit in 32 bits.
    long long number = 0;
};
using PythonSection = std::map<std::string, PythonValue>;  // keys in lower case

// Runs the script's "read" command and parses its output, one line per key in the form key, tab,
// number or "-", tab, text. A section for which the script prints nothing gives an empty map, and
// the expected values then all fall back to their defaults.
PythonSection readWithPython(const std::string& path, const std::string& section) {
    PythonSection values;
    std::istringstream lines(runTestScript("setup_ini.py", "read " + shellQuoted(path) + " " + section));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab1 = line.find('\t');
        // The text is whatever follows the second tab, so tabs inside a value survive.
        const size_t tab2 = line.find('\t', tab1 + 1);
        PythonValue v;
        const std::string number = line.substr(tab1 + 1, tab2 - tab1 - 1);
        v.isInt = number != "-";
        // stoll throws on numbers past 64 bits, so a long one is parsed as "0" here and replaced
        // just below. Eighteen characters always fit: the largest, 999999999999999999, is below
        // the 64-bit limit of about 9.2e18.
        if (v.isInt) v.number = std::stoll(number.size() > 18 ? "0" : number);
        // Numbers past 64 bits are past 32 bits too.
        if (v.isInt && number.size() > 18) v.number = LLONG_MAX;
        v.text = line.substr(tab2 + 1);
        values[lower(line.substr(0, tab1))] = v;
    }
    return values;
}

// What an int key must read as: Python's number when it fits in 32 bits, else the default.
int expectedInt(const PythonSection& python, const char* key, int defaultValue) {
    // The map's keys are in lower case, so the key must be folded before the lookup.
    auto it = python.find(lower(key));
    if (it == python.end() || !it->second.isInt) return defaultValue;
    const long long n = it->second.number;
    // For example 3000000000 is above 2147483647 and gives the default, while -5 fits and is
    // expected as it stands.
    return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : defaultValue;
}

// What a text key must read as: Python's text cut to what its field holds.
std::string expectedText(const PythonSection& python, const char* key, const std::string& defaultText,
                         size_t fieldSize) {
    auto it = python.find(lower(key));
    const std::string text = it == python.end() ? defaultText : it->second.text;
    // One byte of the field is for the terminating zero, so a 128-byte field keeps 127 characters.
    // The cut applies to a default text as well.
    return text.substr(0, fieldSize - 1);
}

// Ties an ini key to the struct field it fills, so that one loop can check all the plain int keys.
struct IntKey {
    const char* key;
    int defaultValue;
    // A pointer to member: d.*k.field reads the field from whichever section d is.
    int KivoApIniData::*field;
};
// The number in each row is what the field must hold when the key is missing, is not an int or
// does not fit in 32 bits. The same rows drive the round-trip comparison, so a key added here is
// also expected to survive the store unless expectSameSettings skips it.
const IntKey INT_KEYS[] = {
    {"RecordPathMode", 200, &KivoApIniData::RecordPathMode},
    {"RemoteType", 2, &KivoApIniData::RemoteType},
    {"UseTvFreqFile", 0, &KivoApIniData::UseTvFreqFile},
    {"BCSH_TUNER", 0, &KivoApIniData::BCSH_TUNER},
    {"BCSH_AV", 0, &KivoApIniData::BCSH_AV},
    {"BCSH_SVHS", 0, &KivoApIniData::BCSH_SVHS},
    {"OEM_Company", 2, &KivoApIniData::OEM_Company},
    {"IR_Function", 1, &KivoApIniData::IR_Function},
    {"ConexantRawDataUseDemux", 1, &KivoApIniData::ConexantRawDataUseDemux},
    {"NtscVideoWinMask", 0, &KivoApIniData::NtscVideoWinMask},
    {"PalVideoWinMask", 0, &KivoApIniData::PalVideoWinMask},
    {"EnableTimeShift", 0, &KivoApIniData::EnableTimeShift},
    {"TimeShiftOnOff_Default", 0, &KivoApIniData::TimeShiftOnOff_Default},
    {"bEnableType", 0, &KivoApIniData::bEnableType},
    {"AutoPlay", 0, &KivoApIniData::AutoPlay},
    {"SoftCodec", 0, &KivoApIniData::SoftCodec},
    {"DeInterlace", 0, &KivoApIniData::DeInterlace},
    {"ResampleFilterType", 1, &KivoApIniData::ResampleFilterType},
    {"RefClockSource", 8, &KivoApIniData::RefClockSource},
};

// The counterpart of IntKey for the tuner record, which is indexed by number and has no named
// fields.
struct TunerKey {
    const char* key;
    int field;
};
// No defaults are listed because a missing tuner key is expected to read as 0.
const TunerKey TUNER_KEYS[] = {
    {"modalTunerCableSysId", TUNER_MODEL_CABLE_SYS},
    {"modalTunerAirSysId", TUNER_MODEL_AIR_SYS},
    {"tunerManufactureId", TUNER_MANUFACTURER},
    {"tunerModalId", TUNER_MODULE},
    {"localAirTunerSysId", TUNER_LOCAL_AIR_SYS},
    {"localCableTunerSysId", TUNER_LOCAL_CABLE_SYS},
    {"tunerSourceId", TUNER_SOURCE},
    {"cableMtsSysId", TUNER_CABLE_MTS},
    {"airMtsSysId", TUNER_AIR_MTS},
    {"airChSysId", TUNER_AIR_PLAN},
    {"catvChSysId", TUNER_CABLE_PLAN},
    {"hwCountryId", TUNER_COUNTRY},
};

// UiType is written in the ini as a name and not as a number, so it needs its own rule:
// UI_VCR_TYPE gives 2, and a missing or unknown name gives 5. The names are compared with their
// case, unlike the keys.
int expectedUiType(const PythonSection& python) {
    auto it = python.find("uitype");
    if (it == python.end()) return 5;
    const std::map<std::string, int> codes = {
        {"UI_REMOTE_TYPE", 1}, {"UI_VCR_TYPE", 2}, {"UI_BRACKWELL_TYPE", 3}, {"UI_QV_TYPE", 5}};
    auto code = codes.find(it->second.text);
    return code == codes.end() ? 5 : code->second;
}

// The fields of two sections that a store round trip must keep, side by side.
void expectSameSettings(const KivoApIniData& got, const KivoApIniData& want) {
    for (const IntKey& k : INT_KEYS) {
        // These two fields are left out, so a round trip is free to change them.
        if (std::strcmp(k.key, "UseTvFreqFile") == 0 || std::strcmp(k.key, "bEnableType") == 0) continue;
        EXPECT_EQ(got.*k.field, want.*k.field) << k.key;
    }
    EXPECT_EQ(got.UiType, want.UiType);
    EXPECT_EQ(got.ProductListOrder, want.ProductListOrder);
    // The texts are char arrays, so they are compared by content; EXPECT_EQ on two arrays would
    // compare addresses.
    EXPECT_STREQ(got.UiNameList, want.UiNameList);
    EXPECT_STREQ(got.VidPidList, want.VidPidList);
    EXPECT_STREQ(got.UiCaption, want.UiCaption);
    EXPECT_STREQ(got.OemProductName, want.OemProductName);
    EXPECT_STREQ(got.iEpgSite, want.iEpgSite);
}

// Gives the tests a fresh setup ini in the program folder and, after select, the store's objects
// of one hardware. Tests that touch the store must call select first, because the object pointers
// are null until then. Sections built with an ini read from the file; those built with a null ini
// get their values from defaults, the database or the store.
class FileIniSectionTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        iniPath_ = programFile("kivoSetup.ini");
        runTestScript("setup_ini.py", "write " + shellQuoted(iniPath_));
    }
    // The store's objects of a hardware, made current.
    void select(int hardwareId) {
        // The hardware is selected before the getters run, so that the objects fetched are those
        // of the new hardware and not of the one selected before.
        ASSERT_TRUE(tunerCom_selectHardware(hardwareId, 0));
        hardware_ = tunerCom_getHardwareProp();
        kivo_ = tunerCom_getKivoProp();
        video_ = tunerCom_getVideoProp();
        manager_ = tunerCom_getTunerSysManager();
        ASSERT_TRUE(hardware_ && kivo_ && video_ && manager_);
    }
    // Takes the getter as a pointer to member so that the four colour settings can be read through
    // one helper; input is the number of the video input, such as 5445.
    int colour(ISetting* (IVideoProp::*getter)(int), int input) {
        return (video_->*getter)(input)->getValue();
    }

    std::string iniPath_;
    // Set by select and null before it. The fixture does not free these objects.
    IHardwareProp* hardware_ = nullptr;
    IKivoProp* kivo_ = nullptr;
    IVideoProp* video_ = nullptr;
    ITunerSysManager* manager_ = nullptr;
};

// Python's reading of the file is the reference, so the expected values are computed from what
// configparser saw and not typed in here.
TEST_F(FileIniSectionTest, SectionsReadAsConfigparserReadsThemWithTheDefaultsForWhatIsMissing) {
    TIniFile ini(iniPath_);
    // Every key; a few keys and bad ones; overlong texts, bytes that are not UTF-8 and numbers past 32
    // bits; a section without tuner keys; and a product whose section the file lacks.
    const struct {
        int hardwareId;
        const char* section;
    } products[] = {{111, "RDX418"}, {800, "RDX914"}, {301, "VN527"}, {3001, "LS527"}, {608, "RDX736"}};
    for (const auto& product : products) {
        SCOPED_TRACE(product.section);
        // Read by section name, while File_IniSection below gets the hardware id and must find the
        // name itself. The name check that follows makes sure that both look at the same section.
        const PythonSection python = readWithPython(iniPath_, product.section);
        File_IniSection section(&ini, product.hardwareId, 0);
        ASSERT_STREQ(section.getSectionName(), product.section);
        // The answer is 1 for a product whose section the file lacks as well; its fields then hold
        // the defaults.
        EXPECT_EQ(section.readUiKeys(&ini), 1);
        section.readTunerKeys(&ini);
        const KivoApIniData& d = section.iniData();

        for (const IntKey& k : INT_KEYS)
            EXPECT_EQ(d.*k.field, expectedInt(python, k.key, k.defaultValue)) << k.key;
        EXPECT_EQ(d.UiType, expectedUiType(python));
        EXPECT_EQ(d.UiNameList, expectedText(python, "UiNameList", DEFAULT_UI_TYPE_LIST, INI_LIST_SIZE));
        EXPECT_EQ(d.VidPidList, expectedText(python, "VidPidList", DEFAULT_VID_PID_LIST, INI_LIST_SIZE));
        EXPECT_EQ(d.UiCaption, expectedText(python, "UiCaption", "Encodex Suite", INI_TEXT_SIZE));
        // The default product name is the section's own name, so it differs from product to
        // product.
        EXPECT_EQ(d.OemProductName, expectedText(python, "OemProductName", product.section, INI_TEXT_SIZE));
        EXPECT_EQ(d.iEpgSite, expectedText(python, "iEpgSite", "index.htm", INI_TEXT_SIZE));
        for (const TunerKey& k : TUNER_KEYS)
            EXPECT_EQ(section.tunerRecord()[k.field], expectedInt(python, k.key, 0)) << k.key;
    }
}

// The product's section has to be found in a file of about ten megabytes. Python is not the
// reference here; the expected values are fixed ones.
TEST_F(FileIniSectionTest, ATenMegabyteIniStillGivesItsProductSection) {
    const std::string big = programFile("__Setup.ini");
    runTestScript("setup_ini.py", "big " + shellQuoted(big) + " 10");
    TIniFile ini(big);
    File_IniSection section(&ini, 111, 0);
    section.readUiKeys(&ini);
    section.readTunerKeys(&ini);
    // A section that was missed would give UiType 5 and the product name RDX418, so 1 and "After
    // the junk" show that the keys were really read.
    EXPECT_EQ(section.iniData().UiType, 1);
    EXPECT_STREQ(section.iniData().OemProductName, "After the junk");
    EXPECT_EQ(section.iniData().RemoteType, 2);
    EXPECT_EQ(section.tunerRecord()[TUNER_MODULE], 1216);
}

// Goes from the ini to a section, on to the store and back into a second section, which is then
// compared with the first.
TEST_F(FileIniSectionTest, AppliedSectionLoadsBackFromTheStoreWithHundredsCarriedAs99) {
    select(111);
    TIniFile ini(iniPath_);
    File_IniSection applied(&ini, 111, 0);
    applied.readUiKeys(&ini);
    // Replaces the ini's mode 199, which would move the record file into another folder, so that
    // the name set next comes back unchanged.
    applied.iniData().RecordPathMode = RECORD_PATH_MODE_RECORD_FILE;
    applied.iniData().RecordFileName = "c:\\KivoRecord\\Rec.mpg";
    applied.iniData().ProductListOrder = 4;
    EXPECT_EQ(applied.applyToProperties(hardware_, kivo_), 1);

    // BCSH_AV 50506070: brightness 50, contrast 50, saturation 60, hue 70 on the composite input.
    EXPECT_EQ(colour(&IVideoProp::getBrightnessSetting, 5445), 50);
    // The packed int holds two decimal digits per setting below brightness: 50506070 is 50 *
    // 1000000 + 50 * 10000 + 60 * 100 + 70.
    EXPECT_EQ(colour(&IVideoProp::getContrastSetting, 5445), 50);
    EXPECT_EQ(colour(&IVideoProp::getSaturationSetting, 5445), 60);
    EXPECT_EQ(colour(&IVideoProp::getHueSetting, 5445), 70);
    EXPECT_EQ(hardware_->getUiTypeSetting()->getSelectedKey(), 2);
    // The values 2, 4 and 0 differ from the defaults 0, 8 and 1 of these keys, so a section that
    // was never read could not pass.
    EXPECT_EQ(kivo_->getParam(KIVOPARAM_SOFT_CODEC), 2);
    EXPECT_EQ(kivo_->getParam(KIVOPARAM_REF_CLOCK_SOURCE), 4);
    EXPECT_EQ(kivo_->getParam(KIVOPARAM_RAW_DATA_DEMUX), 0);
    EXPECT_EQ(hardware_->getParam(HWPARAM_PAL_VIDEO_WIN_MASK), 12);
    EXPECT_STREQ(hardware_->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue(), "Rdx OEM");

    // A setting of 100 packs as 99 and leaves its neighbours as they are.
    video_->getSaturationSetting(5447)->setValue(100);
    // Built without an ini, so what it holds after loading can come from the store but not from
    // the file.
    File_IniSection loaded(nullptr, 111, 0);
    EXPECT_EQ(loaded.loadFromProperties(hardware_, kivo_), 1);
    // The load is expected to return the applied section, apart from the two colour ints in which
    // a setting of 100 meets a two-digit place.
    KivoApIniData want = applied.iniData();
    // 46519950 is 46, 51, 99 and 50. Carrying 100 in the saturation place would add 1 to contrast
    // and give 46520050.
    want.BCSH_TUNER = 46519950;
    // This is 100, 99, 99 and 99: brightness is the leading part and has room for a third digit,
    // the other three stop at 99.
    want.BCSH_SVHS = 100999999;
    expectSameSettings(loaded.iniData(), want);
    // Checked on its own because expectSameSettings does not compare this field.
    EXPECT_EQ(loaded.iniData().RecordFileName, "c:\\KivoRecord\\Rec.mpg");
    int b, c, s, h;
    ASSERT_TRUE(unpackColorSetting(loaded.iniData().BCSH_TUNER, &b, &c, &s, &h));
    EXPECT_EQ(std::vector<int>({b, c, s, h}), std::vector<int>({46, 51, 99, 50}));
}

// A colour int is applied to an input just when it is above zero; otherwise the four settings of
// that input must stay what they were.
TEST_F(FileIniSectionTest, ColourIntsThatAreZeroNegativeOrPast32BitsLeaveTheirInputAlone) {
    select(301);
    TIniFile ini(iniPath_);
    File_IniSection section(&ini, 301, 0);
    section.readUiKeys(&ini);  // BCSH_TUNER 3000000000, BCSH_SVHS -5, BCSH_AV missing
    section.iniData().RecordFileName = "c:\\KivoRecord\\Rec.mpg";
    // Taken before the section is applied and keyed by input, to be compared with the same four
    // readings afterwards.
    std::map<int, std::vector<int>> before;
    for (int input : COLOR_INPUTS)
        before[input] = {
            colour(&IVideoProp::getBrightnessSetting, input), colour(&IVideoProp::getContrastSetting, input),
            colour(&IVideoProp::getSaturationSetting, input), colour(&IVideoProp::getHueSetting, input)};
    // The number past 32 bits and the missing key both arrive here as 0, and -5 arrives as -5, so
    // the call meets both zero and a negative value.
    section.applyToProperties(hardware_, kivo_);
    for (int input : COLOR_INPUTS) {
        std::vector<int> after = {
            colour(&IVideoProp::getBrightnessSetting, input), colour(&IVideoProp::getContrastSetting, input),
            colour(&IVideoProp::getSaturationSetting, input), colour(&IVideoProp::getHueSetting, input)};
        EXPECT_EQ(after, before[input]) << input;
    }
    // Brightness is held to 2146 and the others to 99: 2146 * 1000000 + 999999 = 2146999999. With
    // 2147 the sum would be 2147999999, past the int limit of 2147483647.
    EXPECT_EQ(packColorSetting(2147, 100, 100, 100), 2146999999);
    // Negative settings count as 0, so they cannot borrow from the place above them.
    EXPECT_EQ(packColorSetting(-1, -1, -1, -1), 0);
}

// Covers what applying a section works out for itself: the pause file's name and folder, and the
// values it puts in place of codecs and auto-play settings it does not accept.
TEST_F(FileIniSectionTest, RecordFileDecidesThePauseFileAndOnlyKnownSoftCodecsAreWritten) {
    select(800);
    // The pause file is SU0.MPG in the record file's folder. When the record file already has that
    // name, in any case, the pause file is that name with temp_ in front, so the two never share a
    // file. Codecs 4 and -1 are written as 0, while 1 and 3 pass; AutoPlay 2 is written as 0.
    const struct {
        const char* record;
        const char* pause;
        int softCodec;
        int writtenCodec;
        int autoPlay;
        int writtenAutoPlay;
    } cases[] = {
        {"c:\\KivoRecord\\Rec.mpg", "c:\\KivoRecord\\SU0.MPG", 4, 0, 1, 1},
        {"c:\\KivoRecord\\su0.mpg", "c:\\KivoRecord\\temp_su0.mpg", 3, 3, 2, 0},
        {"Su0.Mpg", "temp_Su0.Mpg", 1, 1, 0, 0},
        {"Rec.mpg", "SU0.MPG", -1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // No ini is read, so RecordPathMode keeps its default of 200, which is the mode checked
        // below.
        File_IniSection section(nullptr, 800, 0);
        section.iniData().RecordFileName = c.record;
        section.iniData().SoftCodec = c.softCodec;
        section.iniData().AutoPlay = c.autoPlay;
        section.applyToProperties(hardware_, kivo_);
        EXPECT_STREQ(kivo_->getPauseFileNameSetting()->getValue(), c.pause);
        EXPECT_STREQ(kivo_->getRecordFileNameSetting()->getValue(), c.record);
        // In this mode the play file takes the record file's name too.
        EXPECT_STREQ(kivo_->getPlayFileNameSetting()->getValue(), c.record);
        EXPECT_EQ(kivo_->getRecordPathModeSetting()->getValue(), 200);
        EXPECT_EQ(kivo_->getParam(KIVOPARAM_SOFT_CODEC), c.writtenCodec);
        EXPECT_EQ(kivo_->getAutoPlaySetting()->getValue(), c.writtenAutoPlay);
    }
}

TEST_F(FileIniSectionTest, AnIepgPageBesideTheProgramBecomesItsFullPath) {
    select(800);
    kivo::test::writeFile(programFile("epg.html"), "<html></html>");
    kivo::test::writeFile(programFile("Guide.HTM"), "<html></html>");
    kivo::test::writeFile(programFile("epg.txt"), "text");
    // A page whose full path the 128-byte field cannot hold keeps its bare name.
    const std::string longName = std::string(INI_TEXT_SIZE - 6, 'e') + ".html";
    kivo::test::writeFile(programFile(longName), "<html></html>");
    const struct {
        const char* site;
        // A std::string and not a pointer, because programFile's result has to outlive the
        // initializer.
        std::string stored;
    } cases[] = {
        {"epg.html", programFile("epg.html")}, {"Guide.HTM", programFile("Guide.HTM")},
        {"missing.html", "missing.html"},      {"epg.txt", "epg.txt"},
        {longName.c_str(), longName},
    };
    for (const auto& c : cases) {
        File_IniSection section(nullptr, 800, 0);
        std::strcpy(section.iniData().iEpgSite, c.site);
        section.applyToProperties(hardware_, kivo_);
        EXPECT_EQ(std::string(kivo_->getIEpgSiteSetting()->getValue()), c.stored) << c.site;
        // Applying also writes the resolved path back into the section, so the section and the
        // store agree.
        EXPECT_EQ(std::string(section.iniData().iEpgSite), c.stored) << c.site;
    }
    // An empty site and caption leave the stored ones.
    File_IniSection empty(nullptr, 800, 0);
    empty.iniData().iEpgSite[0] = 0;
    empty.iniData().UiCaption[0] = 0;
    // Stored before the section is applied; an empty caption in the section must not overwrite it.
    kivo_->getUiCaptionSetting()->setValue("Kept caption");
    empty.applyToProperties(hardware_, kivo_);
    // longName is the last case of the loop above, so it is what the store held before the empty
    // site was applied.
    EXPECT_EQ(std::string(kivo_->getIEpgSiteSetting()->getValue()), longName);
    EXPECT_STREQ(kivo_->getUiCaptionSetting()->getValue(), "Kept caption");
}

// In mode 199 the folder comes from AppPath in the registry with \Albums\Capture added, and each
// file keeps its own name.
TEST_F(FileIniSectionTest, RecordPathMode199ReRootsTheThreeFilesIntoTheOemAlbumFolder) {
    select(800);
    {
        // The block ends the key object's life before the section is applied and the path is
        // needed.
        HKLM_RegDataRW key("SOFTWARE\\brackwell\\Disc Forge\\Disc Forge", 0);
        ASSERT_TRUE(key.writeString("AppPath", "D:\\Forge"));
    }
    // Given a name of its own because this mode keeps it: Play.mpg moves to the new folder and
    // does not turn into Rec.mpg as it would in mode 200.
    kivo_->getPlayFileNameSetting()->setValue("c:\\Elsewhere\\Play.mpg");
    TIniFile ini(iniPath_);
    // The section of product 111 supplies mode 199, while the store objects it is applied to are
    // those of hardware 800.
    File_IniSection section(&ini, 111, 0);
    section.readUiKeys(&ini);  // RecordPathMode=199
    section.iniData().RecordFileName = "c:\\KivoRecord\\Rec.mpg";
    section.applyToProperties(hardware_, kivo_);
    EXPECT_EQ(kivo_->getRecordPathModeSetting()->getValue(), 199);
    EXPECT_STREQ(kivo_->getRecordFileNameSetting()->getValue(), "D:\\Forge\\Albums\\Capture\\Rec.mpg");
    EXPECT_STREQ(kivo_->getPauseFileNameSetting()->getValue(), "D:\\Forge\\Albums\\Capture\\SU0.MPG");
    EXPECT_STREQ(kivo_->getPlayFileNameSetting()->getValue(), "D:\\Forge\\Albums\\Capture\\Play.mpg");
}

// With tvFreq.frq in the program folder, the plans become 8000 for air and 8001 for cable, whether
// the ids come from the database or from the ini, unless the section names its own.
TEST_F(FileIniSectionTest, UserFrequencyFileMakesTheAirAndCablePlans8000And8001) {
    TIniFile ini(iniPath_);
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    ASSERT_NE(countries, nullptr);
    CountrySetting country{};
    countries->getCountrySetting(countries->getUserCountryId(), -1, &country);

    // Read before the file exists, to show that the plans are then those of the user's country.
    File_IniSection without(&ini, 3001, 0);  // LS527 has no plan keys
    without.readTunerIdsFromDb(countries, nullptr);
    EXPECT_EQ(without.tunerRecord()[TUNER_AIR_PLAN], country.airChSys);
    EXPECT_EQ(without.tunerRecord()[TUNER_CABLE_PLAN], country.cableChSys);

    // An empty file is enough: its presence alone brings in the two plan ids.
    kivo::test::writeFile(programFile("tvFreq.frq"), "");
    File_IniSection fromDb(&ini, 3001, 0);
    fromDb.readTunerIdsFromDb(countries, nullptr);
    EXPECT_EQ(fromDb.tunerRecord()[TUNER_AIR_PLAN], 8000);
    EXPECT_EQ(fromDb.tunerRecord()[TUNER_CABLE_PLAN], 8001);
    // The second way in: LS527 has no plan keys, so reading its tuner keys also ends with the
    // file's plans.
    File_IniSection keys(&ini, 3001, 0);
    keys.readTunerKeys(&ini);
    EXPECT_EQ(keys.tunerRecord()[TUNER_AIR_PLAN], 8000);
    EXPECT_EQ(keys.tunerRecord()[TUNER_CABLE_PLAN], 8001);
    // Plans that the section names win over the file's.
    File_IniSection named(&ini, 111, 0);
    // RDX418 names 890 and 990, so the file in the folder changes neither.
    named.readTvFreqFile(&ini);
    EXPECT_EQ(named.tunerRecord()[TUNER_AIR_PLAN], 890);
    EXPECT_EQ(named.tunerRecord()[TUNER_CABLE_PLAN], 990);
}

// Without an ini, the record is filled from the user's country, and a tuner module is then picked
// that can receive that country's system.
TEST_F(FileIniSectionTest, DatabaseDefaultsAreTheUsersCountryWithAModuleForItsSystem) {
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    CountrySetting country{};
    countries->getCountrySetting(countries->getUserCountryId(), -1, &country);
    // The sub id 3 is not zero, so the check below can tell a copied id from a field left clear.
    File_IniSection section(nullptr, 800, 3);
    EXPECT_EQ(section.readTunerIdsFromDb(countries, nullptr), 1);
    const TunerSettingRecord& r = section.tunerRecord();
    EXPECT_EQ(r[TUNER_COUNTRY], country.countryId);
    EXPECT_EQ(r[TUNER_SOURCE], country.flag);
    EXPECT_EQ(r[TUNER_LOCAL_AIR_SYS], country.airTunerSys);
    EXPECT_EQ(r[TUNER_LOCAL_CABLE_SYS], country.cableTunerSys);
    EXPECT_EQ(r[TUNER_AIR_MTS], country.airMtsSys);
    EXPECT_EQ(r[TUNER_CABLE_MTS], country.cableMtsSys);
    EXPECT_EQ(r[TUNER_HARDWARE_ID], 800);
    EXPECT_EQ(r[TUNER_SUB_HARDWARE_ID], 3);
    // Source 0 is cable and any other source is air, so the module has to support the system of
    // the source in use and not both.
    const int tvSystem = country.flag == 0 ? country.cableTunerSys : country.airTunerSys;
    ITunerDevice* module = rfdial_getTunerDataBase()->getTunerDevice(r[TUNER_MODULE]);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->isTvSystemSupported(tvSystem));
    // The manufacturer must be the module's own, since the two ids are stored as separate fields.
    EXPECT_EQ(module->getManufacturerId(), r[TUNER_MANUFACTURER]);
}

// Writes a record to the manager and reads it back into a second section, then compares the whole
// record. The country is changed on the way, to catch a DVB-T plan taken from the country stored
// before.
TEST_F(FileIniSectionTest, TunerChoicesAppliedToTheManagerReadBackWithTheNewCountrysDvbtPlan) {
    select(800);
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    File_IniSection applied(nullptr, 800, 0);
    applied.readTunerIdsFromDb(countries, manager_);
    // The module was chosen for the source's system: both of its systems are that one.
    const int tvSystem = applied.tunerRecord()[TUNER_SOURCE] == 0
                             ? applied.tunerRecord()[TUNER_LOCAL_CABLE_SYS]
                             : applied.tunerRecord()[TUNER_LOCAL_AIR_SYS];
    applied.tunerRecord()[TUNER_MODEL_CABLE_SYS] = tvSystem;
    applied.tunerRecord()[TUNER_MODEL_AIR_SYS] = tvSystem;
    // Another country than the stored one: the DVB-T plan must follow the country being applied.
    const int japan = countries->getCountryIdByDialCode(81);
    ASSERT_GT(japan, 0);
    // The manager first gets the country of dial code 49, so a plan worked out from the stored
    // country would not be the 100081 expected for dial code 81.
    manager_->setHwCountryId(countries->getCountryIdByDialCode(49));
    applied.tunerRecord()[TUNER_COUNTRY] = japan;
    applied.tunerRecord()[TUNER_AIR_PLAN] = 8000;
    applied.tunerRecord()[TUNER_CABLE_PLAN] = 8001;
    applied.tunerRecord()[TUNER_SOURCE] = 0;
    // The two sound systems get different values, so an exchange of air and cable would show in
    // the comparison.
    applied.tunerRecord()[TUNER_AIR_MTS] = 9;
    applied.tunerRecord()[TUNER_CABLE_MTS] = 8;
    EXPECT_TRUE(applied.applyTunerIds(countries, manager_));
    EXPECT_EQ(manager_->getChSys(TUNER_SOURCE_DVBT), 100081);
    // Asked after the apply, the section must name the same plan that the manager was given.
    EXPECT_EQ(applied.dvbtPlanId(countries, manager_), 100081);

    File_IniSection readBack(nullptr, 800, 0);
    EXPECT_TRUE(readBack.readTunerIdsFromManager(manager_));
    // Goes over all the fields, the hardware ids included, so a field that is written but not read
    // back fails here.
    for (int i = 0; i < TUNER_SETTING_FIELDS; ++i)
        EXPECT_EQ(readBack.tunerRecord()[i], applied.tunerRecord()[i]) << "field " << i;
    EXPECT_FALSE(readBack.readTunerIdsFromManager(nullptr));
}

// The flag is looked up in the file on each call, __Setup.ini first and kivoSetup.ini next, and
// the test changes the files between calls.
TEST_F(FileIniSectionTest, UseTvFreqFileComesFromTheSetupIniBesideTheProgram) {
    // kivoSetup.ini alone: RDX418 says 1, LS527 says 0.
    File_IniSection rdx(nullptr, 111, 0);
    // The section was built without an ini, so the 1 comes from the file that the call finds by
    // itself.
    EXPECT_EQ(rdx.readUseTvFreqFile(), 1);
    EXPECT_EQ(findSetupIniFile("RDX418"), 1);
    EXPECT_EQ(findSetupIniFile("LS527"), 0);
    // __Setup.ini is taken before kivoSetup.ini.
    kivo::test::writeFile(programFile("__Setup.ini"),
                          "[RDX418]\r\nUseTvFreqFile=0\r\n[LS527]\r\nUseTvFreqFile=1\r\n");
    // The same object now answers 0, which shows that the earlier 1 was not remembered.
    EXPECT_EQ(rdx.readUseTvFreqFile(), 0);
    EXPECT_EQ(findSetupIniFile("LS527"), 1);
    // Without a setup ini the field keeps its value.
    std::remove(programFile("__Setup.ini").c_str());
    std::remove(iniPath_.c_str());
    // The last read left 0 in the field, so it is set to 1 to tell a kept value from a cleared
    // one.
    rdx.iniData().UseTvFreqFile = 1;
    EXPECT_EQ(rdx.readUseTvFreqFile(), 1);
    // With no file and no section object to keep a value, the answer is 0.
    EXPECT_EQ(findSetupIniFile("RDX418"), 0);
}

}  // namespace
