// The settings window through the test driver: the reduced first-run window, the product buttons,
// the country keys on the virtual clock, the record folder and the Advanced groups.
#include <vcl.h>

#include "ICountryTvDataBase.h"
#include "IKivoProp.h"
#include "SettingsProgramFixture.h"
#include "SetupIniFile.h"
#include "TcountryForm.h"
#include "TjapanForm.h"
#include "TunerSettingAlgorithm.h"
#include "ITunerSysManager.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "win/clock.h"
#include "win/keyboard.h"

namespace gt = kivo::gui::testing;

namespace {

// Works the settings window through control paths and compares what it shows with the setup data
// behind it and with the stored parameters. The product list comes from an ini file written into
// the test folder, and the start arguments decide between the reduced and the full window, so both
// must be settled before the window is opened. Clicks and selections then change the active
// section and the selected hardware at once, while OK does the saving. The open form is shared
// with the teardown, which deletes it.
const char* const kButtons[6] = {"RadioButton0", "RadioButton1", "RadioButton2",
                                 "RadioButton3", "RadioButton4", "RadioButton5"};

class CountryWindowTest : public SettingsProgramFolder {
  protected:
    // The base fixture is set up first, then a single 850 board is plugged in. A test that needs
    // another machine describes it again before opening.
    void SetUp() override {
        SettingsProgramFolder::SetUp();
        useBoards("[card]\nkind=850\n");
    }
    // Deletes the form while the clock and folder it may use are still there. The virtual clock is
    // removed only if the test installed one.
    void TearDown() override {
        delete form;
        if (kivo::win::testing::virtualClockInstalled()) kivo::win::testing::removeVirtualClock();
        SettingsProgramFolder::TearDown();
    }
    // The arguments go to the constructor, so they cannot be changed afterwards: an empty list
    // stands for a start without any, and a single word is enough for the reduced window.
    TcountryForm* open(const std::vector<std::string>& arguments) {
        form = new TcountryForm(nullptr, arguments);
        form->AfterConstruction();
        form->Show();
        gt::pump();
        return form;
    }
    static std::string path(const char* control) { return std::string("countryForm/") + control; }
    // Counts instead of stopping at the first, which tells no product, exactly one and several
    // apart.
    int checkedProducts() {
        int n = 0;
        for (const char* b : kButtons) n += gt::checked(path(b)) ? 1 : 0;
        return n;
    }
    // The first entry of the country box holding a blank and that number, as the key rule looks.
    int firstEntryWith(int number) {
        // A plain substring search, so the digits only have to start the number: 1 also matches an
        // entry with " 10". The first hit in list order wins.
        std::vector<std::string> entries = gt::items(path("countryComboBox"));
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].find(" " + std::to_string(number)) != std::string::npos)
                return static_cast<int>(i);
        // No entry matches; callers have to rule this out before using the result as an index.
        return -1;
    }
    // On Windows the virtual-key codes of the digits equal their characters, so the cast is the
    // whole conversion.
    void ctrlDigit(char digit) { gt::key(path("countryComboBox"), static_cast<WORD>(digit), ssCtrl); }

    TcountryForm* form = nullptr;
};

}  // namespace

TEST_F(CountryWindowTest, FirstRunShowsTheReducedWindowAndRefusesOkUntilAProductIsPicked) {
    write("__Setup.ini",
          "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n[RDX914]\nbEnableType=2\n");
    open({"FirstRun"});
    EXPECT_EQ(0, checkedProducts()) << "the hidden dummy button holds the group";
    EXPECT_TRUE(form->dummyButton->Checked());
    EXPECT_FALSE(gt::visible(path("cancelButton")));
    EXPECT_EQ("Application Setting", form->Caption());
    EXPECT_EQ(290, form->Height());
    EXPECT_FALSE(gt::visible(path("tunerGroupBox")));

    gt::click(path("okButton"));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Please Select One Product First", boxes[0]);
    EXPECT_TRUE(form->Visible()) << "a refused OK leaves the window open";
    EXPECT_TRUE(form->startsSoundSetting()) << "the sound setting still starts at exit";
    // Advanced is refused like OK while no product is picked: a second box appears and the height
    // stays at 290.
    gt::click(path("advanceButton"));
    EXPECT_EQ(2u, boxes.size());
    EXPECT_EQ(290, form->Height());

    gt::click(path("RadioButton1"));
    EXPECT_EQ(1, checkedProducts());
    // With a product picked the same button opens the lower part without a further box, and the
    // next click folds it again, so the height goes 290, 492, 290.
    gt::click(path("advanceButton"));
    EXPECT_EQ(2u, boxes.size());
    EXPECT_EQ(492, form->Height());
    EXPECT_TRUE(gt::visible(path("tunerGroupBox")));
    EXPECT_EQ("Advanced", gt::caption(path("advanceButton")));
    gt::click(path("advanceButton"));
    EXPECT_EQ(290, form->Height());
}

