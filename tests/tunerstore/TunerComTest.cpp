// The store's exports: selection, the hardware map, saves, global parameters and the notification window,
// read back in a second process and checked in the registry file with the sqlite3 tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>
#include <thread>

#include "HardwareManager.h"
#include "HardwareTable.h"
#include "IChannelProp.h"
#include "IKivoProp.h"
#include "ProductTable.h"
#include "StoreTestSupport.h"
#include "TunerCom.h"
#include "TunerDllProp.h"
#include "win/registry.h"

namespace {

// 4 is the registry's own code for REG_DWORD. The comparisons cast it to int because
// StoredValue::type is signed and uses -1 for a value that does not exist.
constexpr unsigned REG_DWORD_TYPE = 4;

std::string rdx914Key() {
    return hardwareKey("Rdx914_", 800);
}

// The tests change objects through the tunerCom exports, save, and then look at the result from
// outside: with sqlite3 on the registry file, or with the probe as a second process. Neither sees
// this process's memory, so a value found there was really written. The opposite direction needs
// reattach, because a store that is already attached keeps the objects it has.
class TunerComTest : public AttachedStore {};

}  // namespace

TEST_F(TunerComTest, WithoutStoreTheExportsAnswerTheirFixedValues) {
    // SetUp has already attached a store, so it has to be taken away first.
    tunerHubProcessDetach();
    EXPECT_FALSE(tunerCom_selectHardware(800, 0));
    EXPECT_FALSE(tunerCom_saveHardwareProp(-1, -1, 1));
    // -7 is a marker: finding it again after the call shows that the export left the outputs alone
    // instead of writing a default. The country record below gets the same marker.
    int h = -7, s = -7;
    EXPECT_FALSE(tunerCom_getSelectHardwareId(&h, &s));
    EXPECT_EQ(h, -7);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(tunerCom_getVideoProp(), nullptr);
    EXPECT_EQ(tunerCom_getAudioProp(), nullptr);
    EXPECT_EQ(tunerCom_getMtsProp(), nullptr);
    EXPECT_EQ(tunerCom_getHardwareProp(), nullptr);
    EXPECT_EQ(tunerCom_getTunerSysManager(), nullptr);
    EXPECT_EQ(tunerCom_getChannelProp(-1), nullptr);
    EXPECT_EQ(tunerCom_getKivoProp(), nullptr);
    EXPECT_EQ(tunerCom_getGlobalStatus(), nullptr);
    CountrySetting country{};
    country.dialCode = -7;
    tunerCom_getCurrentCountrySetttingProp(&country);
    EXPECT_EQ(country.dialCode, -7);
    // Without a store the setter still returns its argument, but the value goes nowhere, as the 0
    // from the next read shows. The return value is therefore no proof that a parameter was kept.
    // The host application is different: it is remembered even with no store attached.
    EXPECT_EQ(tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 1), 1);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME), 0);
    EXPECT_EQ(tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, HOST_APP_FACTORY_TEST),
              HOST_APP_FACTORY_TEST);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP), HOST_APP_FACTORY_TEST);
    int window = 0;
    // The address of a local serves only as a distinct handle value to compare later; the test
    // sends no message to it.
    tunerCom_setDsPostMessageHandle(reinterpret_cast<HWND>(&window), 1126);
    HWND got = nullptr;
    int message = 0;
    EXPECT_EQ(tunerCom_getDsPostMessageHandle(&got, &message), 0);
    EXPECT_EQ(got, reinterpret_cast<HWND>(&window));
    EXPECT_EQ(message, 1126);
    // The registration is held outside the store, so detaching does not clear it. It is reset by
    // hand, or a later test in the same process would find this window still registered.
    tunerCom_setDsPostMessageHandle(nullptr, 0);

    // The new store must not pick up the 1 that was set while none was attached. Attaching here
    // also gives TearDown a store to detach.
    tunerHubProcessAttach();
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME), 0);
}

