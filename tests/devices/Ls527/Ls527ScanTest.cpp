// The card's scan of a country's DVB-T plan over BDA, as the engine steps it, against what ffprobe
// reads in the air's multiplexes.
#include <gtest/gtest.h>

#include "Ls527Fixture.h"

namespace {

using namespace kivo::test;

class Ls527Scan : public Ls527Fixture {};

TEST_F(Ls527Scan, TheTableHoldsEveryServiceOfTheAirsMultiplexes) {
    plugForScan();
    ASSERT_TRUE(init());
    // The Australian raster has an entry 125 kHz above a multiplex: it is skipped untuned.
    IChannelProp* plan = useDvbtPlan(kGeoAustralia);
    ASSERT_NE(plan, nullptr);
    std::vector<long long> tuned;
    const std::vector<ScanStep> steps =
        scanWholePlan(hw, plan, [&](int, const ScanStep&) { tuned.push_back(tunedKhz()); });
    // Ten services on one multiplex: none is dropped. No signal (quality 0 in every read) adds nothing.
    expectTableHoldsProbedServices(plan, probeAirMultiplexes(), 7);

    auto air = kivo::boards::Air::current();
    int skipped = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int value = plan->getChannelFreq(plan->getPlanMinChannel() + static_cast<int>(i));
        SCOPED_TRACE(value);
        EXPECT_EQ(steps[i].freq, value / 10 * 10);
        EXPECT_EQ(steps[i].bandwidth, value % 10);
        const bool onAir = air->dvbtAt(value / 10 * 10, value % 10) != nullptr;
        EXPECT_EQ(steps[i].lock, onAir && tuned[i] == value / 10 * 10 / 1000 ? 1 : 0);
        if (value == 191625007) {
            ++skipped;
            EXPECT_EQ(tuned[i], 191500);  // still on the multiplex found before
            EXPECT_EQ(steps[i].lock, 0);
        } else if (value != 0) {
            EXPECT_EQ(tuned[i], value / 10 * 10 / 1000);
        }
    }
    EXPECT_EQ(skipped, 1);
}

TEST_F(Ls527Scan, NoSignalAtTheRightBandwidthAddsNothing) {
    // The European raster's UHF entries are 8 MHz wide; the air's multiplexes 7 MHz: the VHF ones only.
    plugForScan();
    ASSERT_TRUE(init());
    IChannelProp* plan = useDvbtPlan(kGeoGermany);
    scanWholePlan(hw, plan);
    expectTableHoldsProbedServices(plan, probeAirMultiplexes(), 7);
}

}  // namespace