TEST_F(CountryWindowTest, AnyArgumentReducesTheWindowAndWithoutAdvancedOkStandsAloneInTheMiddle) {
    write("__Setup.ini", "[__Info]\nShowAdvButton=0\n[KELxxx]\nbEnableType=2\n[RDX914]\nbEnableType=2\n");
    open({"Whatever"});
    EXPECT_FALSE(gt::visible(path("cancelButton")));
    EXPECT_FALSE(gt::visible(path("advanceButton")));
    // OK is centred by its width of 75: a form 475 wide would put it at 200.
    EXPECT_EQ((form->Width() - 75) / 2, form->okButton->Left());
}

TEST_F(CountryWindowTest, ProductButtonsShowTheFirstSixOfferedSectionsAndGreyTheUnselectableOne) {
    std::string ini = "[__Info]\nActiveProduct=RDX914\n";
    // Eight products here and KELxxx below make nine offered ones, more than the six buttons can
    // show. RDX947 alone gets enable type 1, which is listed but cannot be selected.
    const char* names[] = {"RDX914", "RDX795", "RDX947", "VN795", "VN527", "LS527", "LS852", "RDX263"};
    int order = 1;
    for (const char* n : names)
        ini += std::string("[") + n + "]\nbEnableType=" + (std::string(n) == "RDX947" ? "1" : "2") +
               "\nProductListOrder=" + std::to_string(order++) + "\n";
    // By its order of 20 KELxxx would come last and get no button. Its VidPidList entry fits the
    // plugged board, and that moves it to the front.
    ini += "[LS629]\nbEnableType=0\n[KELxxx]\nbEnableType=2\nProductListOrder=20\nVidPidList=PCI|1131,7133\n";
    write("__Setup.ini", ini);
    open({"FirstRun"});
    const std::vector<IniSection*>& sections = form->setupIni()->getProductSections();
    std::vector<std::string> offered;
    for (IniSection* s : sections)
        if (s->isOffered()) offered.push_back(s->getOemProductName());
    // Proves that the list really is cut off, and keeps the index in the loop below within range.
    ASSERT_GT(offered.size(), 6u);
    int greyed = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(gt::visible(path(kButtons[i])));
        EXPECT_EQ(offered[i], gt::caption(path(kButtons[i])));
        // With KELxxx in front, RDX947 moves from third to fourth place and is still among the
        // six. The count after the loop makes sure that it was met and that no other button is
        // grey.
        if (!gt::enabled(path(kButtons[i]))) {
            EXPECT_EQ("RDX947", offered[i]);
            ++greyed;
        }
    }
    EXPECT_EQ(1, greyed);
    for (IniSection* s : sections)
        if (s->getProductId() == 400) EXPECT_EQ(nullptr, s->getButton()) << "enable type 0: no button";
    // The board in the PC is listed first and drawn red and wider.
    EXPECT_EQ("KELxxx", gt::caption(path("RadioButton0")));
    EXPECT_EQ(static_cast<int>(clRed), form->RadioButton0->Font()->Color());
    EXPECT_EQ(130, form->RadioButton0->Width());
    // Spaced evenly between the country label and the record folder.
    const int spacing = (178 - 38) / 7;
    // The spacing is (178 - 38) / 7 = 20, so the tops run from 38 to 138 in steps of 20. The
    // driver hands properties out as text, hence the conversion.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::to_string(38 + i * spacing), gt::property(path(kButtons[i]), "Top")) << i;
}