TEST_F(TunerComTest, FreshMachineReportsTheDefaultSelectionBeforeAnyManagerExists) {
    int h = -7, s = -7;
    // The pair 800 and 0 is reported from the defaults alone. It does not mean that objects exist
    // for it: the property getters answer null until selectHardware has run, while the global
    // status is there from the attach on.
    EXPECT_TRUE(tunerCom_getSelectHardwareId(&h, &s));
    EXPECT_EQ(h, 800);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(tunerCom_getHardwareProp(), nullptr);
    EXPECT_EQ(tunerCom_getVideoProp(), nullptr);
    EXPECT_EQ(tunerCom_getKivoProp(), nullptr);
    EXPECT_NE(tunerCom_getGlobalStatus(), nullptr);
    TunerDllProp* store = tunerHubStore();
    tunerHubProcessAttach();  // a second attach makes nothing new
    EXPECT_EQ(tunerHubStore(), store);
    // Selecting the pair that is already reported as current still has work to do, since this call
    // brings its objects into being.
    EXPECT_TRUE(tunerCom_selectHardware(800, 0));
    EXPECT_NE(tunerCom_getHardwareProp(), nullptr);
    EXPECT_NE(tunerCom_getChannelProp(-1), nullptr);
}

TEST_F(TunerComTest, SelectingAgainKeepsTheObjectsAndTheirUnsavedChanges) {
    ASSERT_TRUE(tunerCom_selectHardware(111, 0));
    IHardwareProp* hw111 = tunerCom_getHardwareProp();
    IVideoProp* video111 = tunerCom_getVideoProp();
    IKivoProp* kivo111 = tunerCom_getKivoProp();
    // The 7 is deliberately not saved. If a later selection built new objects from the registry,
    // it would be lost, so it tells a kept object from a rebuilt one.
    hw111->setParam(HWPARAM_REMOTE_TYPE, 7);
    ASSERT_TRUE(tunerCom_selectHardware(111, 0));
    EXPECT_EQ(tunerCom_getHardwareProp(), hw111);

    // Moving to other hardware and back is the harder case: the objects of 111 have to outlive the
    // time in which 800 is current. Equal pointers for hardware, video and general properties show
    // that they do.
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    EXPECT_NE(tunerCom_getHardwareProp(), hw111);
    ASSERT_TRUE(tunerCom_selectHardware(111, 0));
    EXPECT_EQ(tunerCom_getHardwareProp(), hw111);
    EXPECT_EQ(tunerCom_getVideoProp(), video111);
    EXPECT_EQ(tunerCom_getKivoProp(), kivo111);
    EXPECT_EQ(tunerCom_getHardwareProp()->getParam(HWPARAM_REMOTE_TYPE), 7);
    int h = 0, s = 0;
    tunerCom_getSelectHardwareId(&h, &s);
    EXPECT_EQ(h, 111);
}

// The sub id separates the objects in memory but is not part of the key path, so both pairs write
// to Zlw736_600 and the last save wins. Here the stored RemoteType is first 5, from sub id 2, and
// then 2, from sub id 1.
TEST_F(TunerComTest, SubHardwareIdsHaveTheirOwnObjectsButShareOneKey) {
    ASSERT_TRUE(tunerCom_selectHardware(600, 2));
    IHardwareProp* second = tunerCom_getHardwareProp();
    second->setParam(HWPARAM_REMOTE_TYPE, 5);
    ASSERT_TRUE(tunerCom_selectHardware(600, 1));
    IHardwareProp* first = tunerCom_getHardwareProp();
    EXPECT_NE(first, second);
    EXPECT_NE(tunerCom_getTunerSysManager(), nullptr);
    // The first pair reads its default of 2 although the second already holds 5, because an
    // unsaved change stays inside its own object.
    EXPECT_EQ(first->getParam(HWPARAM_REMOTE_TYPE), 2);
    // The current pair is 600 and 1 at this point. Naming the other pair explicitly saves that
    // one, without selecting it first.
    ASSERT_TRUE(tunerCom_saveHardwareProp(600, 2, 0));
    EXPECT_EQ(sqliteValue(hardwareKey("Zlw736_", 600), "RemoteType").hex, dwordHex(5));
    ASSERT_TRUE(tunerCom_saveHardwareProp(600, 1, 0));
    EXPECT_EQ(sqliteValue(hardwareKey("Zlw736_", 600), "RemoteType").hex, dwordHex(2));
    EXPECT_EQ(sqliteSubkeys(rootKey()), (std::vector<std::string>{"Zlw736_600"}));
}

