// The installer's language file: its choice by locale, texts and package values, the product list
// and its order, and ending without a file.
#include <map>
#include <sstream>

#include "InstallerFixture.h"
#include "Install_IniFile.h"

namespace {

class LanguageFile : public InstallerFolder {
  protected:
    // Reads the product names in list order and keeps duplicates, so a product listed twice shows
    // up twice in a comparison.
    std::vector<std::string> listed(const Install_IniFile& ini) {
        std::vector<std::string> names;
        for (Install_IniSection* s : ini.getListedSections()) names.push_back(s->productName());
        return names;
    }
};

}  // namespace

TEST_F(LanguageFile, EveryLocaleOfTheTableOpensTheFileOfItsLanguage) {
    // Python's table of Windows locale ids gives each id's language: the file must be that language's.
    const std::map<std::string, std::string> fileOfLanguage = {
        {"zh_TW", "drvInstall.cht"}, {"zh_HK", "drvInstall.cht"}, {"zh_CN", "drvInstall.chs"},
        {"ja", "drvInstall.jpn"},    {"fr", "drvInstall.FRA"},    {"de", "drvInstall.DEU"},
        {"it", "drvInstall.ITA"},    {"nl", "drvInstall.NLD"},    {"es", "drvInstall.ENS"}};
    std::vector<unsigned> ids = {1028, 3076, 2052, 1041, 1036, 2060, 3084, 4108, 5132, 6156,
                                 1031, 2055, 3079, 4103, 5127, 1040, 2064, 1043, 2067};
    // Twenty Spanish ids, 1024 apart: k = 0 gives 1034 and k = 19 gives 20490. With the 19 ids
    // above, 39 are checked.
    for (unsigned k = 0; k < 20; ++k) ids.push_back(1034 + 1024 * k);
    std::string list;
    for (unsigned id : ids) list += std::to_string(id) + ",";
    std::string out;
    // An id that Python doesn't know prints "?", so each id still yields a line with a number and
    // a tag. The comma left at the end of the list is valid Python.
    ASSERT_EQ(0, kivo::test::runCommand("python3 -c 'import locale\nfor i in [" + list +
                                            "]: print(i, locale.windows_locale.get(i, \"?\"))'",
                                        &out));
    std::istringstream in(out);
    unsigned id = 0;
    std::string tag;
    int seen = 0;
    while (in >> id >> tag) {
        ++seen;
        std::string file = Install_IniFile::languageFileNameOf(id);
        auto exact = fileOfLanguage.find(tag);
        auto language = fileOfLanguage.find(tag.substr(0, 2));
        // The full tag goes first and the two letters second: zh_TW is found whole, while fr_CH is
        // not in the map and falls back to fr.
        std::string expected = exact != fileOfLanguage.end() ? exact->second : language->second;
        EXPECT_EQ(expected, file) << id << " " << tag;
    }
    // Without this count, empty or cut-off Python output would end the loop early and the test
    // would pass having compared little or nothing.
    EXPECT_EQ(static_cast<int>(ids.size()), seen) << out;
    EXPECT_EQ("drvInstall.FRA", Install_IniFile::languageFileNameOf(4108));   // fr_CH
    EXPECT_EQ("drvInstall.ENS", Install_IniFile::languageFileNameOf(20490));  // es_PR
    // 21514 is 1034 + 1024 * 20, the next step after the last id handled as Spanish, so it falls
    // back to the ini file.
    EXPECT_EQ("drvInstall.ini", Install_IniFile::languageFileNameOf(21514));  // es_US, past the twentieth
    EXPECT_EQ("drvInstall.ini", Install_IniFile::languageFileNameOf(1033));
}

TEST_F(LanguageFile, LocaleFileWhenPresentElseTheIniFile) {
    // 4108 maps to drvInstall.FRA, which is not in the folder yet, so the first answer is the ini
    // file and the second, after the write, is the French one.
    kivo::win::testing::setUserLcid(4108);
    EXPECT_EQ(folder + "/drvInstall.ini", Install_IniFile::languageFileName());
    write("drvInstall.FRA", "[InstallData]\nMainFormCaption=Installation\n");
    EXPECT_EQ(folder + "/drvInstall.FRA", Install_IniFile::languageFileName());
    language("");
    Install_IniFile ini({"drvsetup"});
    EXPECT_EQ(folder + "/drvInstall.FRA", ini.fileName());
    EXPECT_EQ("Installation", ini.getTexts()[0]);
    // Put back to an id that leads to drvInstall.ini, so that the French choice does not reach
    // later tests.
    kivo::win::testing::setUserLcid(1033);
}

TEST_F(LanguageFile, TextsAndPackageValuesTakeTheirDefaultsButEmptyStaysEmpty) {
    // Covers three states of a key: OKButton has a value, CancelButton is there but empty, and
    // RestartButton is missing.
    language(
        "[InstallData]\nOKButton=Fine\nCancelButton=\n[__Info]\nAp3=Tool.exe\nInstallDriver=\n"
        "Mpeg2Splitter=Split|{1}\nActiveProduct=RDX914\n");
    Install_IniFile ini({"drvsetup"});
    EXPECT_EQ("Fine", ini.getTexts()[7]);
    EXPECT_EQ("OK", ini.getTexts()[8]);  // RestartButton missing: like the OK button's default
    // An empty value is kept as given; a default is used when the key itself is absent.
    EXPECT_EQ("", ini.getTexts()[9]);
    EXPECT_EQ("Please plug %DEVICE% into USB port", ini.getTexts()[10]);
    EXPECT_EQ("Tool.exe", ini.getInfo()[24]);
    // Ap4 is missing and defaults to its own key name, while Ap3 above takes the text from the
    // file.
    EXPECT_EQ("Ap4", ini.getInfo()[25]);
    EXPECT_EQ("Application 6", ini.getInfo()[34]);
    EXPECT_EQ("", ini.getInfo()[14]);
    EXPECT_EQ("IR Setting", ini.getInfo()[10]);
    EXPECT_EQ("1", ini.getSetupInfo()[0]);
    EXPECT_EQ("", ini.getSetupInfo()[3]) << "ActiveProduct is never read";
    // The bar and the braces are part of the value and come through unchanged.
    EXPECT_EQ("Split|{1}", ini.getSetupInfo()[6]);
    ASSERT_EQ(22u, ini.getAllSections().size());
    // The positions follow the order in which the products are registered, whatever the file
    // contains; the dummy product 1000 is the last of the 22.
    EXPECT_EQ(3001, ini.getAllSections()[13]->productId());
    EXPECT_EQ(1000, ini.getAllSections()[21]->productId());
}

