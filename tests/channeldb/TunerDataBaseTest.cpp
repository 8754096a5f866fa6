// The tuner module database: module lists by maker, type and TV system, the default module choice with its
// warning box, the hardware match and the TV system and maker lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "GTuner_Db.h"
#include "SettingString.h"
#include "TvSystem.h"

namespace {

// Puts the tuner module database through its lists, its default choice and its hardware match, and
// compares the answers with ids and names written out here. The helpers copy keys or names out of
// a list in its own order, which matters because the next call rebuilds the tuner list. The
// fixture empties the emulated message box log around each test, since choosing a default module
// can raise a warning box.
std::vector<int> keysOf(ISettingData* list) {
    std::vector<int> keys;
    for (int i = 0; i < list->getItemCount(); ++i) keys.push_back(list->getKeyAt(i));
    return keys;
}

// Copying into strings makes the comparison one of text instead of pointers and keeps the names
// past a rebuild of the list.
std::vector<std::string> namesOf(ISettingData* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->getItemCount(); ++i) names.push_back(list->getItemName(i));
    return names;
}

class TunerDataBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { kivo::win::testing::resetMessageBoxes(); }
    void TearDown() override { kivo::win::testing::resetMessageBoxes(); }
    GTuner_Db db;
};

TEST_F(TunerDataBaseTest, TunerListsByMakerAndSystem) {
    // Maker -1 means modules of every maker; the result mixes, for example, Philips' 1236 with
    // Sony's 12367.
    EXPECT_EQ(keysOf(db.getTunerList(-1, TV_SYS_NTSC_M)),
              (std::vector<int>{48, 49, 1236, 3262, 5262, 6262, 6270, 12363, 12365, 12367, 12865}));
    EXPECT_EQ(keysOf(db.getTunerList(TUNER_MAKER_PHILIPS, TV_SYS_SECAM_L)),
              (std::vector<int>{21160, 21164, 21166, 21167}));
    ISettingData* list = db.getTunerList(TUNER_MAKER_TCL, TV_SYS_PAL_I);
    EXPECT_EQ(keysOf(list), (std::vector<int>{6269}));
    EXPECT_STREQ(list->getItemName(0), "TCL2002MI_3");
    // The list is rebuilt by each call.
    EXPECT_EQ(db.getTunerList(TUNER_MAKER_LG, 0x1234)->getItemCount(), 0);
    // Selects by module type instead of maker, so just two of the eleven NTSC_M modules above
    // remain.
    EXPECT_EQ(keysOf(db.getTunerListByType(TUNER_TYPE_IFDEMOD_MK5, TV_SYS_NTSC_M)),
              (std::vector<int>{12365, 12865}));
}