TEST_F(TunerComTest, SaveModesWriteTheManagerAndOnlyModeOneTheSelection) {
    ASSERT_TRUE(tunerCom_selectHardware(150, 0));
    tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 1);
    // -1 for both ids stands for the current pair, here 150 and 0. Mode 0 writes the values of
    // that hardware but leaves the root key alone, so the selection is still missing afterwards.
    ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 0));
    EXPECT_EQ(sqliteValue(hardwareKey("Zlw381i_", 150), "TvOutput").type, int(REG_DWORD_TYPE));
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").type, -1);

    // Mode 1 writes the root key too. Along with both ids of the selection it stores the global
    // parameter set above, which the mode 0 save had left out.
    ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1));
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").hex, dwordHex(150));
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentSubHardwareID").hex, dwordHex(0));
    EXPECT_EQ(sqliteValue(rootKey(), "AutoRecordFileName").hex, dwordHex(1));
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").type, int(REG_DWORD_TYPE));

    // A pair never selected: mode 0 writes nothing; mode 1 selects it, makes it current and saves it.
    EXPECT_FALSE(tunerCom_saveHardwareProp(111, 0, 0));
    EXPECT_EQ(sqliteValue(hardwareKey("Rdx418_", 111), "TvOutput").type, -1);
    EXPECT_TRUE(tunerCom_saveHardwareProp(111, 0, 1));
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").hex, dwordHex(111));
    EXPECT_EQ(sqliteValue(hardwareKey("Rdx418_", 111), "TvOutput").hex, dwordHex(0));
    int h = 0, s = -1;
    tunerCom_getSelectHardwareId(&h, &s);
    EXPECT_EQ(h, 111);
}

TEST_F(TunerComTest, EveryModelKeepsItsValuesInTheKeyOfItsPrefixAndId) {
    std::vector<std::string> expected;
    for (const HardwareTableRow& row : hardwareTableRows()) {
        // Mode 1 selects, creates and saves a pair in one call, so the loop needs no
        // selectHardware. Each pass leaves one more subkey behind, and nothing is removed between
        // passes.
        ASSERT_TRUE(tunerCom_saveHardwareProp(row.hardwareId, 0, 1)) << row.hardwareId;
        expected.push_back(row.keyPrefix + std::to_string(row.hardwareId));
        EXPECT_EQ(sqliteValue(rootKey() + "\\" + expected.back(), "NtscPalFormat").type, int(REG_DWORD_TYPE))
            << expected.back();
    }
    // Byte for byte, as stored: 855 has no underscore; 112 and 111 have keys of their own.
    std::vector<std::string> stored = sqliteSubkeys(rootKey());
    // sqliteSubkeys returns names ordered by their lower-case form. The expected list is put in
    // the same order without regard to case, or the vectors could differ in order alone.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    // Comparing whole lists also catches a key that should not be there, which a search for single
    // names would miss.
    EXPECT_EQ(stored, expected);
    EXPECT_NE(std::find(stored.begin(), stored.end(), "NV_VGA855"), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), "Rdx418_112"), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), "Rdx418_111"), stored.end());
}