TEST_F(CountryWindowTest, ClickingTheStoredProductChangesNothingAndAnotherOneSelectsIt) {
    write("__Setup.ini",
          "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n[RDX914]\nbEnableType=2\n");
    // Makes 850 the stored product before the window opens; the first click then repeats the
    // stored choice and the second one really changes it.
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    open({"FirstRun"});
    ASSERT_EQ("KELxxx", gt::caption(path("RadioButton0")));
    gt::click(path("RadioButton0"));
    EXPECT_EQ(850, form->setupIni()->getActiveSection()->getProductId());
    EXPECT_EQ("Application Setting", form->Caption()) << "the stored product: no caption change";
    gt::click(path("RadioButton1"));
    EXPECT_EQ(800, form->setupIni()->getActiveSection()->getProductId());
    int id = 0, sub = 0;
    // The hardware selection has followed the click already, without OK.
    tunerCom_getSelectHardwareId(&id, &sub);
    EXPECT_EQ(800, id);
    EXPECT_EQ(std::string(form->setupIni()->getActiveSection()->getUiCaption()) + " Application Setting",
              form->Caption());
}

TEST_F(CountryWindowTest, CountryKeysCollectUpToThreeDigitsWithinTwoSeconds) {
    // Installed before the window opens, so that the form measures the gaps between keys on this
    // clock from the start.
    kivo::win::testing::installVirtualClock();
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    open({"FirstRun"});
    const int with81 = firstEntryWith(81), with1 = firstEntryWith(1), with886 = firstEntryWith(886);
    ASSERT_GE(with81, 0);
    ASSERT_GE(with1, 0);
    ASSERT_GE(with886, 0);
    // If both numbers led to the same entry, the test could not tell "81" from a number started
    // anew with "1".
    ASSERT_NE(with81, with1);

    // Longer than the two seconds, so the next digit begins a new number whatever came before. The
    // 8 and the 1 that follow are 1.5 s apart and join to 81.
    gt::advance(2100);
    ctrlDigit('8');
    gt::advance(1500);
    ctrlDigit('1');
    EXPECT_EQ(with81, gt::itemIndex(path("countryComboBox")));
    EXPECT_EQ(tunerDb_getCountryTvDataBase()->getCountryList()->getKeyAt(with81),
              form->setupIni()->getActiveTunerSetting()->getHwCountryId())
        << "the change handler passed the country on";

    gt::advance(2100);
    ctrlDigit('8');
    gt::advance(2100);
    ctrlDigit('1');
    EXPECT_EQ(with1, gt::itemIndex(path("countryComboBox"))) << "2.1 s later the number starts again";

    // A fourth digit keeps the three and does not restart the time.
    gt::advance(2100);
    // The digits fall at 0, 0.3 and 0.6 s, and the clock stands at 0.9 s when the fourth one
    // comes.
    for (char d : {'8', '8', '6'}) {
        ctrlDigit(d);
        gt::advance(300);
    }
    ctrlDigit('1');
    EXPECT_EQ(with886, gt::itemIndex(path("countryComboBox")));
    // Brings the clock to 2.7 s, which is 2.1 s after the third digit but only 1.8 s after the
    // fourth. The 1 therefore starts a new number only if the ignored digit left the time alone.
    gt::advance(1800);
    ctrlDigit('1');
    EXPECT_EQ(with1, gt::itemIndex(path("countryComboBox"))) << "2.1 s after the third digit";

    const int before = gt::itemIndex(path("countryComboBox"));
    // The time is up again, so a digit that counted would change the selection. An 8 without Ctrl
    // and a letter with Ctrl must both leave it as it is.
    gt::advance(2100);
    gt::key(path("countryComboBox"), '8', 0);
    gt::key(path("countryComboBox"), 'X', ssCtrl);
    EXPECT_EQ(before, gt::itemIndex(path("countryComboBox")));
}

TEST_F(CountryWindowTest, TypedRecordFolderIsTrimmedAndEndsWithABackslash) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    open({"FirstRun"});
    // A reference into the active section's data, so each edit below shows in it without fetching
    // it again.
    std::string& record = form->setupIni()->getActiveSection()->iniData().RecordFileName;
    record = "C:\\old\\capture.mpg";
    // Only the blanks at the ends go, the one inside the name stays. The folder part is replaced
    // and the file name capture.mpg is kept.
    gt::setText(path("saveFolderEdit"), "  D:\\My Videos ");
    EXPECT_EQ("D:\\My Videos\\capture.mpg", record);
    // A backslash that was typed is not doubled.
    gt::setText(path("saveFolderEdit"), "E:\\rec\\");
    EXPECT_EQ("E:\\rec\\capture.mpg", record);
}

