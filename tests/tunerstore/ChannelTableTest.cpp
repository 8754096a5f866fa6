// The analog channel table: defaults and clamping, the registry layout, walking, and tuning over I2C.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ChannelProp.h"
#include "HwID.h"
#include "RegData.h"
#include "StoreTestSupport.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "kivotest/TestEnv.h"
#include "TableTestSupport.h"
#include "win/files.h"
#include "win/msgbox.h"

namespace {

// Each table appends its own source and plan to this path, so the tests find an air table's values
// below "...\\TestBoard_150\\Antenna_890".
const std::string BOARD_KEY = "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\TestBoard_150";
// "NTSC Broadcast": channels 2 to 69 of the US allocation.
constexpr int US_AIR_PLAN = 890;

// The plan manager is a member, so it outlives any table a test body opens with a pointer to it.
// Plans are set per source in SetUp because the table picks its channel range and its registry key
// from them.
class AnalogTable : public ::testing::Test {
  protected:
    void SetUp() override {
        tuner.plans[TUNER_SOURCE_AIR] = US_AIR_PLAN;
        tuner.plans[TUNER_SOURCE_CABLE] = 990;
    }
    // Builds a new table on each call. A test can therefore change or save one table, open
    // another, and check what really went through the registry instead of what the first object
    // still holds.
    std::unique_ptr<CChannelProp> open(int source = TUNER_SOURCE_AIR) {
        return std::make_unique<CChannelProp>(HW_ZLW381I, BOARD_KEY.c_str(), source, &tuner,
                                              tunerDb_getFreqTableDataBase());
    }
    // Only for the air source with plan 890. A cable table lands below "Cable_990" instead.
    std::string tableKey() const { return BOARD_KEY + "\\Antenna_890"; }

    PlanTunerSystem tuner;
};

// The 32-bit little-endian entries of a binary value as the registry file holds it.
std::vector<int> storedInts(const std::string& key, const std::string& name) {
    StoredValue value = sqliteValue(key, name);
    std::vector<int> ints;
    // Four bytes are eight hex digits. A tail shorter than one whole entry is ignored.
    for (size_t i = 0; i + 8 <= value.hex.size(); i += 8) {
        unsigned v = 0;
        // Walks from the highest byte down to the lowest. For "34120000" it takes 00, 00, 12, 34
        // and gives 0x1234; "fdffffff" gives 0xFFFFFFFD, which the cast below turns into -3.
        for (int b = 3; b >= 0; --b) v = v * 256 + std::stoul(value.hex.substr(i + b * 2, 2), nullptr, 16);
        ints.push_back(static_cast<int>(v));
    }
    return ints;
}

}  // namespace

// The upper bound is exclusive: getMaxChannel() is 70 and channel 69 is the last one. Before any
// channel change the last channel equals the current one.
TEST_F(AnalogTable, NewKeyStartsOnChannelSevenWithEveryChannelOn) {
    auto table = open();
    EXPECT_EQ(table->getMinChannel(), 2);
    EXPECT_EQ(table->getMaxChannel(), 70);
    EXPECT_EQ(table->getCurrentChannel(), 7);
    EXPECT_EQ(table->getLastChannel(), 7);
    EXPECT_STREQ(table->getRegistryKey(), tableKey().c_str());
    for (int ch = 2; ch < 70; ++ch) {
        EXPECT_TRUE(table->isChannelOk(ch) && table->isChannelEnabled(ch)) << ch;
        EXPECT_EQ(table->getChannelName(ch), "CH" + std::to_string(ch));
        EXPECT_EQ(table->getMts(ch), 256);
    }
    // Outside the plan: neutral answers, setters ignored.
    table->setMts(70, 5);
    // Channel 1 lies just below the plan and 70 just past it, so the two setters and the getters
    // after them test both edges.
    table->setChannelName(1, "x");
    EXPECT_EQ(table->getMts(70), 0);
    EXPECT_STREQ(table->getChannelName(1), "");
    EXPECT_STREQ(table->getChannelName(-4), "");
    EXPECT_FALSE(table->isChannelEnabled(70));
    EXPECT_FALSE(table->isChannelEnabled(-1));
    EXPECT_EQ(table->getTunedFreq(100), 0);
    // The same board keeps a separate key per source, so air and cable settings cannot overwrite
    // each other.
    EXPECT_STREQ(open(TUNER_SOURCE_CABLE)->getRegistryKey(), (BOARD_KEY + "\\Cable_990").c_str());
}