TEST_F(TunerComTest, HardwareOutsideTheTableHasNoKeyAndNoModelObjects) {
    // Selecting an id that the table does not know succeeds. Callers therefore cannot rely on a
    // true result to mean that hardware, tuner and channel objects exist; those stay null, while
    // video, audio, MTS and general properties are made.
    ASSERT_TRUE(tunerCom_selectHardware(12345, 0));
    EXPECT_EQ(tunerCom_getHardwareProp(), nullptr);
    EXPECT_EQ(tunerCom_getTunerSysManager(), nullptr);
    EXPECT_EQ(tunerCom_getChannelProp(-1), nullptr);
    EXPECT_EQ(tunerCom_getChannelProp(TUNER_SOURCE_DVBT), nullptr);
    // These use ASSERT because the video object is dereferenced below.
    ASSERT_NE(tunerCom_getVideoProp(), nullptr);
    ASSERT_NE(tunerCom_getAudioProp(), nullptr);
    ASSERT_NE(tunerCom_getMtsProp(), nullptr);
    EXPECT_NE(tunerCom_getKivoProp(), nullptr);
    EXPECT_EQ(tunerCom_getVideoProp()->getBrightnessSetting(VIDEO_SOURCE_TV)->getValue(), 46);
    EXPECT_STREQ(HardwareManager::getDeviceDllName(12345), "Error");
    CountrySetting country{};
    tunerCom_getCurrentCountrySetttingProp(&country);
    EXPECT_GT(country.dialCode, 0) << "the user's own country";
    // The save reports success although this hardware has no key to write to. What reaches the
    // registry is the selection in the root key, so 12345 is stored as current and no subkey
    // appears.
    EXPECT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1));
    EXPECT_EQ(sqliteSubkeys(rootKey()), std::vector<std::string>{});
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").hex, dwordHex(12345));
}

TEST_F(TunerComTest, GlobalParameters) {
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_TEST_MODE), TEST_MODE_QC);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP), 0);
    EXPECT_EQ(tunerCom_getGlobalParameter(42), 0);
    // An unknown parameter number is echoed by the setter but not kept, so the read that follows
    // still gives 0.
    EXPECT_EQ(tunerCom_setGlobalParameter(42, 17), 17);
    EXPECT_EQ(tunerCom_getGlobalParameter(42), 0);
    EXPECT_EQ(tunerCom_setGlobalParameter(GLOBAL_PARAM_TEST_MODE, TEST_MODE_TEST), TEST_MODE_TEST);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_TEST_MODE), TEST_MODE_TEST);
    EXPECT_EQ(tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 1), 1);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME), 1);
    // Detach saves nothing: the next store reads the old value.
    reattach();
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME), 0);
    EXPECT_EQ(sqliteValue(rootKey(), "AutoRecordFileName").type, -1);
}

TEST_F(TunerComTest, NotificationWindowIsUnsetUntilRegistered) {
    // Both outputs start with values other than zero, so finding null and 0 shows that the call
    // overwrote them. The return value is 0 before and after the registration, so it does not tell
    // whether a window is set; only the handle does.
    HWND window = reinterpret_cast<HWND>(0x1234);
    int message = 99;
    EXPECT_EQ(tunerCom_getDsPostMessageHandle(&window, &message), 0);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(message, 0);
    tunerCom_setDsPostMessageHandle(reinterpret_cast<HWND>(0x5678), 1126);
    EXPECT_EQ(tunerCom_getDsPostMessageHandle(&window, &message), 0);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x5678));
    EXPECT_EQ(message, 1126);
    // Cleared by hand because the registration outlives the store that TearDown detaches.
    tunerCom_setDsPostMessageHandle(nullptr, 0);
}

