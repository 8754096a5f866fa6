// The setup model on the simulated machine: the file choice, the product list, the save's registry
// writes (read back by the soft-decoder list and the registry API) and inis read by configparser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ConexantRegistry.h"
#include "EpromInfo.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "RegData.h"
#include "SetupIniFile.h"
#include "StreamFilterList.h"
#include "TVAutoTuneWriter.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "ICountryTvDataBase.h"
#include "boards/Machine.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/registry_counts.h"

namespace {

// Builds SetupIniFile objects in the test process and checks which products they offer and what
// save() leaves in the registry. The fixture gives each test a program folder with the driver
// helper; write() or writeWithPython() puts an ini there, and args() passes its path as the first
// argument. Constructing the object settles the file, the sections and the active product, and
// save() then stores them. Results are read back by other routes, such as the registry API, the
// hardware properties and the soft-decoder list. shellArg() makes any text a single shell word by
// turning each quote inside it into '\''.
std::string shellArg(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Keeps the order of the list, so comparing the result checks the order of the products as well as
// their choice.
std::vector<int> ids(const std::vector<IniSection*>& list) {
    std::vector<int> out;
    for (IniSection* s : list) out.push_back(s->getProductId());
    return out;
}

// Reads through the registry API itself, without the RegData wrapper. The type is checked too,
// because a value of another type that fits into four bytes would otherwise pass as a number.
bool readDword(const std::string& path, const std::string& name, DWORD* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = sizeof *value;
    const bool ok = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value),
                                     &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok && type == REG_DWORD;
}

// A key that cannot be opened for reading counts as missing, whatever the error was.
bool keyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Gives "" for a missing value as well as for an empty one, so a test can tell only whether some
// text is stored.
std::string suiteString(const std::string& name) {
    HKLM_RegDataRW suite(UI_REG_KEY, 1);
    char text[128] = {};
    return suite.readString(name.c_str(), text, sizeof text) > 0 ? text : "";
}

class SetupIniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = kivo::test::freshDir("program");
        kivo::win::testing::setProgramDirectory(folder_);
        // The real driver helper, found beside the program as the settings program finds it.
        ASSERT_EQ(kivo::test::runCommand("cp " + shellArg(kivo::test::binDir() + "/libdrvhelper.so") + " " +
                                         shellArg(folder_)),
                  0);
    }
    // The program directory is a setting of the whole process; clearing it keeps later tests from
    // looking into this folder.
    void TearDown() override { kivo::win::testing::setProgramDirectory(""); }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    void write(const std::string& name, const std::string& text) { kivo::test::writeFile(file(name), text); }
    // The ini as Python's configparser writes it from "section|key|value" lines.
    void writeWithPython(const std::string& name, const std::string& lines) {
        // Each line is split at its first two bars only, so a value may contain bars itself. With
        // optionxform set to str the keys keep their case, and without interpolation a percent
        // sign stays plain text. A key given twice keeps its last value.
        const std::string script =
            "import configparser,sys\n"
            "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
            "for l in sys.argv[2].split(';'):\n"
            "  s,k,v=l.split('|',2)\n"
            "  c.has_section(s) or c.add_section(s)\n"
            "  c.set(s,k,v)\n"
            "c.write(open(sys.argv[1],'w'))\n";
        ASSERT_EQ(kivo::test::runCommand("python3 -c " + shellArg(script) + " " + shellArg(file(name)) + " " +
                                         shellArg(lines)),
                  0);
    }
    std::vector<std::string> args() const { return {file("__Setup.ini")}; }

    std::string folder_;
};