// A key that exists but lacks CurrentChannel starts on 3, while a key that does not exist yet
// starts on 7. MaxCh is written only to make the key exist.
TEST_F(AnalogTable, StoredKeyWithoutCurrentChannelStartsOnThreeAndClamps) {
    {
        HKLM_RegDataRW key(tableKey().c_str(), 0);
        ASSERT_TRUE(key.writeInt("MaxCh", 70));
    }
    EXPECT_EQ(open()->getCurrentChannel(), 3);
    {
        HKLM_RegDataRW key(tableKey().c_str(), 0);
        // 500 is past the end and becomes 69, because the stored maximum of 70 is itself not a
        // channel.
        ASSERT_TRUE(key.writeInt("CurrentChannel", 500));
    }
    EXPECT_EQ(open()->getCurrentChannel(), 69);
    {
        HKLM_RegDataRW key(tableKey().c_str(), 0);
        // A value below the plan goes to its first channel: -3 becomes 2.
        ASSERT_TRUE(key.writeInt("CurrentChannel", -3));
    }
    EXPECT_EQ(open()->getCurrentChannel(), 2);
}

// Checks the save twice: first the raw registry values, which pin the layout, then a second table.
// A mistake made the same way in writing and reading would pass the second check alone.
TEST_F(AnalogTable, SaveWritesTheLayoutAndReadsItBack) {
    {
        auto table = open();
        table->setCurrentChannel(14);
        table->setChannelEnabled(9, false);
        table->setChannelOk(10, false);
        // Channel -1 means the current channel. It must come after setCurrentChannel(14), and the
        // value is looked for at entry 14 below.
        table->setMts(-1, 0x1234);
        table->setFreqOffset(11, -3);
        table->setColorAdj(12, 77);
        // Differs from the default "CH5" only in case. It counts as the default name, so no Ch5
        // value is stored and it reads back as "CH5".
        table->setChannelName(5, "ch5");
        table->setChannelName(6, "News");
        // The station itself holds a bar. The stored text is "News|X|12" and only the first bar
        // splits it, giving "News" and "X|12".
        table->setChannelEpgStation(6, "X|12");
        // A default name with a linked station keeps the link.
        table->setChannelEpgStation(8, "Y");
        // A name holding the separator and the escape character.
        table->setChannelName(20, "A|B 100%");
        ASSERT_EQ(table->save(), 1);
    }
    std::string key = tableKey();
    std::vector<int> info = storedInts(key, "ChannelInfo");
    // The arrays are indexed by channel number from 0, so channels 2 to 69 need 70 entries and the
    // first two stay 0.
    ASSERT_EQ(info.size(), 70u);
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(info[1], 0);
    // Two flags share an entry. A channel that is both OK and enabled holds 3; channel 9, switched
    // off, keeps 1 for OK; channel 10, not OK, keeps 2 for enabled.
    EXPECT_EQ(info[2], 3);
    EXPECT_EQ(info[9], 1);
    EXPECT_EQ(info[10], 2);
    EXPECT_EQ(storedInts(key, "ChannelInfoMts")[14], 0x1234);
    EXPECT_EQ(storedInts(key, "FreqOffset")[11], -3);
    EXPECT_EQ(storedInts(key, "ColorAdj")[12], 77);
    EXPECT_EQ(sqliteValue(key, "CurrentChannel").hex, dwordHex(14));
    EXPECT_EQ(sqliteValue(key, "MinCh").hex, dwordHex(2));
    EXPECT_EQ(sqliteValue(key, "MaxCh").hex, dwordHex(70));
    EXPECT_EQ(sqliteValue(key, "Ch5").type, -1);
    EXPECT_EQ(sqliteValue(key, "Ch6").hex, textHex("News|X|12"));
    // Channel 7 was never renamed, and a default name leaves no value behind.
    EXPECT_EQ(sqliteValue(key, "Ch7").type, -1);

    auto table = open();
    EXPECT_EQ(table->getCurrentChannel(), 14);
    EXPECT_FALSE(table->isChannelEnabled(9));
    EXPECT_TRUE(table->isChannelOk(9));
    EXPECT_FALSE(table->isChannelOk(10));
    EXPECT_EQ(table->getMts(14), 0x1234);
    EXPECT_EQ(table->getFreqOffset(11), -3);
    EXPECT_EQ(table->getColorAdj(12), 77);
    EXPECT_STREQ(table->getChannelName(5), "CH5");
    EXPECT_STREQ(table->getChannelName(6), "News");
    EXPECT_STREQ(table->getChannelEpgStation(6), "X|12");
    EXPECT_STREQ(table->getChannelName(8), "CH8");
    EXPECT_STREQ(table->getChannelEpgStation(8), "Y");
    // The bar inside the name must not be read as the separator, otherwise the name would shrink
    // to "A" and the station would become "B 100%".
    EXPECT_STREQ(table->getChannelName(20), "A|B 100%");
    EXPECT_STREQ(table->getChannelEpgStation(20), "");
}