TEST_F(CountryWindowTest, ChosenFolderReplacesTheRecordFoldersPath) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    open({"FirstRun"});
    // The product is picked before the reference is taken, because the click decides which section
    // is the active one.
    gt::click(path("RadioButton0"));
    std::string& record = form->setupIni()->getActiveSection()->iniData().RecordFileName;
    record = "C:\\old\\capture.mpg";
    kivo::gui::DialogRequest asked;
    // Takes the place of the fixture's responder, so boxes are no longer collected here. The
    // folder request is copied out for the checks, and other dialogs are answered with Yes.
    gt::setDialogResponder([&](const kivo::gui::DialogRequest& r) {
        if (r.kind != kivo::gui::DialogRequest::Folder) return kivo::gui::DialogAnswer{true, IDYES, {}};
        asked = r;
        return kivo::gui::DialogAnswer{true, 1, "D:\\Picked"};
    });
    gt::click(path("Button1"));
    EXPECT_EQ(kivo::gui::DialogRequest::Folder, asked.kind);
    EXPECT_EQ("C:\\old\\", asked.initialDir) << "it starts at the record folder";
    EXPECT_EQ("D:\\Picked\\capture.mpg", record);
    // The edit field shows the folder as it was chosen, while the record path gets the separating
    // backslash.
    EXPECT_EQ("D:\\Picked", gt::text(path("saveFolderEdit")));
}

TEST_F(CountryWindowTest, FullWindowAfterACompletedSetupHasCancelAndTheProductsCaption) {
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    // A saved 1 here marks the setup as completed. Together with the empty argument list it gives
    // the full window.
    tunerCom_getKivoProp()->setParam(KIVOPARAM_PREFS_DESK_CONFIG, 1);
    ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1));
    open({});
    EXPECT_FALSE(form->isFirstRun());
    EXPECT_TRUE(gt::visible(path("cancelButton")));
    IniSection* active = form->setupIni()->getActiveSection();
    ASSERT_NE(nullptr, active);
    EXPECT_EQ(std::string(active->getUiCaption()) + " Application Setting", form->Caption());
    gt::click(path("cancelButton"));
    EXPECT_FALSE(form->Visible());
    // Cancel ends the program's work here, unlike the refused OK of the first run, after which the
    // sound setting still starts.
    EXPECT_FALSE(form->startsSoundSetting());
}

namespace {

// Keeps the list's order, so the result can be compared directly with the entries of a combo box.
std::vector<std::string> namesOf(ISettingData* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->getItemCount(); ++i) out.push_back(list->getItemName(i));
    return out;
}

}  // namespace

TEST_F(CountryWindowTest, DvbtSourceShowsAirSoundAndCountrySystemsWithTheCablePlans) {
    // Replaces the fixture's 850 board by a machine with a sound card only.
    useBoards("[soundcard]\nlines=line:2\n");
    write("__Setup.ini", "[__Info]\nActiveProduct=LS852\n[LS852]\nbEnableType=2\n");
    open({"FirstRun"});
    TunerSettingAlgorithm* a = form->setupIni()->getActiveTunerSetting();
    ASSERT_NE(nullptr, a);
    // The lookup turns key 5 into a position in the source list, which is what the combo box is
    // selected by; a negative result means that the source is not offered.
    const int dvbt = a->getTunerSources()->findKey(5);
    ASSERT_GE(dvbt, 0);
    gt::select(path("airCatvComboBox"), dvbt);
    ASSERT_EQ(5, a->getTunerSources()->getSelectedKey());
    EXPECT_EQ(dvbt, gt::itemIndex(path("airCatvComboBox")));
    EXPECT_EQ(a->getAirMtsSystems()->getSelectedIndex(), gt::itemIndex(path("mtsComboBox")));
    // The channel box takes its entries from the cable list although the chosen source is not
    // cable.
    EXPECT_EQ(namesOf(a->getCableChannelSystems()), gt::items(path("channelSystemComboBox")));
    EXPECT_EQ(a->getCableChannelSystems()->getSelectedIndex(), gt::itemIndex(path("channelSystemComboBox")));
    EXPECT_EQ(a->getTunerSystemList(5)->getSelectedIndex(), gt::itemIndex(path("countryTunerSysComboBox")));
    EXPECT_EQ(namesOf(a->getCurrentTunerSystemList()), gt::items(path("tunerSystemComboBox")));
}