// Takes one table row at a time through the choice of file, then checks an ini named outright.
TEST_F(SetupIniFileTest, FileChoiceFollowsTheArgumentsAndTheFilesBesideTheProgram) {
    struct Case {
        std::vector<std::string> arguments;
        bool forceFile;
        const char* present;  // the setup ini beside the program, or ""
        bool fromFile;
        const char* chosen;
    } cases[] = {
        {{}, false, "__Setup.ini", false, ""},
        {{"FirstRun"}, false, "__Setup.ini", true, "__Setup.ini"},
        {{"FirstRun"}, false, "kivoSetup.ini", true, "kivoSetup.ini"},
        {{}, true, "kivoSetup.ini", true, "kivoSetup.ini"},
        {{"FirstRun"}, false, "", false, ""},
    };
    for (const Case& c : cases) {
        // Both inis go before each case, since one left by the case before could be chosen instead
        // of the one under test.
        kivo::test::runCommand("rm -f " + shellArg(file("__Setup.ini")) + " " +
                               shellArg(file("kivoSetup.ini")));
        if (*c.present) write(c.present, "[RDX795]\nbEnableType=2\n");
        // The file mode alone picks no file: in the first case __Setup.ini is present and stays
        // unread. "FirstRun" or forceFile makes the program look beside itself, and when neither
        // ini is there the object reports that it read no file.
        SetupIniFile setup(SETUP_MODE_FILE, c.forceFile, c.arguments);
        EXPECT_EQ(setup.isReadFromFile(), c.fromFile) << c.present;
        if (c.fromFile) EXPECT_EQ(setup.getFilePath(), file(c.chosen));
    }
    // A first argument naming a file wins over the files beside the program.
    write("other.ini", "[__Info]\nActiveProduct=LS629\n[LS629]\nbEnableType=2\n");
    SetupIniFile setup(SETUP_MODE_FILE, false, {file("other.ini")});
    EXPECT_EQ(setup.getFilePath(), file("other.ini"));
    ASSERT_NE(setup.getActiveSection(), nullptr);
    // 400 is the product id of the section LS629.
    EXPECT_EQ(setup.getActiveSection()->getProductId(), 400);
}

// Each row gives the keys of __Info and the four answers expected from them; a key left out gives
// the same answer as one with an unusable number.
TEST_F(SetupIniFileTest, InfoKeysWrittenByConfigparserWithBadNumbersGivingTheDefaults) {
    struct Case {
        const char* info;
        bool uiSelect, advButton, autoName;
        int active;
    } cases[] = {
        {"EnableUiSelect|abc;__Info|ShowAdvButton|2;__Info|AutoRecordFileName|5;__Info|ActiveProduct|rdx263",
         true, false, true, 101},
        {"EnableUiSelect|0;__Info|ShowAdvButton|99999999999;__Info|AutoRecordFileName|x;__Info|ActiveProduct|"
         "NONE",
         false, true, false, 400},
        {"EnableUiSelect|1;__Info|ActiveProduct|ls629", true, true, false, 400},
    };
    for (const Case& c : cases) {
        // The first key gets its section name here, while the later ones in the table carry their
        // own. The 300-letter name must not disturb the reading of the other keys.
        writeWithPython("__Setup.ini", std::string("__Info|") + c.info +
                                           ";RDX263|bEnableType|2;LS629|bEnableType|1;LS629|OemProductName|" +
                                           std::string(300, 'n'));
        SetupIniFile setup(SETUP_MODE_FILE, false, args());
        // "abc" falls back to true, while a plain 0 is taken as false.
        EXPECT_EQ(setup.isUiOutlookSelectEnabled(), c.uiSelect) << c.info;
        // 99999999999 does not fit into 32 bits and gives the default true, as the missing key
        // does in the last row. A 2 is a valid number and gives false.
        EXPECT_EQ(setup.isShowAdvButton(), c.advButton) << c.info;
        EXPECT_EQ(setup.getAutoRecordFileName(), c.autoName) << c.info;
        ASSERT_NE(setup.getActiveSection(), nullptr);
        // Product names match without regard to case, as "rdx263" and "ls629" show. "NONE" names
        // no section, and 400 becomes active.
        EXPECT_EQ(setup.getActiveSection()->getProductId(), c.active) << c.info;
        EXPECT_TRUE(setup.getActiveSection()->isActive());
    }
}

