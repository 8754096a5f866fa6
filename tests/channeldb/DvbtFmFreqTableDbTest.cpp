// DVB-T and FM plans: the rasters against the channel formulas, the rebuild on another plan id and the
// state before any plan is built.
#include <gtest/gtest.h>

#include "DvbtFreqTableDb.h"
#include "FmFreqTableDb.h"

namespace {

class DvbtFmPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DvbtFreqTableDb::forgetLastPlan();
        FmFreqTableDb::forgetLastPlan();
    }
    DvbtFreqTableDb dvbt;
    FmFreqTableDb fm;
};

std::pair<int, int> rangeOf(ITunerFreqTableDb& db, int plan) {
    int lo = -99, hi = -99;
    EXPECT_EQ(db.getChannelRange(plan, &lo, &hi), 1);
    return {lo, hi};
}

// UHF channel N (21 to 69) of the 8 MHz raster is centred on 306 + 8N MHz; Band III channel N (5 to 12)
// of the 7 MHz raster on 142.5 + 7N MHz.
TEST_F(DvbtFmPlanTest, DvbtRastersFollowTheChannelFormulas) {
    for (int plan : {100031, 100033, 100034, 100039, 100044, 100086, 100001, 123}) {
        EXPECT_EQ(rangeOf(dvbt, plan), std::make_pair(1, 50)) << plan;
        for (int n = 1; n <= 49; ++n)
            EXPECT_EQ(dvbt.getChannelFreq(plan, n), (306 + 8 * (n + 20)) * 1000000 + 8);
    }
    for (int plan : {100049, 100358}) {
        EXPECT_EQ(rangeOf(dvbt, plan), std::make_pair(1, 58));
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(dvbt.getChannelFreq(plan, n), static_cast<int>((142.5 + 7 * (n + 4)) * 1000000) + 7)
                << n;
        for (int n = 9; n <= 57; ++n)
            EXPECT_EQ(dvbt.getChannelFreq(plan, n), (306 + 8 * (n + 12)) * 1000000 + 8);
    }
    EXPECT_EQ(dvbt.getChannelFreq(100049, 8), 226500007);
    EXPECT_EQ(dvbt.getChannelFreq(100049, 9), 474000008);
    EXPECT_EQ(dvbt.getChannelFreq(100049, 57), 858000008);

    EXPECT_EQ(rangeOf(dvbt, 100886), std::make_pair(1, 66));
    for (int n = 1; n <= 65; ++n)  // Taiwan: 6 MHz UHF channels from 470 MHz
        EXPECT_EQ(dvbt.getChannelFreq(100886, n), (470 + 6 * (n - 1) + 3) * 1000000 + 6);
    EXPECT_EQ(dvbt.getChannelFreq(100886, 65), 857000006);
    EXPECT_EQ(dvbt.getChannelFreq(100886, 66), 0);
    EXPECT_EQ(dvbt.getChannelFreq(100886, 0), 0);

    EXPECT_EQ(rangeOf(dvbt, 100061), std::make_pair(1, 53));
    EXPECT_EQ(dvbt.getChannelFreq(100061, 1), 177500007);
    EXPECT_EQ(dvbt.getChannelFreq(100061, 4), 191625007);
    EXPECT_EQ(dvbt.getChannelFreq(100061, 9), 226500007);
    for (int n = 10; n <= 52; ++n)  // Australian UHF channel 28 + n - 10, 7 MHz wide, centres at 522.5 MHz on
        EXPECT_EQ(dvbt.getChannelFreq(100061, n), static_cast<int>((522.5 + 7 * (n - 10)) * 1000000) + 7);
    EXPECT_EQ(dvbt.getChannelFreq(100061, 52), 816500007);
    EXPECT_EQ(dvbt.getChannelFreq(100061, 53), 0);
}

TEST_F(DvbtFmPlanTest, AlternatingPlansRebuildEachTime) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dvbt.getChannelFreq(100886, 1), 473000006);
        EXPECT_EQ(dvbt.getChannelFreq(100049, 1), 177500007);
        EXPECT_EQ(dvbt.getChannelFreq(100049, 58), 0);
        EXPECT_EQ(dvbt.getChannelFreq(100886, 58), 815000006);
        EXPECT_EQ(dvbt.getChannelFreq(100031, 50), 0);
        EXPECT_EQ(dvbt.getChannelFreq(100886, 50), 767000006);
    }
    EXPECT_EQ(dvbt.getChannelSystemList(1), nullptr);
    EXPECT_EQ(dvbt.getMtsSystemList(), nullptr);
}

TEST_F(DvbtFmPlanTest, StateBeforeAnyPlan) {
    EXPECT_EQ(rangeOf(dvbt, -1), std::make_pair(1, 1));
    EXPECT_EQ(dvbt.getChannelFreq(-1, 1), 0);
    EXPECT_EQ(rangeOf(fm, -1), std::make_pair(0, 1));
    EXPECT_EQ(fm.getChannelFreq(-1, 0), 0);
}

TEST_F(DvbtFmPlanTest, FmRaster) {
    EXPECT_EQ(rangeOf(fm, 200886), std::make_pair(871, 1089));
    for (int ch = 871; ch < 1089; ++ch) EXPECT_EQ(fm.getChannelFreq(200886, ch), ch * 100000);
    EXPECT_EQ(fm.getChannelFreq(200886, 1000), 100000000);
    EXPECT_EQ(fm.getChannelFreq(200886, 1089), 0);
    EXPECT_EQ(fm.getChannelFreq(200886, 870), 0);
    // The same raster whatever the id, also when asked with -1 after a built plan.
    EXPECT_EQ(fm.getChannelFreq(-1, 871), 87100000);
    EXPECT_EQ(fm.getChannelFreq(200001, 1088), 108800000);
    EXPECT_EQ(fm.getChannelSystemList(0), nullptr);
    EXPECT_EQ(fm.getMtsSystemList(), nullptr);
}

}  // namespace