TEST_F(TunerDataBaseTest, DefaultTunerAndWarning) {
    // Both failing cases return -1, but only one shows the box: a type without a module for the
    // system warns, while type 0x20 fails silently.
    struct Case {
        int type, system, id;
        bool box;
    } cases[] = {
        {TUNER_TYPE_SIMPLE, TV_SYS_PAL_DK, 1256, false},
        {TUNER_TYPE_SIMPLE, TV_SYS_PAL_BG, 1216, false},
        {TUNER_TYPE_SIMPLE, TV_SYS_NTSC_M, 1236, false},
        {TUNER_TYPE_IFDEMOD_MK3, TV_SYS_PAL_I, 21166, false},
        {TUNER_TYPE_IFDEMOD_MK5, TV_SYS_PAL_BG, 21167, false},
        {TUNER_TYPE_FI1216MF, TV_SYS_SECAM_L1, 21160, false},
        {TUNER_TYPE_FQ1216ME, TV_SYS_NTSC_M, -1, true},
        {0x20, TV_SYS_NTSC_M, -1, false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the box count below belongs to this one call.
        kivo::win::testing::resetMessageBoxes();
        EXPECT_EQ(db.getDefaultTuner(c.type, c.system), c.id) << c.type << " " << c.system;
        auto boxes = kivo::win::testing::messageBoxLog();
        // Stops before the first box is read from an empty log.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.type;
        if (c.box) {
            EXPECT_EQ(boxes[0].request.text, "** Country tuner system not match hardware tuner system **");
            EXPECT_EQ(boxes[0].request.caption, "Warn");
            // The mask isolates the button set, so an icon flag in the same value does not disturb
            // the comparison.
            EXPECT_EQ(boxes[0].request.type & MB_TYPEMASK, MB_OK);
        }
    }
}

TEST_F(TunerDataBaseTest, TunerForHardware) {
    // The maker is both input and output. With hardware 3001, maker 7 is kept and yields one of
    // its modules, 6269, while -1 is replaced by 0 and yields 1216.
    struct Case {
        int hardware, system, makerIn;
        bool found;
        int makerOut, tunerOut;
    } cases[] = {
        {680, TV_SYS_NTSC_M, 0, true, 0, 12363}, {101, TV_SYS_NTSC_M, 0, true, 0, 12363},
        {3001, TV_SYS_NTSC_M, 0, true, 0, 1236}, {3001, TV_SYS_PAL_DK, 7, true, 7, 6269},
        {680, TV_SYS_PAL_BG, 3, true, 3, 6263},  {3001, TV_SYS_PAL_BG, -1, true, 0, 1216},
        {3001, 0x1234, 0, false, 0, -5},         {680, TV_SYS_SECAM_L, 1, false, 1, -5},
    };
    for (const Case& c : cases) {
        // The -5 is a marker that no module uses: if it is still there after a failed search, the
        // output was left alone. The maker must be unchanged in those cases too.
        int maker = c.makerIn, tuner = -5;
        EXPECT_EQ(db.findTunerForHardware(c.hardware, c.system, &maker, &tuner), c.found) << c.hardware;
        EXPECT_EQ(maker, c.makerOut) << c.hardware << " " << c.system;
        EXPECT_EQ(tuner, c.tunerOut) << c.hardware << " " << c.system;
    }
}

TEST_F(TunerDataBaseTest, SystemAndMakerLists) {
    std::vector<std::string> names = namesOf(db.getTvSystemList());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Comparing with a sorted copy checks the order without spelling out all the names.
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "NTSC_M");
    EXPECT_EQ(db.getTvSystemList()->getKeyAt(0), TV_SYS_NTSC_M);
    EXPECT_EQ(names.back(), "SECAM_L'");
    EXPECT_EQ(db.getTvSystemList()->getKeyAt(14), TV_SYS_SECAM_L1);
    EXPECT_EQ(db.getTvSystemList()->getDefaultKey(), TV_SYS_NTSC_M);

    // The keys are not in numeric order. They pair with the names below by position, so key 6 is
    // SONY and key 0 is PHILIPS.
    EXPECT_EQ(keysOf(db.getManufacturerList()), (std::vector<int>{6, 0, 2, 1, 3, 7}));
    EXPECT_EQ(namesOf(db.getManufacturerList()),
              (std::vector<std::string>{"SONY", "PHILIPS", "SAMSUNG", "TEMIC", "LG", "TCL"}));

    EXPECT_EQ(keysOf(db.getTvSystemListOf(21164)),
              (std::vector<int>{0x4211, 0x8211, 0xA211, 0x9211, 0x9241, 0x4241, 0x8241, 0x1241, 0x2241}));
    // An unknown module gives a null pointer, unlike the module list, which comes back empty for
    // an unknown system. Callers have to check before using the result.
    EXPECT_EQ(db.getTvSystemListOf(12345), nullptr);
    EXPECT_EQ(db.getTunerDevice(12345), nullptr);
}

TEST_F(TunerDataBaseTest, DeviceBasics) {
    ITunerDevice* d = db.getTunerDevice(12367);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getManufacturerId(), TUNER_MAKER_SONY);
    EXPECT_EQ(d->getTunerType(), TUNER_TYPE_SIMPLE);
    EXPECT_STREQ(d->getTunerName(), "BTF_PK46XZ");
    // The second argument counts tuning steps: 3 times 62500 is 187500, and 55250000 less that is
    // 55062500.
    EXPECT_EQ(d->adjustFreq(55250000, -3), 55062500);
    EXPECT_EQ(d->getFreqStep(), 62500);
    EXPECT_TRUE(d->isTvSystemSupported(TV_SYS_PAL_M));
    EXPECT_FALSE(d->isTvSystemSupported(TV_SYS_PAL_BG));
    EXPECT_EQ(db.getTunerDevice(48)->getManufacturerId(), TUNER_MAKER_SONY);
    // Modules of one maker can differ in type: 48 and 12367 are both Sony's, but only the latter
    // is of the simple type.
    EXPECT_EQ(db.getTunerDevice(48)->getTunerType(), TUNER_TYPE_SONY);
    EXPECT_STREQ(db.getTunerDevice(21166)->getTunerName(), "FQ1216ME/I H-3(MK3)");
    EXPECT_EQ(db.getTunerDevice(3262)->getTunerType(), TUNER_TYPE_SAMSUNG);
}

}  // namespace