TEST_F(SetupIniFileTest, ProductListPutsEqualKeysInTheFixedOrderAndFallsBackToFive) {
    // 101 and 850 share list key 100; 400 has 50; 150 is not offered; 800 read nothing.
    for (auto [product, order] : {std::pair{101, 100}, {850, 100}, {400, 50}}) {
        // setParam writes to the selected hardware, so each product has to be selected before its
        // order is stored.
        ASSERT_TRUE(tunerCom_selectHardware(product, 0));
        tunerCom_getHardwareProp()->setParam(HWPARAM_PRODUCT_LIST_ORDER, order);
    }
    write("__Setup.ini",
          "[RDX263]\nbEnableType=2\n[KELxxx]\nbEnableType=2\n[LS629]\nbEnableType=2\n"
          "[ZLW381]\nbEnableType=0\n[rdx914]\nbEnableType=1\n");
    {
        SetupIniFile setup(SETUP_MODE_FILE, false, args());
        // Sections that read nothing have key 0 and are raised one by one in the fixed order: 800
        // comes after fourteen of them.
        EXPECT_EQ(ids(setup.getProductSections()), (std::vector<int>{800, 400, 101, 850}));
        // The fourteen sections before 800 take the keys 0 to 13, which leaves 14 for it. Product
        // 850 asks for 100 like 101, comes later in the fixed order and moves up to 101. Sorted by
        // 14, 50, 100 and 101, the list is 800, 400, 101, 850.
        EXPECT_EQ(setup.findSection(800)->getListOrder(), 14);
        EXPECT_EQ(setup.findSection(850)->getListOrder(), 101);
        EXPECT_EQ(setup.getActiveSection()->getProductId(), 800);  // "RDX795" is not listed
    }
    // Nothing in this ini enables a product: RDX795 appears twice, with 0 and with a text that is
    // no number, and neither the noise nor the line of 100000 letters is a key.
    write("__Setup.ini",
          "[__Info]\nEnableUiSelect=1\n\x01\xff noise\n[RDX795]\nbEnableType=0\n[RDX795]\n"
          "bEnableType=abc\n" +
              std::string(100000, 'x') + "\n");
    SetupIniFile fallback(SETUP_MODE_FILE, false, args());
    EXPECT_EQ(ids(fallback.getProductSections()), (std::vector<int>{680, 600, 6801, 101, 850}));
}

TEST_F(SetupIniFileTest, PluggedBoardsAreListedFirstThroughTheDriverHelper) {
    kivo::boards::testing::useBoards("[main]\nkind=800\ntuner=1236\n");
    // The board is the USB device 1164:0800.
    write("__Setup.ini",
          "[RDX914]\nbEnableType=0\nVidPidList=USB|1164,0800\n"
          "[LS629]\nbEnableType=2\n"
          "[RDX795]\nbEnableType=1\nVidPidList=usb|0x1164,0x0800\n"
          "[KV527D]\nbEnableType=0\nVidPidList=PCI|1164,0800\n"
          "[LS852]\nbEnableType=0\nVidPidList=USB|1,1|2,2|3,3|4,4|5,5|6,6|7,7|8,8|9,9|10,10|"
          "1164,0800\n");
    // RDX914 has bEnableType 0 and gets into the list through its plugged board alone. KV527D and
    // LS852 have 0 as well, but no wish of theirs is matched, so they stay out.
    SetupIniFile setup(SETUP_MODE_FILE, false, args());
    // The eleventh pair of LS852 is not looked at, nor a PCI wish; a lower-case prefix converts.
    std::vector<int> listed = ids(setup.getProductSections());
    // Has to stop the test on a mismatch, because begin() + 2 below needs at least two elements.
    ASSERT_EQ(listed.size(), 3u);
    // The two plugged products may come in either order, so only they are sorted. Sorting all
    // three would put 400 in front and hide whether it was listed after the boards.
    std::sort(listed.begin(), listed.begin() + 2);
    EXPECT_EQ(listed, (std::vector<int>{680, 800, 400}));
    EXPECT_TRUE(setup.findSection(800)->isPresent());
    EXPECT_TRUE(setup.findSection(800)->getTunerSetting() != nullptr);
    EXPECT_FALSE(setup.findSection(700)->isPresent());
    EXPECT_FALSE(setup.findSection(700)->getTunerSetting() != nullptr);
    // Both 680 and 800 are plugged and the ini names no active product; 680, the section RDX795,
    // is the one chosen.
    EXPECT_EQ(setup.getActiveSection()->getProductId(), 680);
    EXPECT_NE(setup.getActiveTunerSetting(), nullptr);
}