TEST_F(AnalogTable, ShortStoredArrayLeavesTheChannelsBeyondIt) {
    {
        HKLM_RegDataRW key(tableKey().c_str(), 0);
        std::vector<int> ten(10, 1);
        // Ten entries of four bytes cover channels 0 to 9. Each holds 1, OK but not enabled, so
        // channels 2 to 9 come up disabled while those from 10 on keep their default of enabled.
        ASSERT_TRUE(key.writeBinary("ChannelInfo", ten.data(), 40));
        // There is no bar in this value, so the whole text is the name and the station stays
        // empty.
        ASSERT_TRUE(key.writeString("Ch30", "Sports"));
    }
    auto table = open();
    for (int ch = 2; ch < 10; ++ch) EXPECT_FALSE(table->isChannelEnabled(ch)) << ch;
    for (int ch = 10; ch < 70; ++ch) EXPECT_TRUE(table->isChannelEnabled(ch)) << ch;
    EXPECT_STREQ(table->getChannelName(30), "Sports");
    EXPECT_STREQ(table->getChannelEpgStation(30), "");
}

TEST_F(AnalogTable, WalkingWrapsAndFindsTheOnlyEnabledChannel) {
    auto table = open();
    // The walk wraps at the ends of the plan: after 69 comes 2, never 70 or 0.
    EXPECT_EQ(table->getNextChannelOf(69), 2);
    EXPECT_EQ(table->getPrevChannelOf(2), 69);
    table->setChannelEnabled(3, false);
    table->setChannelEnabled(4, false);
    EXPECT_EQ(table->getNextChannelOf(2), 5);
    EXPECT_EQ(table->getPrevChannelOf(5), 2);
    // With 7 both current and the only enabled channel, the walk goes all the way round and must
    // accept its own starting point.
    for (int ch = 2; ch < 70; ++ch) table->setChannelEnabled(ch, ch == 7);
    EXPECT_EQ(table->getNextChannel(), 7);
    EXPECT_EQ(table->getPrevChannel(), 7);
    table->setChannelEnabled(7, false);
    // With nothing enabled the walk has to end after one round and answer -1 instead of looping.
    EXPECT_EQ(table->getNextChannel(), -1);
    EXPECT_EQ(table->getPrevChannel(), -1);

    // Setting the channel that is already current leaves the last channel at 7. The move to 12
    // then makes 7 the last one, and going back to it swaps the two, as a viewer's recall button
    // does.
    table->setCurrentChannel(7);
    EXPECT_EQ(table->getLastChannel(), 7);
    table->setCurrentChannel(12);
    table->setCurrentChannel(table->getLastChannel());
    EXPECT_EQ(table->getCurrentChannel(), 7);
    EXPECT_EQ(table->getLastChannel(), 12);
}