TEST_F(TunerComTest, UnsetMarkersInTheRegistryLoadAsDefaults) {
    {
        // The values are written straight to the registry, past the attached store. The inner
        // block destroys both key objects before the new store reads.
        HKLM_RegDataRW root(rootKey().c_str(), 0);
        ASSERT_TRUE(root.writeInt("CurrentHardwareID", UNSET_INT_MARKER));
        // A valid sub id next to an unset hardware id shows that each value is judged alone: the
        // id falls back to 800, and the 3 is kept.
        ASSERT_TRUE(root.writeInt("CurrentSubHardwareID", 3));
        HKLM_RegDataRW hw(rdx914Key().c_str(), 0);
        ASSERT_TRUE(hw.writeInt("VOLUME", UNSET_INT_MARKER));
        ASSERT_TRUE(hw.writeInt("TREBLE", 20));
        ASSERT_TRUE(hw.writeString("SoundCaptureDevice", UNSET_TEXT_MARKER));
    }
    reattach();
    int h = 0, s = 0;
    tunerCom_getSelectHardwareId(&h, &s);
    EXPECT_EQ(h, 800);
    EXPECT_EQ(s, 3);
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    // The marker must not come through as a volume; the default of 50 replaces it. Treble, stored
    // as an ordinary 20 in the same key, is read as it stands, and the text marker gives way to
    // the default text.
    EXPECT_EQ(tunerCom_getAudioProp()->getVolumeSetting()->getValue(), 50);
    EXPECT_EQ(tunerCom_getAudioProp()->getTrebleSetting()->getValue(), 20);
    EXPECT_STREQ(tunerCom_getHardwareProp()->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->getValue(),
                 "USB or PCI");
}

TEST_F(TunerComTest, ChangesSavedHereReadBackInASecondProcess) {
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    tunerCom_getHardwareProp()->setParam(HWPARAM_3D_ENABLE, 0);
    tunerCom_getHardwareProp()->setParam(HWPARAM_REMOTE_TYPE, 4);
    // This setter works in memory but the value is not saved with the rest. The probe, which
    // builds its objects from the registry, reports 96 for the same parameter.
    tunerCom_getHardwareProp()->setParam(HWPARAM_TUNER_TYPE, 99);  // runtime only
    tunerCom_getHardwareProp()->setTvOutput(true);
    tunerCom_getHardwareProp()->getUiTypeSetting()->selectKey(UI_TYPE_VCR);
    IVideoProp* video = tunerCom_getVideoProp();
    video->getBrightnessSetting(VIDEO_SOURCE_AV1)->setValue(10);
    video->getSourceTypeSetting(VIDEO_SOURCE_AV1)->selectKey(SOURCE_TYPE_CAMCORDER);
    video->getVideoFormatSetting(VIDEO_SOURCE_AV1)->selectKey(VIDEO_FORMAT_PAL);
    // Set so that its absence can be checked twice: the probe must report the default of 50 for
    // this source, and the key must hold no DVBT_Color value.
    video->getSharpnessSetting(VIDEO_SOURCE_DVBT)->setValue(7);  // never persisted
    video->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_SVHS1);
    tunerCom_getAudioProp()->getBalanceSetting()->setValue(30);
    tunerCom_getAudioProp()->getMuteSetting()->setValue(1);
    tunerCom_getMtsProp()->setMtsMode(3);  // never persisted
    tunerCom_getTunerSysManager()->setTunerSource(TUNER_SOURCE_AIR);
    tunerCom_getTunerSysManager()->setHwCountryId(94);
    tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 1);
    ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1));

    // The list mixes commands with their arguments, and an answer's name joins the two: "hwparam",
    // "17" comes back as "hwparam.17". Here 17 is the 3D switch, 2 the remote type and 9 the tuner
    // type. The probe starts from the saved selection, since no select command comes before "ids".
    auto answers =
        runProbe({"ids",     "global", "9",       "select",      "800",   "0",      "hwparam", "17",
                  "hwparam", "2",      "hwparam", "9",           "tvout", "choice", "uitype",  "video",
                  "5445",    "video",  "5457",    "videosource", "audio", "tuner",  "aliases"});
    EXPECT_EQ(answers["ids"], "1 800 0");
    EXPECT_EQ(answers["global.9"], "1");
    EXPECT_EQ(answers["hwparam.17"], "0");
    EXPECT_EQ(answers["hwparam.2"], "4");
    EXPECT_EQ(answers["hwparam.9"], "96");
    EXPECT_EQ(answers["tvout"], "1");
    EXPECT_EQ(answers["choice.uitype"], "2");
    // Nine fields describe one source. The first is brightness, set to 10 here; the seventh is the
    // source type, 151 for a camcorder; the last is the video format, 67 for PAL. The other fields
    // were not touched and show their defaults.
    EXPECT_EQ(answers["video.5445"], "10 75 60 50 65 0 151 0 67");
    EXPECT_EQ(answers["video.5457"], "50 50 50 50 50 50 150 0 66");
    EXPECT_EQ(answers["videosource"], "5446");
    // The third field is the balance of 30 and the fifth the mute flag; the three fields of 50 are
    // unchanged defaults.
    EXPECT_EQ(answers["audio"], "50 50 30 50 1");
    // Only the ends of this answer are checked: the tuner source, 1 for air, comes first, and the
    // hardware country, 94, comes last.
    EXPECT_EQ(answers["tuner"].substr(0, 2), "1 ");
    EXPECT_EQ(answers["tuner"].substr(answers["tuner"].size() - 3), " 94");
    EXPECT_EQ(answers["aliases"], "1");

    // The stored texts as another reader sees them.
    EXPECT_EQ(sqliteValue(rdx914Key(), "AV1_Color").hex, textHex("10 75 60 50 65 0 151 0 67"));
    EXPECT_EQ(sqliteValue(rdx914Key(), "DVBT_Color").type, -1);
    EXPECT_EQ(sqliteValue(rdx914Key(), "bMute").hex, dwordHex(1));
    EXPECT_EQ(sqliteValue(rdx914Key(), "Ui_Type").hex, dwordHex(2));
}