TEST_F(SetupIniFileTest, RegistryValuesChangeOnlyWhenASaveRan) {
    {
        // The block closes this handle before the setup object reads the values.
        HKLM_RegDataRW suite(UI_REG_KEY, 2);
        suite.writeInt("ls629_enable", 1);  // as the installer may spell it
        suite.writeInt("Rdx263_Enable", 0);
    }
    // Makes 101 the current hardware, which keeps it selectable although its stored enable value
    // is 0. Product 400, with the value 1, is offered but cannot be selected.
    ASSERT_TRUE(tunerCom_selectHardware(101, 0));
    {
        SetupIniFile setup(SETUP_MODE_HARDWARE, false, {});
        EXPECT_TRUE(setup.findSection(400)->isOffered());
        EXPECT_FALSE(setup.findSection(400)->isSelectable());
        EXPECT_TRUE(setup.findSection(101)->isSelectable());  // current hardware
        EXPECT_EQ(setup.getActiveSection()->getProductId(), 101);
    }
    // Starts at -1, so the 0 expected below must come from the registry.
    int value = -1;
    {
        // The setup object is gone without a save, as when the user cancels. The value written as
        // "Rdx263_Enable" is found under this spelling because registry names ignore case.
        HKLM_RegDataRW suite(UI_REG_KEY, 1);
        EXPECT_TRUE(suite.readInt("RDX263_Enable", &value));
    }
    EXPECT_EQ(value, 0) << "cancelling changed the registry";
    EXPECT_EQ(suiteString("VN527_OemName"), "");
    {
        SetupIniFile setup(SETUP_MODE_HARDWARE, false, {});
        // The count runs on for the whole process, so only the difference around save() tells
        // something.
        const uint64_t before = kivo::win::testing::registryWriteTransactions();
        setup.save();
        EXPECT_EQ(kivo::win::testing::registryWriteTransactions() - before, 1u) << "the save is one transaction";
    }
    HKLM_RegDataRW suite(UI_REG_KEY, 1);
    EXPECT_TRUE(suite.readInt("RDX263_Enable", &value));
    // The 0 written at the start has become 2: only the save stores the enable type the object
    // holds.
    EXPECT_EQ(value, 2);
    EXPECT_EQ(suiteString("VN527_OemName"), "VN527");
}

TEST_F(SetupIniFileTest, SoftDecoderKeysReadBackByTheStreamFilterList) {
    const std::string splitter = "{11111111-2222-3333-4444-555555555555}";
    const std::string video = "{AAAAAAAA-2222-3333-4444-555555555555}";
    const std::string audio = "{BBBBBBBB-2222-3333-4444-555555555555}";
    struct Case {
        std::string splitterText;
        bool written;
    } cases[] = {
        {"", false},
        {"Evil|..\\..\\Other", false},
        {"Splitter One|" + splitter, true},
    };
    // The order of the cases matters. The key stays once it is written, so the one case that
    // writes it has to come last.
    for (const Case& c : cases) {
        write("__Setup.ini", "[__Info]\nMpeg2VideoDecoder=Video One|" + video +
                                 "\nMpeg2AudioDecoder=Audio One|" + audio +
                                 "\nMpeg2Splitter=" + c.splitterText + "\n[RDX795]\nbEnableType=2\n");
        SetupIniFile setup(SETUP_MODE_FILE, false, args());
        setup.save();
        EXPECT_EQ(keyExists(SOFTDECODER_PROGRAM_STREAM_KEY), c.written) << c.splitterText;
        // The second case's id is a relative path and no GUID. Used as a key name it would lead
        // out of the decoder key, so it must not create anything there.
        EXPECT_FALSE(keyExists("SOFTWARE\\Kivo Devices\\Other"));
    }
    // The list reads what the last case stored, so each name and id has gone through the ini, the
    // save and the registry.
    StreamFilterList list(false);
    ISplitterFilterNode* node = list.getProgramStreamSplitter();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getSplitter()->getName(), "Splitter One");
    EXPECT_STREQ(node->getVideoGuidSetting()->getValue(), video.c_str());
    EXPECT_STREQ(node->getAudioGuidSetting()->getValue(), audio.c_str());
    ASSERT_GE(node->getVideoDecoderCount(), 1);
    EXPECT_STREQ(node->getVideoDecoder(0)->getName(), "Video One");
}