// The bytes of a Philips NTSC single-conversion module from its published figures: IF 45.75 MHz,
// 62.5 kHz divider steps, control byte 0x8E, band bytes 0xA0 / 0x90 / 0x30 split at 160 and 454 MHz.
std::vector<unsigned char> ntscModuleBytes(double mhz) {
    // For channel 2, (55.25 + 45.75) / 0.0625 = 1616 = 0x0650, so the bytes are 06 50 8E A0.
    // Rounding keeps a quotient that lands just under a whole number from losing a step.
    int divider = static_cast<int>(std::lround((mhz + 45.75) / 0.0625));
    unsigned char band = mhz < 160.0 ? 0xA0 : (mhz < 454.0 ? 0x90 : 0x30);
    return {static_cast<unsigned char>(divider >> 8), static_cast<unsigned char>(divider & 0xFF), 0x8E, band};
}

// Follows a channel change from the walk through the frequency to the bytes on the bus. The
// expected bytes are computed apart from the table's own code, so the two can disagree.
TEST_F(AnalogTable, ChannelChangeProgramsTheTunerOverTheBus) {
    auto table = open();
    // FCC picture carriers: channel 2 55.25 MHz, 7 175.25 MHz, 14 471.25 MHz, 69 801.25 MHz.
    struct Case {
        int channel;
        // One step is one divider step of 62.5 kHz: 2 steps add 0.125 MHz and -1 takes away 0.0625
        // MHz.
        int offsetSteps;
        double mhz;
    } cases[] = {{2, 0, 55.25}, {7, 2, 175.25 + 0.125}, {14, -1, 471.25 - 0.0625}, {69, 0, 801.25}};
    for (int ch = 2; ch < 70; ++ch) table->setChannelEnabled(ch, ch == 2 || ch == 7 || ch == 14 || ch == 69);
    // Starts on the highest enabled channel so that the first channel-up wraps to 2, the first
    // case.
    table->setCurrentChannel(69);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        table->setFreqOffset(c.channel, c.offsetSteps);
        // The viewer's channel-up: the next enabled channel becomes current, then the tuner is set.
        int next = table->getNextChannel();
        ASSERT_EQ(next, c.channel);
        table->setCurrentChannel(next);
        EXPECT_EQ(table->getTunedFreq(next), static_cast<int>(std::lround(c.mhz * 1e6)));
        // A new log for each case, so that exactly one write per tuning can be asserted.
        WriteLogBus bus;
        ASSERT_TRUE(table->setTunerFreq(&bus, 0x61, table->getTunedFreq(next)));
        ASSERT_EQ(bus.writes.size(), 1u);
        EXPECT_EQ(bus.writes[0].address, 0x61);
        EXPECT_EQ(bus.writes[0].bytes, ntscModuleBytes(c.mhz));
    }
    int tvSystem = 0;
    ASSERT_NE(table->getTunerDevice(&tvSystem), nullptr);
    EXPECT_EQ(tvSystem, TV_SYS_NTSC_M);
}

// Without a known module there is no tuner device. The three offset steps add nothing to channel
// 7's 175.25 MHz, and both ways of setting the tuner fail before they write to the bus.
TEST_F(AnalogTable, UnknownTunerModuleTunesNothing) {
    tuner.tunerModule = 4242;
    auto table = open();
    table->setFreqOffset(7, 3);
    int tvSystem = 0;
    EXPECT_EQ(table->getTunerDevice(&tvSystem), nullptr);
    EXPECT_EQ(table->getTunedFreq(7), 175250000);
    WriteLogBus bus;
    EXPECT_FALSE(table->setTunerFreq(&bus, 0x61, 175250000));
    EXPECT_FALSE(table->setTunerFreqPowerOnReset(&bus, 0x61, 175250000));
    EXPECT_TRUE(bus.writes.empty());
}

