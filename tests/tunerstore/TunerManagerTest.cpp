// The tuner system manager: defaults, source resolution, the tuner module choice and the one channel table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ChannelProp.h"
#include "ICountryTvDataBase.h"
#include "ITunerDataBase.h"
#include "StoreTestSupport.h"
#include "TunerDb.h"
#include "TunerManager.h"
#include "TvSystem.h"
#include "WinVersions.h"
#include "win/msgbox.h"

namespace {

// Ids without an entry here fall back to the prefix of 800. A test for a model with another prefix
// has to build its key path itself.
std::string keyOf(int hardwareId) {
    const char* prefix = hardwareId == 301    ? "VN527_"
                         : hardwareId == 700  ? "LS852_"
                         : hardwareId == 3001 ? "LS527_"
                                              : "Rdx914_";
    return hardwareKey(prefix, hardwareId);
}

// The manager is built directly on a key instead of through the store's selection. Two calls with
// the same id give two independent objects over one key, which is how the tests check a reload.
std::unique_ptr<TunerManager> makeManager(int hardwareId) {
    return std::make_unique<TunerManager>(hardwareId, keyOf(hardwareId).c_str(),
                                          tunerDb_getFreqTableDataBase(), tunerDb_getDvbtFreqTableDataBase(),
                                          tunerDb_getFmFreqTableDataBase());
}

void storeInt(int hardwareId, const char* name, int value) {
    // The value has to be stored before the manager under test is built. A failed ASSERT here ends
    // only this helper; the calling test runs on, marked as failed.
    HKLM_RegDataRW key(keyOf(hardwareId).c_str(), 0);
    ASSERT_TRUE(key.writeInt(name, value));
}

// DVB-T and FM plans depend on the country of the user running the test, so the expected dial code
// is looked up the same way instead of being fixed. The tests then hold on a machine in any region
// the database knows.
int userDialCode() {
    CountrySetting record{};
    tunerDb_getCountryTvDataBase()->getCountrySetting(WinVersionsApi().getUserGeoId(), -1, &record);
    return record.dialCode;
}

// SetUp supplies the program folder and the attached store, but the managers under test are
// separate objects made by makeManager. Nothing they hold reaches the registry until save is
// called or a channel table is replaced.
class TunerManagerTest : public AttachedStore {};

}  // namespace

