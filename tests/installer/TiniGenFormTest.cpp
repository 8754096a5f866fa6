// The ini generator form driven as a user would: the product shown, the product buttons, browsing,
// the choices written at once, the decoder page, and the two files it generates (read by Python).
#include <vcl.h>

#include "InstallerFixture.h"
#include "Install_IniFile.h"
#include "StreamFilterList.h"
#include "TiniGenForm.h"
#include "gui/testing.h"

namespace gt = kivo::gui::testing;

namespace {

// The decoder test gives each kind of decoder its own GUID, so a video value stored as audio would
// show; kAudioB must come back from the form in exactly this text, braces included.
KIVO_DEFINE_GUID_TEXT(kVideoA, "{11111111-2222-3333-4444-555555555555}");
KIVO_DEFINE_GUID_TEXT(kAudioB, "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

// Every open() in these tests reads this text, so a changed value breaks assertions in several of
// them. RemoteType=4 must check ir4RadioButton, OEM_Company=7 qmf58RadioButton, and BCSH_AV=12
// must fill avBCSHEdit. Keys it leaves out, such as InfFileName_3, show what the installer falls
// back on.
const char* const kLanguage =
    "[InstallData]\nMainFormCaption=Kivo Setup\n"
    "[__Info]\nProductName=Kivo Box\nInstall_FM_AP=0\nEnableUiSelect=0\n"
    "[RDX914_Drv]\nbEnableType=1\nOemProductName=Kivo Box 914\ndriverXPPath=Driver\nInfFileName_0=box.inf\n"
    "MediaPlayerSetupName_XP=wmp9.exe\n"
    "[RDX914]\nRefClockSource=9\nRemoteType=4\nOEM_Company=7\nBCSH_AV=12\nIR_Function=0\nAutoPlay=1\n";

// SetUp does not build the form: a test calls open() itself, so that it can first set the locale,
// write further files or save filter lists for the form to find.
class GeneratorForm : public InstallerFolder {
  protected:
    // The INF must be in the Driver folder that driverXPPath names before open() runs, since the
    // product's VidPidList is derived from it: VID_1164&PID_0800 becomes "USB|1164,0800".
    void SetUp() override {
        InstallerFolder::SetUp();
        gt::install();
        gt::reset();
        write("Driver/box.inf", "[Manufacturer]\nK=Kivo.Models\n[Kivo.Models]\nA=X,USB\\VID_1164&PID_0800\n");
    }
    // The form goes first because it works on the raw pointer from ini.get(); resetting ini
    // earlier would leave it dangling. A test that never called open() passes through here with
    // both pointers null, which delete and reset() accept.
    void TearDown() override {
        delete form;
        form = nullptr;
        ini.reset();
        gt::pump();
        gt::reset();
        InstallerFolder::TearDown();
    }
    // The language file is written before Install_IniFile is built, and the object before the form
    // that shows it. The vector holds only the program's name, so no product is chosen by
    // argument.
    void open(const std::string& languageText = kLanguage, const std::string& fileName = "drvInstall.ini") {
        write(fileName, languageText);
        ini = std::make_unique<Install_IniFile>(std::vector<std::string>{"drvsetup"});
        form = new TiniGenForm(ini.get(), Application);
        form->Show();
        gt::pump();
    }
    // Answers the next file dialog with `path` (empty: Cancel); boxes are recorded and take their default.
    void chooseFile(const std::string& path) {
        // The responder stays in place until the next chooseFile or reset, so it answers every
        // later file dialog too. That is why path is captured by value: the lambda outlives this
        // call.
        gt::setDialogResponder([path](const kivo::gui::DialogRequest& r) {
            kivo::gui::DialogAnswer a;
            if (r.kind == kivo::gui::DialogRequest::OpenFile) {
                a.handled = true;
                a.result = path.empty() ? 0 : 1;
                a.value = path;
            }
            return a;
        });
    }
    // File dialogs land in the same record, so they are filtered out; a test can browse several
    // times and still expect exactly one box.
    std::vector<kivo::gui::DialogRequest> boxes() {
        std::vector<kivo::gui::DialogRequest> out;
        for (const auto& d : gt::dialogs())
            if (d.kind == kivo::gui::DialogRequest::Box) out.push_back(d);
        return out;
    }
    // Python's configparser (strict: a repeated section or key fails) prints section names and the
    // asked keys.
    std::string python(const std::string& file, const std::string& expressions) {
        // The expressions stand inside a double-quoted shell argument and so may use single quotes
        // only. optionxform=str keeps the case of the keys, which configparser would otherwise
        // lower, and 2>&1 brings a Python traceback into the failure message. The first line
        // returned is the section list, joined by commas.
        std::string out;
        int rc = kivo::test::runCommand(
            "python3 -c \"import configparser; c=configparser.ConfigParser(interpolation=None, strict=True); "
            "c.optionxform=str; c.read_file(open('" +
                file + "', encoding='utf-8')); print(','.join(c.sections())); " + expressions + "\" 2>&1",
            &out);
        EXPECT_EQ(0, rc) << out;
        return out;
    }
    void page(int index) { gt::select("iniGenForm/pageControl", index); }

    // Owned here, while the form only borrows it; it must outlive the form.
    std::unique_ptr<Install_IniFile> ini;
    TiniGenForm* form = nullptr;
};

}  // namespace

// Everything up to the page change is checked before any click, so it shows what loading alone
// puts into the controls.
TEST_F(GeneratorForm, OpensOnTheCurrentProductWithEveryProductInColumnsOfFifteen) {
    open();
    EXPECT_EQ("Driver Install Ini File Generation Form", gt::caption("iniGenForm"));
    EXPECT_EQ("661", gt::property("iniGenForm", "Width"));
    EXPECT_EQ("App Setting Ini", form->pageControl->ActivePage()->Caption());
    EXPECT_TRUE(gt::checked("iniGenForm/product800RadioButton"));
    ASSERT_EQ(800, form->chosenProduct()->productId());
    EXPECT_EQ("Kivo Box 914", gt::text("iniGenForm/oemProductNameEdit"));
    EXPECT_EQ("box.inf", gt::text("iniGenForm/infName0Edit"));
    // kLanguage has no InfFileName_3; a missing INF name is shown as this placeholder rather than
    // as an empty edit.
    EXPECT_EQ("_empty_.inf", gt::text("iniGenForm/infName3Edit"));
    EXPECT_EQ("wmp9.exe", gt::text("iniGenForm/mediaPlayerXpExeEdit"));
    EXPECT_EQ("Install Driver ID : RDX914", gt::caption("iniGenForm/installDriverIDLabel"));
    EXPECT_EQ("800", gt::caption("iniGenForm/InstallDriverIDText"));
    EXPECT_EQ("Kivo Setup", gt::text("iniGenForm/mainFormCaptionEdit"));
    EXPECT_EQ("Kivo Box", gt::text("iniGenForm/ProductNameEdit"));
    EXPECT_FALSE(gt::checked("iniGenForm/Install_FM_AP_CheckBox"));
    // The file has no key for this box or for the restart box below, so both show defaults: this
    // one on, the restart one off.
    EXPECT_TRUE(gt::checked("iniGenForm/InstallEncodexCheckBox"));
    EXPECT_FALSE(gt::checked("iniGenForm/EnableUiSelectCheckBox"));
    EXPECT_FALSE(gt::checked("iniGenForm/xpShowRestartPcCheckBox"));
    // The application section shown: the stored "9" is the Kivo clock, IR off disables the remote types.
    EXPECT_TRUE(gt::checked("iniGenForm/clkKivoRadioButton"));
    EXPECT_FALSE(gt::checked("iniGenForm/clkCaptureRadioButton"));
    EXPECT_TRUE(gt::checked("iniGenForm/ir4RadioButton"));
    EXPECT_FALSE(gt::enabled("iniGenForm/ir4RadioButton"));
    EXPECT_TRUE(gt::checked("iniGenForm/qmf58RadioButton"));
    EXPECT_EQ("12", gt::text("iniGenForm/avBCSHEdit"));
    EXPECT_EQ("USB|1164,0800", form->chosenProduct()->appSectionTexts()[22]);

    // 22 buttons, unlisted products too: a first column of 15 and a second of 7.
    int rowHeight = form->formCaptionGroup->Height() / 15;
    // Buttons fill a column downwards, 120 pixels between columns. The button at index 14 is the
    // last of the first column, at top + 14 rows; index 15 starts again at top with left 135, and
    // index 21 sits 6 rows down. The row height is an integer division, so the expected tops must
    // use the same rounding.
    int top = form->formCaptionGroup->Top() + 10;
    struct Place {
        const char* button;
        int left, top;
    } places[] = {{"product150RadioButton", 15, top},
                  {"product700RadioButton", 15, top + 14 * rowHeight},
                  {"product111RadioButton", 135, top},
                  {"product1000RadioButton", 135, top + 6 * rowHeight}};
    for (const Place& p : places) {
        // The cast gives null for a missing button as well as for one that is no TControl, and the
        // ASSERT stops before b is used.
        auto* b = dynamic_cast<TControl*>(gt::find(std::string("iniGenForm/") + p.button));
        ASSERT_TRUE(b) << p.button;
        EXPECT_EQ(p.left, b->Left()) << p.button;
        EXPECT_EQ(p.top, b->Top()) << p.button;
    }
    for (Install_IniSection* s : ini->getAllSections())
        EXPECT_TRUE(gt::find("iniGenForm/product" + std::to_string(s->productId()) + "RadioButton"))
            << s->productName();

    page(3);
    // kLanguage has no ZLW381_Drv section, so the product's name falls back on the section's own
    // name.
    gt::click("iniGenForm/product150RadioButton");
    EXPECT_EQ(150, form->chosenProduct()->productId());
    EXPECT_EQ("ZLW381_Drv", gt::text("iniGenForm/oemProductNameEdit"));
}

TEST_F(GeneratorForm, ChoicesOnTheAppPageAreWrittenAtOnce) {
    open();
    // A reference into the chosen product's own values, so each click can be seen there without
    // pressing a generate or OK button.
    auto& texts = form->chosenProduct()->appSectionTexts();
    gt::click("iniGenForm/clkCaptureRadioButton");
    EXPECT_EQ("9", texts[17]);
    gt::click("iniGenForm/clkDemuxFilterRadioButton");
    EXPECT_EQ("7", texts[17]);
    // IR_Function starts at 0, which keeps the remote type buttons disabled; this click has to
    // come before ir2RadioButton can be chosen.
    gt::click("iniGenForm/irFunctionCheckBox");
    EXPECT_EQ("1", texts[12]);
    EXPECT_TRUE(gt::enabled("iniGenForm/ir2RadioButton"));
    gt::click("iniGenForm/ir2RadioButton");
    EXPECT_EQ("2", texts[10]);
    // AutoPlay starts at 1, so a single click clears it and writes "0".
    gt::click("iniGenForm/AutoPlayCheckBox");
    EXPECT_EQ("0", texts[7]);
    gt::click("iniGenForm/corvaneRadioButton");
    EXPECT_EQ("11", texts[16]);
    gt::setText("iniGenForm/tunerBCSHEdit", "3,4,5,6");
    EXPECT_EQ("3,4,5,6", texts[13]);
    page(0);
    gt::click("iniGenForm/xpShowRestartPcCheckBox");
    EXPECT_EQ(1, form->chosenProduct()->showRestartPc());
    gt::click("iniGenForm/xpShowRestartPcCheckBox");
    EXPECT_EQ(0, form->chosenProduct()->showRestartPc());
}

TEST_F(GeneratorForm, BrowsingGivesPathsBelowTheProgramFolderAndRefusesOthers) {
    open();
    page(0);
    // None of the chosen files exists on disk: the form works on the path text alone. What follows
    // the program folder is split into "Drivers/New", stored in upper case with backslashes for
    // both systems, and the file name, which keeps its case.
    chooseFile(folder + "/Drivers/New/kivo.inf");
    gt::click("iniGenForm/findInf0Button");
    EXPECT_EQ("DRIVERS\\NEW", gt::text("iniGenForm/driverPathXpEdit"));
    EXPECT_EQ("DRIVERS\\NEW", gt::text("iniGenForm/driverPath2000Edit"));
    EXPECT_EQ("kivo.inf", gt::text("iniGenForm/infName0Edit"));
    chooseFile(folder + "/Other/audio.inf");
    gt::click("iniGenForm/findInf1Button");
    EXPECT_EQ("audio.inf", gt::text("iniGenForm/infName1Edit"));
    EXPECT_EQ("DRIVERS\\NEW", gt::text("iniGenForm/driverPathXpEdit")) << "INF 1 sets only its name";
    // The file lies directly in the program folder, so nothing remains between the two and the
    // driver path becomes empty. This also shows that INF 2, unlike INF 1, sets the path.
    chooseFile(folder + "/top.inf");
    gt::click("iniGenForm/findInf2Buffon");
    EXPECT_EQ("", gt::text("iniGenForm/driverPathXpEdit"));

    // Outside the program folder: a box, and the edits stay as they were.
    chooseFile("/elsewhere/far/away.inf");
    gt::click("iniGenForm/findInf4Button");
    ASSERT_EQ(1u, boxes().size());
    EXPECT_NE(std::string::npos, boxes()[0].text.find("inside the program folder"));
    EXPECT_EQ("_empty_.inf", gt::text("iniGenForm/infName4Edit"));
    EXPECT_EQ("", gt::text("iniGenForm/driverPathXpEdit"));

    chooseFile(folder + "/wmp10.exe");
    gt::click("iniGenForm/mediaPlayerExeButton");
    EXPECT_EQ("wmp10.exe", gt::text("iniGenForm/mediaPlayerXpExeEdit"));
    // A setup program keeps its relative folder in the same edit and, unlike a driver path, is not
    // put in upper case.
    chooseFile(folder + "/Setup/Player/wmp11.exe");
    gt::click("iniGenForm/mediaPlayerExeButton");
    EXPECT_EQ("Setup\\Player\\wmp11.exe", gt::text("iniGenForm/mediaPlayerXpExeEdit"));
    chooseFile("");
    gt::click("iniGenForm/mediaPlayerExeButton");
    EXPECT_EQ("Setup\\Player\\wmp11.exe", gt::text("iniGenForm/mediaPlayerXpExeEdit"));

    page(3);
    // This path is outside the program folder, yet the application edit accepts it, shortened to
    // the folder Tools and the file name.
    chooseFile("/opt/Tools/tool.exe");
    gt::click("iniGenForm/ap3Button");
    EXPECT_EQ("Tools\\tool.exe", gt::text("iniGenForm/ap3Edit"));
}

TEST_F(GeneratorForm, GeneratesBothFilesUnderTheJapaneseLocaleAndTwiceKeepsOneCopy) {
    // Set before open(), because the locale decides which language file is used: 1041 goes with
    // drvInstall.jpn.
    kivo::win::testing::setUserLcid(1041);
    write("__Setup.ini", "[__Info]\nActiveProduct=ZLW381\n[ZLW381]\nUiType=UI_QV_TYPE\n");
    open(kLanguage, "drvInstall.jpn");
    page(0);
    gt::setText("iniGenForm/oemProductNameEdit", "Kivo Stick");
    gt::setText("iniGenForm/okButtonEdit", "Fine");
    gt::click("iniGenForm/genIniFileButton");
    // The second run must replace what the first wrote. Had it appended, the strict parser in
    // python() would fail on a repeated section or key.
    gt::click("iniGenForm/genIniFileButton");
    EXPECT_TRUE(boxes().empty());
    // Put back for the tests that follow in this process. The checks above are EXPECTs, which do
    // not leave the test early, so this line is reached even when one fails.
    kivo::win::testing::setUserLcid(1033);

    // The copy is named after the language file and the product, joined by an underscore, which
    // leaves drvInstall.jpn itself under its own name.
    std::string copy = folder + "/drvInstall.jpn_RDX914";
    // The edited product name must reach two places, OemProductName and UiCaption.
    // MediaPlayerSetupName_2K was never in the input and takes the XP value, wmp9.exe.
    std::string out = python(copy,
                             "print(c['InstallData']['OKButton'], c['RDX914_Drv']['OemProductName'], "
                             "c['RDX914']['UiCaption'], c['RDX914_Drv']['InfFileName_3'], "
                             "c['__Info']['InstallDriver'], c['__Info']['ActiveProduct'], "
                             "c['__Info']['Install_FM_AP'], c['RDX914_Drv']['MediaPlayerSetupName_2K'], "
                             "c['RDX914']['RefClockSource'], len(c['__Info']))");
    EXPECT_EQ(
        "InstallData,__Info,RDX914_Drv,RDX914\nFine Kivo Stick Kivo Stick _empty_.inf 800 RDX914 0 wmp9.exe "
        "9 42\n",
        out);
    // The setup file is merged, not rewritten: ZLW381 keeps its place and its UiType,
    // ActiveProduct changes in place, and the product's sections are added behind.
    out = python(folder + "/__Setup.ini",
                 "print(c['__Info']['ActiveProduct'], c['ZLW381']['UiType'], "
                 "c['RDX914']['VidPidList'], c['RDX914_Drv']['driverXPPath'])");
    EXPECT_EQ("__Info,ZLW381,InstallData,RDX914_Drv,RDX914\nRDX914 UI_QV_TYPE USB|1164,0800 Driver\n", out);
    // The installer's objects keep what was generated.
    EXPECT_EQ("Kivo Stick", ini->currentSection()->oemProductName());
    EXPECT_EQ("Fine", ini->getTexts()[7]);
}

TEST_F(GeneratorForm, AFileThatCannotBeWrittenIsReportedAndTheRestIsSkipped) {
    write("__Setup.ini", "[ZLW381]\nUiType=UI_QV_TYPE\n");
    std::string old = kivo::test::readFile(folder + "/__Setup.ini");
    // A directory under the copy's name makes the write fail for any user, root included, which a
    // read-only permission would not ensure.
    kivo::test::runCommand("mkdir '" + folder + "/drvInstall.ini_RDX914'");
    open();
    gt::click("iniGenForm/genIniFileButton");
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ("Unable to write to " + folder + "/drvInstall.ini_RDX914.", boxes()[0].text);
    // The copy is written before the setup file, so its failure must leave the setup file byte for
    // byte as it was; the listing then shows that no .new file stays behind.
    EXPECT_EQ(old, kivo::test::readFile(folder + "/__Setup.ini"));
    std::string listing;
    kivo::test::runCommand("ls '" + folder + "'", &listing);
    EXPECT_EQ(std::string::npos, listing.find(".new")) << listing;
}

TEST_F(GeneratorForm, DecoderListsFollowTheStreamKindAndOnlyMpeg2KindsAreStored) {
    {
        // This object is gone before open() runs, so the lists the form shows can only come from
        // what was stored, not from these nodes in memory.
        StreamFilterList saved(true);
        auto* ps = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "MPEG-2 Splitter");
        ps->addVideoDecoder(new CFilterIDName(kVideoA, "Video A"));
        ps->addAudioDecoder(new CFilterIDName(kAudioB, "Audio B"));
        saved.getProgramStream()->addSplitter(ps);
        auto* m1 = new SplitterFilterNode(MEDIASUBTYPE_MPEG1System, CLSID_MPEG1Splitter, "MPEG-1 Splitter");
        m1->addVideoDecoder(new CFilterIDName(kVideoA, "Video A"));
        saved.getMpeg1Stream()->addSplitter(m1);
    }
    open();
    auto& setup = ini->getSetupInfo();
    page(4);
    EXPECT_TRUE(gt::checked("iniGenForm/programRadioButton"));
    EXPECT_EQ(std::vector<std::string>{"MPEG-2 Splitter"}, gt::items("iniGenForm/splitterListBox"));