// A user plan larger than the 500 channels of the stored arrays' usual buffer.
class WidePlan : public ITunerFreqTableDb {
  public:
    // The end is exclusive, so the channels are 1 to 599.
    int getChannelRange(int, int* minCh, int* maxChExclusive) override {
        *minCh = 1;
        *maxChExclusive = 600;
        return 1;
    }
    int getChannelFreq(int, int ch) override { return 45000000 + ch * 1000000; }
    ISettingData* getChannelSystemList(int) override { return nullptr; }
    ISettingData* getMtsSystemList() override { return nullptr; }
};

// Channels 550 and 599 both lie beyond 500, one for a flag and one for an offset, so a read cut
// short at that size would show. Channel 549 shows that the change did not spill over to a
// neighbour.
TEST_F(AnalogTable, EveryChannelOfAWidePlanReadsBack) {
    WidePlan plan;
    {
        CChannelProp table(HW_ZLW381I, BOARD_KEY.c_str(), TUNER_SOURCE_AIR, &tuner, &plan);
        ASSERT_EQ(table.getMaxChannel(), 600);
        table.setChannelEnabled(550, false);
        table.setFreqOffset(599, 4);
        ASSERT_EQ(table.save(), 1);
    }
    EXPECT_EQ(storedInts(tableKey(), "ChannelInfo").size(), 600u);
    CChannelProp table(HW_ZLW381I, BOARD_KEY.c_str(), TUNER_SOURCE_AIR, &tuner, &plan);
    EXPECT_FALSE(table.isChannelEnabled(550));
    EXPECT_TRUE(table.isChannelEnabled(549));
    EXPECT_EQ(table.getFreqOffset(599), 4);
}

class UserPlanTable : public AttachedStore {};

// The new folder has no user frequency file. Merely constructing the table must report this once,
// store the country's plan for that source and go on with it.
TEST_F(UserPlanTable, MissingUserFileFallsBackToTheCountryPlan) {
    std::string folder = kivo::test::freshDir("program");
    kivo::win::testing::setProgramDirectory(folder);
    kivo::win::testing::resetMessageBoxes();
    ASSERT_TRUE(tunerCom_selectHardware(HW_RDX914, 0));
    CountrySetting country{};
    tunerCom_getCurrentCountrySetttingProp(&country);
    struct Case {
        int source, userPlan, countryPlan;
    } cases[] = {{TUNER_SOURCE_AIR, CHANNEL_PLAN_USER_AIR, country.airChSys},
                 {TUNER_SOURCE_CABLE, CHANNEL_PLAN_USER_CABLE, country.cableChSys}};
    for (const Case& c : cases) {
        // Emptied for each case, so that the single box asserted below belongs to this
        // constructor.
        kivo::win::testing::resetMessageBoxes();
        PlanTunerSystem tuner;
        tuner.plans[c.source] = c.userPlan;
        CChannelProp table(HW_RDX914, BOARD_KEY.c_str(), c.source, &tuner, tunerDb_getFreqTableDataBase());
        auto boxes = kivo::win::testing::messageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.text, "Can't find file " + folder + "/tvFreq.frq");
        EXPECT_EQ(boxes[0].request.caption, "Error");
        EXPECT_EQ(boxes[0].request.owner, nullptr);
        // Compares the whole log: exactly one plan change, and only for the source that was
        // opened.
        EXPECT_EQ(tuner.stored, (std::vector<std::pair<int, int>>{{c.source, c.countryPlan}}));
        EXPECT_EQ(table.getPlanId(), c.countryPlan);
    }
}