// In hardware mode the active product is the one currently selected, here 680. The save may touch
// the settings of that product but not those of 400.
TEST_F(SetupIniFileTest, HardwareModeSavesOnlyTheActiveProductAndReplacesItsTuneKeys) {
    ASSERT_TRUE(tunerCom_selectHardware(680, 0));
    ITunerSysManager* manager = tunerCom_getTunerSysManager();
    // The name of the tuning space comes from the dialling code of the product's country, so it is
    // worked out here the same way and not written as a constant.
    const int dialCode = tunerDb_getCountryTvDataBase()->getDialCode(manager->getHwCountryId());
    const std::string space =
        std::string(TV_AUTO_TUNE_KEY) + "\\" + TVAutoTuneWriter::subkeyName(dialCode, 0);
    {
        HKLM_RegDataRW stale(space.c_str(), 2);
        // A value from an earlier plan. It must be gone after the save while channel 2 is there,
        // which shows that the plan is replaced and not merged.
        stale.writeInt("999", 5);
    }
    SetupIniFile setup(SETUP_MODE_HARDWARE, false, {});
    ASSERT_EQ(setup.getActiveSection()->getProductId(), 680);
    setup.save();
    DWORD hz = 0;
    EXPECT_FALSE(readDword(space, "999", &hz)) << "earlier values stay";
    EXPECT_TRUE(readDword(space, "2", &hz));
    // The capture driver's parameters of the active kind only, with the EEPROM codes.
    int found = 0;
    // The expected code is computed and not written out: the empty image is filled for 680, and
    // the field is taken from it.
    uint32_t image[4] = {};
    EpromInfo::setHardwareId(EPROM_NO_MIRROR, image, 680, 0);
    EXPECT_EQ(ConexantRegTool(680).readValue("_KivoHwID", -1, &found),
              EpromInfo::getField(image, eprom_fields::KivoHwID));
    // found tells a stored value from the default -1 that readValue was given.
    EXPECT_EQ(found, 1);
    ConexantRegTool(400).readValue("_TunerModuleId", -1, &found);
    EXPECT_EQ(found, 0);
    // The property object belongs to the selected hardware, so each product is selected again
    // before its flag is read.
    ASSERT_TRUE(tunerCom_selectHardware(680, 0));
    EXPECT_EQ(tunerCom_getKivoProp()->getParam(KIVOPARAM_PREFS_DESK_CONFIG), 1);
    ASSERT_TRUE(tunerCom_selectHardware(400, 0));
    EXPECT_NE(tunerCom_getKivoProp()->getParam(KIVOPARAM_PREFS_DESK_CONFIG), 1);
}

TEST_F(SetupIniFileTest, ActiveProductsPlansGoToTheTuningSpaceOfItsCountry) {
    struct Case {
        int geoId;
        const char* space;
        const char* channel;
        DWORD hz;
    } cases[] = {{244, "TS1-0", "4", 67250000u}, {122, "TS81-0", "1", 91250000u}};
    for (const Case& c : cases) {
        CountrySetting country{};
        // The channel plans come from the country database, so the ini holds ids that fit the
        // country.
        tunerDb_getCountryTvDataBase()->getCountrySetting(c.geoId, -1, &country);
        write("__Setup.ini", "[__Info]\nActiveProduct=RDX795\n[RDX795]\nbEnableType=2\nhwCountryId=" +
                                 std::to_string(c.geoId) +
                                 "\nairChSysId=" + std::to_string(country.airChSys) +
                                 "\ncatvChSysId=" + std::to_string(country.cableChSys) + "\n");
        SetupIniFile setup(SETUP_MODE_FILE, false, args());
        setup.save();
        DWORD hz = 0;
        // For country 244 the space is TS1-0 with channel 4 at 67.25 MHz, for 122 it is TS81-0
        // with channel 1 at 91.25 MHz. The number after TS is the dialling code, 1 or 81.
        ASSERT_TRUE(readDword(std::string(TV_AUTO_TUNE_KEY) + "\\" + c.space, c.channel, &hz)) << c.space;
        EXPECT_EQ(hz, c.hz);
        // Drops the last character and puts a 1 in its place, so TS81-0 becomes TS81-1: the save
        // has to create both spaces of the country.
        EXPECT_TRUE(keyExists(std::string(TV_AUTO_TUNE_KEY) + "\\" +
                              std::string(c.space, 0, strlen(c.space) - 1) + "1"));
    }
}

}  // namespace