TEST_F(CountryWindowTest, JapanWithTheRegionFormCancelledSavesNothingButStillClearsAndStarts) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    // The region form needs this station table; without it OK ends in an error box, as the next
    // test shows.
    write("TVPI_st.txt", "Kanto\tTokyo\t1\tNHK\tnhk|\t\r\n");
    write("locked.txt", "x");
    ASSERT_EQ(0, kivo::test::runCommand("chmod 0444 " + shellQuoted(folder + "locked.txt")));
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    open({"FirstRun"});
    // Two levels below a fresh folder that do not exist yet, so finding them afterwards shows that
    // OK created the whole path.
    const std::string records = kivo::test::freshDir("records") + "/new/deeper/";
    form->setupIni()->getActiveSection()->iniData().RecordFileName = records + "capture.mpg";
    gt::click(path("RadioButton0"));
    const int japan = firstEntryWith(81);
    ASSERT_GE(japan, 0);
    gt::select(path("countryComboBox"), japan);
    bool regionFormShown = false;
    // Registered before the click on OK, because that click does not return until the region form
    // has closed. The flag proves that the form really came up.
    gt::whenModal("japanForm", [&](TObject*) {
        regionFormShown = true;
        EXPECT_FALSE(gt::visible("japanForm/cancelButton")) << "started with an argument";
        // Cancel is hidden: the title bar's close ends the form the same way.
        static_cast<TjapanForm*>(gt::findForm("japanForm"))->cancelButtonClick(nullptr);
    });
    gt::click(path("okButton"));
    EXPECT_TRUE(regionFormShown);
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(form->startsSoundSetting());
    EXPECT_EQ(0, tunerCom_getKivoProp()->getParam(KIVOPARAM_PREFS_DESK_CONFIG)) << "nothing saved";
    EXPECT_TRUE(DirectoryExists(records));
    // Looks at the owner's write bit, which the chmod above had cleared; the script ends with 0
    // when the bit is set again.
    EXPECT_EQ(0, kivo::test::runCommand(
                     "python3 -c \"import os,stat,sys;sys.exit(0 if os.stat(sys.argv[1]).st_mode & "
                     "stat.S_IWUSR else 1)\" " +
                     shellQuoted(folder + "locked.txt")));
}

TEST_F(CountryWindowTest, JapanWithoutAStationTableShowsTheErrorAndKeepsTheWindow) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    open({"FirstRun"});
    gt::click(path("RadioButton0"));
    gt::select(path("countryComboBox"), firstEntryWith(81));
    gt::click(path("okButton"));
    ASSERT_EQ(1u, boxes.size());
    // Only part of the text is compared, and the whole box is printed if it does not match.
    EXPECT_NE(std::string::npos, boxes[0].find("Cannot open file")) << boxes[0];
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(nullptr, gt::findForm("japanForm"));
    EXPECT_EQ(0, tunerCom_getKivoProp()->getParam(KIVOPARAM_PREFS_DESK_CONFIG));
}

TEST_F(CountryWindowTest, OkForAnotherCountrySavesTheSetup) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    open({"FirstRun"});
    gt::click(path("RadioButton0"));
    const int usa = firstEntryWith(1);
    ASSERT_GE(usa, 0);
    gt::select(path("countryComboBox"), usa);
    gt::click(path("okButton"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form->Visible());
    // Selects the hardware again so that the parameter and the country are read after the window
    // has finished with them.
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    EXPECT_EQ(1, tunerCom_getKivoProp()->getParam(KIVOPARAM_PREFS_DESK_CONFIG));
    EXPECT_EQ(tunerDb_getCountryTvDataBase()->getCountryList()->getKeyAt(usa),
              tunerCom_getTunerSysManager()->getHwCountryId());
}

TEST_F(CountryWindowTest, JapaneseLocaleGivesTheShiftJisCharacterSet) {
    write("__Setup.ini", "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\n");
    // 1041 is the Japanese locale and has to be set before the form is built. It goes back to
    // 1033, US English, right after opening, so the fonts checked below must have taken their
    // character set by then.
    kivo::win::testing::setUserLcid(1041);
    open({"FirstRun"});
    kivo::win::testing::setUserLcid(1033);
    EXPECT_EQ(SHIFTJIS_CHARSET, form->Font()->Charset());
    EXPECT_EQ(SHIFTJIS_CHARSET, form->okButton->Font()->Charset());
    EXPECT_EQ(SHIFTJIS_CHARSET, form->captureLabel->Font()->Charset());
    EXPECT_EQ(SHIFTJIS_CHARSET, form->countryGroupBox->Font()->Charset());
    EXPECT_EQ(SHIFTJIS_CHARSET, form->saveFolderEdit->Font()->Charset());
    EXPECT_NE(SHIFTJIS_CHARSET, form->countryComboBox->Font()->Charset()) << "a combo box keeps the default";
}