TEST_F(TunerComTest, ChangesSavedByASecondProcessAreReadByANewStore) {
    // The words run as one script. The pair is selected first, the setters then work on it, and
    // the save at the end uses mode 1 so that 150 also becomes the stored selection. "set-video"
    // takes the source and nine fields, so 5447 gets brightness 1, gamma 6, source type 153,
    // colour adjustment 8 and format 67. "set-audio" takes five, with the volume as the fourth.
    auto answers = runProbe({"select",      "150",        "0",
                             "set-hwparam", "43",         "0",
                             "set-tvout",   "1",          "select-choice",
                             "decoder",     "7115",       "set-video",
                             "5447",        "1",          "2",
                             "3",           "4",          "5",
                             "6",           "153",        "8",
                             "67",          "set-audio",  "1",
                             "2",           "3",          "4",
                             "0",           "set-global", "9",
                             "1",           "save",       "-1",
                             "-1",          "1"});
    ASSERT_EQ(answers["save"], "1");
    // This process attached its store before the probe ran, so that store still has the old
    // selection. Only a new one shows what the probe saved.
    reattach();
    int h = 0, s = -1;
    tunerCom_getSelectHardwareId(&h, &s);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(tunerCom_getGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME), 1);
    ASSERT_TRUE(tunerCom_selectHardware(h, s));
    IHardwareProp* hw = tunerCom_getHardwareProp();
    EXPECT_EQ(hw->getParam(HWPARAM_IR_FUNCTION), 0);
    EXPECT_TRUE(hw->isTvOutput());  // 150 keeps its stored TV output
    EXPECT_EQ(hw->getVideoDecoderChipSetting()->getSelectedKey(), 7115);
    // The rule ran in the other process: crystal 3211 (also forced) and 48 kHz.
    EXPECT_EQ(hw->getAudioSamplingRateSetting()->getSelectedKey(), 1);
    IVideoProp* video = tunerCom_getVideoProp();
    EXPECT_EQ(video->getBrightnessSetting(VIDEO_SOURCE_TV)->getValue(), 1);
    EXPECT_EQ(video->getGammaSetting(VIDEO_SOURCE_TV)->getValue(), 6);
    EXPECT_EQ(video->getSourceTypeSetting(VIDEO_SOURCE_TV)->getSelectedKey(), SOURCE_TYPE_VCR);
    EXPECT_EQ(video->getColorAdjSetting(VIDEO_SOURCE_TV)->getValue(), 8);
    EXPECT_EQ(video->getVideoFormatSetting(VIDEO_SOURCE_TV)->getSelectedKey(), VIDEO_FORMAT_PAL);
    // 4 is the fourth word after "set-audio".
    EXPECT_EQ(tunerCom_getAudioProp()->getVolumeSetting()->getValue(), 4);
}