TEST_F(LanguageFile, ListOrderTiesGoInRegistrationOrderAndNonNumbersLast) {
    // Below the default order 1 of every product without a section.
    language(
        "[RDX914_Drv]\nProductListOrder=0\nbEnableType=1\n[ZLW381_Drv]\nProductListOrder=x\nbEnableType=1\n"
        "[VN527_Drv]\nProductListOrder=0\nbEnableType=1\n[LS852_Drv]\nProductListOrder=19\nbEnableType=1\n"
        "[LS629_Drv]\nProductListOrder=0\nbEnableType=0\n");
    Install_IniFile ini({"drvsetup"});
    // LS629 also asks for order 0 but is disabled, so it is not listed. ZLW381 comes second in the
    // file and still ends last.
    EXPECT_EQ((std::vector<std::string>{"RDX914", "VN527", "LS852", "ZLW381"}), listed(ini));
    // The ini value is multiplied by 100 and then raised by one while another product has that
    // number. RDX914 gets 0, VN527 asks for 0 as well and gets 1, LS852 gets 19 * 100 = 1900, and
    // the "x" of ZLW381 counts like 20 and gives 2000.
    EXPECT_EQ(0, ini.getListedSections()[0]->listOrder());
    EXPECT_EQ(1, ini.getListedSections()[1]->listOrder());
    EXPECT_EQ(1900, ini.getListedSections()[2]->listOrder());
    EXPECT_EQ(2000, ini.getListedSections()[3]->listOrder());
    // The first product of the sorted list becomes the current one and is marked as selected.
    EXPECT_EQ("RDX914", ini.currentSection()->productName());
    EXPECT_TRUE(ini.currentSection()->isSelected());
}

TEST_F(LanguageFile, NothingEnabledListsTheFiveFallbackProducts) {
    language("");
    Install_IniFile ini({"drvsetup"});
    EXPECT_EQ((std::vector<std::string>{"VN795", "NRT713", "RDX947", "RDX263", "KELxxx"}), listed(ini));
    EXPECT_EQ("VN795", ini.currentSection()->productName());
    ini.selectProduct(101);
    EXPECT_EQ("RDX263", ini.currentSection()->productName());
    // An id that belongs to no product leaves the current product as it was.
    ini.selectProduct(4242);
    EXPECT_EQ("RDX263", ini.currentSection()->productName());
    // Being current and being selected are separate: with the fallback list a product is current,
    // yet none is marked as selected, not even after selectProduct.
    for (Install_IniSection* s : ini.getListedSections()) EXPECT_FALSE(s->isSelected()) << s->productName();
}

TEST_F(LanguageFile, ArgumentThousandListsTheDummyLastAlsoWhenListed) {
    language("[Dummy_Drv]\nbEnableType=1\n[RDX914_Drv]\nbEnableType=1\n");
    Install_IniFile once({"drvsetup", "1000"});
    // The dummy is listed once for its enabled section and a second time for the argument; the two
    // are not merged.
    EXPECT_EQ((std::vector<std::string>{"RDX914", "Dummy", "Dummy"}), listed(once));
    language("[RDX914_Drv]\nbEnableType=1\n");
    Install_IniFile plain({"drvsetup", "1000"});
    EXPECT_EQ((std::vector<std::string>{"RDX914", "Dummy"}), listed(plain));
    // The argument must match exactly: with a trailing space, "1000 " does not add the dummy.
    Install_IniFile other({"drvsetup", "1000 "});
    EXPECT_EQ((std::vector<std::string>{"RDX914"}), listed(other));
}

TEST_F(LanguageFile, WithoutALanguageFileTheInstallerTellsTheUserAndFails) {
    // A copy of the program in a folder of its own: that folder is the installer's.
    std::string dir = kivo::test::freshDir("installer");
    std::string program = dir + "/installer_language";
    ASSERT_EQ(0, kivo::test::runCommand("cp '" + kivo::test::testProgram("installer_language") + "' '" +
                                        program + "'"));
    // The copy lies outside the build folder, so it has to be told where its libraries are.
    program = "LD_LIBRARY_PATH='" + kivo::test::binDir() + "' " + program;
    std::string out;
    EXPECT_EQ(1, kivo::test::runCommand(program, &out)) << out;
    EXPECT_EQ("Error|Can't find Ini file\n", out);
    // The same program is run again with just the file added, which shows that its absence was
    // what made the first run fail.
    kivo::test::writeFile(dir + "/drvInstall.ini", "[VN527_Drv]\nbEnableType=1\n");
    EXPECT_EQ(0, kivo::test::runCommand(program, &out)) << out;
    EXPECT_EQ("current VN527\n", out);
}