TEST_F(TunerManagerTest, FreshKeyGivesEveryDefault) {
    auto tuner = makeManager(800);
    EXPECT_EQ(tuner->getTunerSource(), TUNER_SOURCE_CABLE);
    int maker = -7, module = -7, cable = -7, air = -7;
    EXPECT_EQ(tuner->getTunerModal(&maker, &module, &cable, &air), 1);
    EXPECT_EQ(module, TUNER_FI1236);
    EXPECT_EQ(maker, TUNER_MAKER_PHILIPS);
    EXPECT_EQ(cable, TV_SYS_NTSC_M);
    EXPECT_EQ(air, TV_SYS_NTSC_M);
    EXPECT_EQ(tuner->getHwCountryId(), WinVersionsApi().getUserGeoId());
    // The two analog sources start with fixed plans, 990 for cable and 890 for air. DVB-T and FM
    // have one plan per country: a base number plus the dial code. Their MTS system is 0, where
    // the analog ones start with BTSC.
    struct {
        int source, localSys, chSys, mts;
    } cases[] = {
        {TUNER_SOURCE_CABLE, TV_SYS_NTSC_M, 990, MTS_SYS_BTSC_USA},
        {TUNER_SOURCE_AIR, TV_SYS_NTSC_M, 890, MTS_SYS_BTSC_USA},
        {TUNER_SOURCE_DVBT, TV_SYS_DVBT, DVBT_PLAN_ID_BASE + userDialCode(), 0},
        {TUNER_SOURCE_FM, TV_SYS_FM, FM_PLAN_ID_BASE + userDialCode(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tuner->getLocalTunerSys(c.source), c.localSys) << c.source;
        EXPECT_EQ(tuner->getChSys(c.source), c.chSys) << c.source;
        EXPECT_EQ(tuner->getMtsSystem(c.source), c.mts) << c.source;
    }
    ISettingData* scan = tuner->getChScanTypeSetting();
    EXPECT_STREQ(scan->getName(), "ChScanType");
    EXPECT_EQ(scan->getSelectedKey(), CH_SCAN_BY_TABLE);
    EXPECT_STREQ(scan->getItemName(0), "ByTable");
    EXPECT_STREQ(scan->getItemNameOfKey(CH_SCAN_BY_FREQ), "ByFreq");
}

TEST_F(TunerManagerTest, SourceArgumentsResolveByModel) {
    // Stored: DVB-T in use, air the last analog source.
    for (int id : {800, 700, 301, 3001}) {
        storeInt(id, "TunerSource", TUNER_SOURCE_DVBT);
        storeInt(id, "AirCable", TUNER_SOURCE_AIR);
    }
    struct {
        int hardwareId, current, stored;
    } cases[] = {
        {800, TUNER_SOURCE_AIR, TUNER_SOURCE_DVBT},
        {700, TUNER_SOURCE_DVBT, TUNER_SOURCE_DVBT},
        {301, TUNER_SOURCE_DVBT, TUNER_SOURCE_DVBT},
        {3001, TUNER_SOURCE_DVBT, TUNER_SOURCE_DVBT},
    };
    for (const auto& c : cases) {
        auto tuner = makeManager(c.hardwareId);
        EXPECT_EQ(tuner->getChannelProp(TUNER_SOURCE_CURRENT)->getTunerSource(), c.current) << c.hardwareId;
        EXPECT_EQ(tuner->getChannelProp(-1)->getTunerSource(), c.stored) << c.hardwareId;
        EXPECT_EQ(tuner->getChannelProp(42)->getTunerSource(), c.stored) << c.hardwareId;
        EXPECT_EQ(tuner->getChannelProp(TUNER_SOURCE_FM)->getTunerSource(), TUNER_SOURCE_FM) << c.hardwareId;
    }
}

TEST_F(TunerManagerTest, DvbtModelsAlwaysUseDvbt) {
    storeInt(302, "TunerSource", TUNER_SOURCE_CABLE);
    {
        auto fresh = makeManager(301);
        // With nothing stored, 301 starts on DVB-T, where 800 starts on cable.
        EXPECT_EQ(fresh->getTunerSource(), TUNER_SOURCE_DVBT);
        EXPECT_EQ(fresh->getChannelProp(-1)->getTunerSource(), TUNER_SOURCE_DVBT);
    }
    auto stored = std::make_unique<TunerManager>(
        302, hardwareKey("KV527D_", 302).c_str(), tunerDb_getFreqTableDataBase(),
        tunerDb_getDvbtFreqTableDataBase(), tunerDb_getFmFreqTableDataBase());
    EXPECT_EQ(stored->getTunerSource(), TUNER_SOURCE_DVBT);
}

TEST_F(TunerManagerTest, SetTunerSourceKeepsTheLastAnalogSource) {
    auto tuner = makeManager(800);
    tuner->setTunerSource(TUNER_SOURCE_AIR);
    // Switching to DVB-T must not overwrite the remembered analog source, which therefore stays
    // air. The change to cable below does replace it, and FM again leaves it alone.
    tuner->setTunerSource(TUNER_SOURCE_DVBT);
    EXPECT_EQ(tuner->getTunerSource(), TUNER_SOURCE_DVBT);
    EXPECT_EQ(tuner->resolveSource(TUNER_SOURCE_CURRENT), TUNER_SOURCE_AIR);
    tuner->setTunerSource(TUNER_SOURCE_CABLE);
    EXPECT_EQ(tuner->resolveSource(TUNER_SOURCE_CURRENT), TUNER_SOURCE_CABLE);
    // 7 stands for the last analog source here.
    tuner->setTunerSource(TUNER_SOURCE_FM);
    // Setting "current" does not store the code itself: it is resolved first, so the manager
    // leaves FM for cable.
    tuner->setTunerSource(TUNER_SOURCE_CURRENT);
    EXPECT_EQ(tuner->getTunerSource(), TUNER_SOURCE_CABLE);
}

TEST_F(TunerManagerTest, NoSourceCodeMeansTheStoredSource) {
    auto tuner = makeManager(800);
    tuner->setTunerSource(TUNER_SOURCE_FM);
    // 3 is not a source the manager knows, so it falls back to the stored source, FM at this
    // point. The setter below follows the same path: writing through 3 changes the FM plan.
    EXPECT_EQ(tuner->getChSys(3), tuner->getChSys(TUNER_SOURCE_FM));
    EXPECT_EQ(tuner->getMtsSystem(TUNER_SOURCE_FM), 0);
    tuner->setChSys(3, 200049);
    EXPECT_EQ(tuner->getChSys(TUNER_SOURCE_FM), 200049);

    // Now the stored source is itself the unknown 3, so the fallback leads to no known source
    // either. The plan getter then answers 990, the same number as the cable default, while tuner
    // system and MTS answer 0.
    storeInt(800, "TunerSource", 3);
    auto odd = makeManager(800);
    EXPECT_EQ(odd->getChSys(3), 990);
    EXPECT_EQ(odd->getLocalTunerSys(-1), 0);
    EXPECT_EQ(odd->getMtsSystem(-1), 0);
    // Neither write may land on a real source by accident; cable still has its defaults
    // afterwards.
    odd->setMtsSystem(-1, 5);
    odd->setChSys(-1, 777);
    EXPECT_EQ(odd->getMtsSystem(TUNER_SOURCE_CABLE), MTS_SYS_BTSC_USA);
    EXPECT_EQ(odd->getChSys(TUNER_SOURCE_CABLE), 990);
    // Its table is an analog one of that kind.
    EXPECT_EQ(odd->getChannelProp(-1)->getTunerSource(), 3);
}

TEST_F(TunerManagerTest, TunerModuleChoice) {
    auto tuner = makeManager(800);
    // Module and both systems are read together, so that after each refusal one comparison shows
    // whether anything has moved.
    auto modal = [&tuner] {
        int maker, module, cable, air;
        tuner->getTunerModal(&maker, &module, &cable, &air);
        return std::vector<int>{module, cable, air};
    };
    // The log of boxes is shared by the whole process, so it is emptied here and the counts below
    // cover this test alone.
    kivo::win::testing::resetMessageBoxes();
    // 1236 receives NTSC M but not PAL B/G: refused, nothing changed.
    EXPECT_EQ(tuner->setTunerModal(-1, TV_SYS_NTSC_M, TV_SYS_PAL_BG), 0);
    EXPECT_EQ(modal(), (std::vector<int>{1236, TV_SYS_NTSC_M, TV_SYS_NTSC_M}));
    // -1 keeps the module and changes only the two systems. The order of arguments is cable first,
    // then air, as the state read back shows.
    EXPECT_EQ(tuner->setTunerModal(-1, TV_SYS_NTSC_N, TV_SYS_PAL_M), 1);
    EXPECT_EQ(modal(), (std::vector<int>{1236, TV_SYS_NTSC_N, TV_SYS_PAL_M}));
    // A module the database does not list: refused without a box.
    EXPECT_EQ(tuner->setTunerModal(12345, TV_SYS_NTSC_M, TV_SYS_NTSC_M), 0);
    EXPECT_EQ(modal(), (std::vector<int>{1236, TV_SYS_NTSC_N, TV_SYS_PAL_M}));
    EXPECT_TRUE(kivo::win::testing::messageBoxLog().empty());
    EXPECT_EQ(tuner->setTunerModal(TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M), 1);
    EXPECT_EQ(modal(), (std::vector<int>{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}));
    // A known module without the system: kept, set to its first system, and the user is warned once.
    int first = rfdial_getTunerDataBase()->getTunerDevice(TUNER_FI1216)->getTvSystemList()->getKeyAt(0);
    // 0 has two meanings here. For module -1 or an unlisted one it means refused with the old
    // state kept; for a listed module that lacks a system, the module has been changed all the
    // same and both systems replaced. A caller must read the state back to know which.
    EXPECT_EQ(tuner->setTunerModal(TUNER_FI1216, TV_SYS_NTSC_M, TV_SYS_PAL_BG), 0);
    EXPECT_EQ(modal(), (std::vector<int>{TUNER_FI1216, first, first}));
    auto boxes = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    const auto& box = boxes[0].request;
    EXPECT_EQ(box.text, "Country tuner system not match hardware tuner system");
    EXPECT_EQ(box.caption, "Warn");
    EXPECT_EQ(box.owner, nullptr);
    // The type also carries icon and modality bits, so the mask leaves just the buttons to
    // compare.
    EXPECT_EQ(box.type & MB_TYPEMASK, MB_OK);
}

TEST_F(TunerManagerTest, UnknownStoredModuleIsStillReported) {
    storeInt(800, "TunerModal", 4242);
    storeInt(800, "TunerModalTunerAirSys", TV_SYS_PAL_I);
    auto tuner = makeManager(800);
    int maker = 0, module = 0, cable = 0, air = 0;
    // The call succeeds and passes the stored number on, although no database entry backs it. The
    // maker, which would come from that entry, is -1.
    EXPECT_EQ(tuner->getTunerModal(&maker, &module, &cable, &air), 1);
    EXPECT_EQ(module, 4242);
    EXPECT_EQ(maker, -1);
    EXPECT_EQ(air, TV_SYS_PAL_I);
    // -1 keeps 4242, which the database does not list, so the change is refused just as a direct
    // request for an unlisted module is.
    EXPECT_EQ(tuner->setTunerModal(-1, TV_SYS_NTSC_M, TV_SYS_NTSC_M), 0);
}

TEST_F(TunerManagerTest, SavedValuesReadBackAndPlanDefaultsComeFromTheUsersCountry) {
    int dvbtDefault = DVBT_PLAN_ID_BASE + userDialCode();
    {
        // The inner block ends this manager before the next is made, so what the second one
        // reports can come only from the key.
        auto tuner = makeManager(800);
        tuner->setHwCountryId(94);
        tuner->setTunerSource(TUNER_SOURCE_AIR);
        tuner->setLocalTunerSys(TUNER_SOURCE_AIR, TV_SYS_PAL_BG);
        tuner->setChSys(TUNER_SOURCE_AIR, 891);
        tuner->setMtsSystem(TUNER_SOURCE_DVBT, 2);
        tuner->getChScanTypeSetting()->selectKey(CH_SCAN_BY_FREQ);
        EXPECT_EQ(tuner->save(), 1);
    }
    auto again = makeManager(800);
    EXPECT_EQ(again->getHwCountryId(), 94);
    EXPECT_EQ(again->getTunerSource(), TUNER_SOURCE_AIR);
    EXPECT_EQ(again->getLocalTunerSys(TUNER_SOURCE_AIR), TV_SYS_PAL_BG);
    EXPECT_EQ(again->getChSys(TUNER_SOURCE_AIR), 891);
    EXPECT_EQ(again->getMtsSystem(TUNER_SOURCE_DVBT), 2);
    EXPECT_EQ(again->getChScanTypeSetting()->getSelectedKey(), CH_SCAN_BY_FREQ);
    // The DVB-T plan follows the user's country, not the hardware country of 94 set above. It was
    // never set by hand, yet the save has written it, along with the cable MTS default checked
    // next.
    EXPECT_EQ(again->getChSys(TUNER_SOURCE_DVBT), dvbtDefault);
    EXPECT_EQ(sqliteValue(keyOf(800), "CableMtsSytem").hex, dwordHex(MTS_SYS_BTSC_USA));
    EXPECT_EQ(sqliteValue(keyOf(800), "DvbtChSys").hex, dwordHex(dvbtDefault));
}

TEST_F(TunerManagerTest, AnotherSourceKindSavesAndReplacesTheTable) {
    auto tuner = makeManager(800);
    IChannelProp* cable = tuner->getChannelProp(TUNER_SOURCE_CABLE);
    // Asking again for the kind in use keeps both the table and the object, and does not save.
    EXPECT_EQ(tuner->getChannelProp(TUNER_SOURCE_CABLE), cable);
    int ch = cable->getMinChannel() + 1;
    cable->setChannelName(ch, "News");
    cable->setCurrentChannel(ch);
    EXPECT_TRUE(sqliteSubkeys(keyOf(800)).empty()) << "nothing is written before the switch";

    IChannelProp* air = tuner->getChannelProp(TUNER_SOURCE_AIR);
    EXPECT_NE(air, cable);
    EXPECT_EQ(air->getTunerSource(), TUNER_SOURCE_AIR);
    EXPECT_EQ(tuner->getCurrentTable()->getTunerSource(), TUNER_SOURCE_AIR);
    // The cable table was saved before it was deleted.
    EXPECT_EQ(sqliteSubkeys(keyOf(800)), (std::vector<std::string>{"Cable_990"}));
    EXPECT_EQ(sqliteValue(keyOf(800) + "\\Cable_990", "CurrentChannel").hex, dwordHex(ch));

    // A caller that kept the cable object meets an empty table, not a deleted one.
    EXPECT_EQ(cable->getMaxChannel(), 0);
    EXPECT_STREQ(cable->getChannelName(ch), "");
    EXPECT_EQ(cable->getNextChannel(), -1);
    // This write goes to the empty table and vanishes. "News", read back below, shows that it did
    // not reach the saved one.
    cable->setChannelName(ch, "Lost");
    EXPECT_EQ(cable->getTunerSource(), TUNER_SOURCE_CABLE);

    // Asked for again, the same object reaches a new cable table read from the registry.
    EXPECT_EQ(tuner->getChannelProp(TUNER_SOURCE_CABLE), cable);
    EXPECT_STREQ(cable->getChannelName(ch), "News");
    EXPECT_EQ(cable->getCurrentChannel(), ch);
    // The switch works the same way in both directions: now the air object has lost its table.
    EXPECT_EQ(air->getMaxChannel(), 0);
}

TEST_F(TunerManagerTest, TwoThreadsSwitchingKindsNeverReachADeletedTable) {
    auto tuner = makeManager(800);
    std::atomic<bool> stop{false};
    auto walk = [&tuner, &stop](int kind) {
        for (int i = 0; i < 60 && !stop; ++i) {
            // The manager holds one table at a time, and each thread asks for a different kind.
            // Every fetch may therefore replace the table the other thread is still using.
            IChannelProp* table = tuner->getChannelProp(kind);
            // Five rounds of calls on one fetched object leave time for the other thread to switch
            // in between. The results are ignored, because they may come from the real table or
            // from the empty one. The test is that the calls return and nothing crashes.
            for (int k = 0; k < 5; ++k) {
                table->getNextChannel();
                table->getChannelName(table->getMinChannel());
                table->setMts(-1, 256 + k);
            }
        }
    };
    std::thread ui(walk, TUNER_SOURCE_CABLE);
    std::thread engine(walk, TUNER_SOURCE_AIR);
    ui.join();
    engine.join();
    // Whichever thread switched last, the manager is left with a table.
    EXPECT_NE(tuner->getCurrentTable(), nullptr);
}