TEST_F(TunerComTest, VideoFormatDefaultFollowsTheUsersCountry) {
    // Germany (GEO id 94) is a 50 Hz country, the United States (244) a 60 Hz one.
    auto pal = runProbe({"select", "800", "0", "save", "-1", "-1", "0"}, "KIVO_GEOID=94");
    ASSERT_EQ(pal["save"], "1");
    EXPECT_EQ(sqliteValue(rdx914Key(), "NtscPalFormat").hex, dwordHex(1));
    EXPECT_EQ(sqliteValue(rdx914Key(), "HwCountryID").hex, dwordHex(94));
    // A different model is used for the second country because the first run has stored its format
    // in the key of 800. 160 has a key of its own with nothing in it yet, so its format has to
    // come from the default.
    auto ntsc = runProbe({"select", "160", "0", "save", "-1", "-1", "0"}, "KIVO_GEOID=244");
    ASSERT_EQ(ntsc["save"], "1");
    EXPECT_EQ(sqliteValue(hardwareKey("Zlw392_", 160), "NtscPalFormat").hex, dwordHex(0));
}

TEST_F(TunerComTest, ASaveThatCannotWriteIsReportedAsFailed) {
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    // Only the hardware's key is protected; the root key above it stays writable. That is why the
    // mode 1 save returns false and still records 800 as the selection: a false result does not
    // mean that nothing was written.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, rdx914Key().c_str(),
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    tunerCom_getAudioProp()->getVolumeSetting()->setValue(9);
    EXPECT_FALSE(tunerCom_saveHardwareProp(-1, -1, 0));
    EXPECT_FALSE(tunerCom_saveHardwareProp(-1, -1, 1));
    // No value at all, rather than an old one, since nothing had been saved to this key before.
    EXPECT_EQ(sqliteValue(rdx914Key(), "VOLUME").type, -1);
    // The selection itself was still written.
    EXPECT_EQ(sqliteValue(rootKey(), "CurrentHardwareID").hex, dwordHex(800));
}

TEST_F(TunerComTest, TwoThreadsSelectingAndReadingShareOneManagerPerHardware) {
    std::vector<int> ids = {800, 150, 600, 111, 101, 881};
    // The offset starts the threads half a list apart. With six ids, one begins at 800, 150, 600
    // while the other begins at 111, 101, 881, and then they swap halves. Over three rounds both
    // ask for every pair, so creation and lookup can overlap.
    auto work = [&ids](int offset) {
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < ids.size(); ++i) {
                int id = ids[(i + offset) % ids.size()];
                tunerCom_selectHardware(id, 0);
                // The selection is shared by both threads, so the other one may have changed it
                // since the line above. The object can belong to different hardware than id, which
                // is why the loop checks for null and asserts no values.
                if (IHardwareProp* hw = tunerCom_getHardwareProp()) hw->getParam(HWPARAM_REMOTE_TYPE);
                if (IChannelProp* table = tunerCom_getChannelProp(-1)) table->getCurrentChannel();
                int h, s;
                tunerCom_getSelectHardwareId(&h, &s);
            }
        }
    };
    std::thread ui(work, 0);
    std::thread engine(work, 3);
    // Both threads must have ended before the checks below, which rely on the selection staying
    // put between two calls.
    ui.join();
    engine.join();
    // One manager per pair, whichever thread made it.
    for (int id : ids) {
        ASSERT_TRUE(tunerCom_selectHardware(id, 0));
        IHardwareProp* hw = tunerCom_getHardwareProp();
        ASSERT_TRUE(tunerCom_selectHardware(id, 0));
        EXPECT_EQ(tunerCom_getHardwareProp(), hw);
        // The product name ties the object to its id, so a manager filed under the wrong pair
        // would be noticed. The std::string on the right makes this a comparison of text instead
        // of pointers.
        EXPECT_EQ(hw->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue(),
                  std::string(getProductName(id)));
    }
}