    gt::click("iniGenForm/mpeg1RadioButton");
    EXPECT_EQ(std::vector<std::string>{"MPEG-1 Splitter"}, gt::items("iniGenForm/splitterListBox"));
    gt::select("iniGenForm/splitterListBox", 0);
    EXPECT_EQ(std::vector<std::string>{"Video A"}, gt::items("iniGenForm/videoListBox"));
    gt::select("iniGenForm/videoListBox", 0);
    // Entry 6 holds the splitter, 5 the audio decoder and 4 the video decoder. The MPEG-1 choices
    // just made must leave them empty.
    EXPECT_EQ("", setup[6]);
    EXPECT_EQ("", setup[4]);

    gt::click("iniGenForm/programRadioButton");
    gt::select("iniGenForm/splitterListBox", 0);
    EXPECT_EQ("MPEG-2 Splitter|{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}", setup[6]);
    gt::select("iniGenForm/audioListBox", 0);
    EXPECT_EQ("Audio B|{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", setup[5]);
    EXPECT_EQ(0, gt::itemIndex("iniGenForm/audioListBox"));
    // Only an audio decoder was chosen for the program stream; the Video A picked under MPEG-1
    // must not have carried over.
    EXPECT_EQ("", setup[4]);
}

// The split is at the first bar, so "a|b|c" gives "a" and "b|c". Without a bar both halves are
// empty, not the whole text. The functions are static, so no form is opened.
TEST_F(GeneratorForm, TextsAroundTheBar) {
    struct Case {
        const char* text;
        const char* before;
        const char* after;
    } cases[] = {{"Name|{1}", "Name", "{1}"}, {"a|b|c", "a", "b|c"}, {"none", "", ""}, {"|x", "", "x"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.before, TiniGenForm::textBeforeBar(c.text)) << c.text;
        EXPECT_EQ(c.after, TiniGenForm::textAfterBar(c.text)) << c.text;
    }
}
