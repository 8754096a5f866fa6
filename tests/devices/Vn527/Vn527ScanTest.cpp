// The box's scan of a country's DVB-T plan, as the engine steps it, against what ffprobe reads in
// the air's multiplexes.
#include <gtest/gtest.h>

#include "Vn527Fixture.h"

namespace {

using namespace kivo::test;

class Vn527Scan : public Vn527Fixture {};

TEST_F(Vn527Scan, TheTableHoldsEveryServiceOfTheAirsMultiplexes) {
    plugForScan("[box]\nkind=301\n");
    ASSERT_TRUE(init());
    IChannelProp* plan = useDvbtPlan(kGeoGermany);
    ASSERT_NE(plan, nullptr);
    const std::vector<ScanStep> steps = scanWholePlan(hw, plan);
    // Ten services on one multiplex: none is dropped.
    expectTableHoldsProbedServices(plan, probeAirMultiplexes(), 7);

    // Each step's first record: the plan entry's frequency and bandwidth, locked where a multiplex is.
    auto air = kivo::boards::Air::current();
    ASSERT_EQ(steps.size(), static_cast<size_t>(plan->getPlanMaxChannel() - plan->getPlanMinChannel()));
    for (size_t i = 0; i < steps.size(); ++i) {
        const int value = plan->getChannelFreq(plan->getPlanMinChannel() + static_cast<int>(i));
        SCOPED_TRACE(value);
        EXPECT_EQ(steps[i].freq, value / 10 * 10);
        EXPECT_EQ(steps[i].bandwidth, value % 10);
        EXPECT_EQ(steps[i].lock, air->dvbtAt(value / 10 * 10, value % 10) ? 1 : 0);
    }
}

TEST_F(Vn527Scan, ALockOnlyOnTheEleventhStatusReadAddsNothing) {
    plugForScan("[box]\nkind=301\nlockafter=11\n");
    ASSERT_TRUE(init());
    IChannelProp* plan = useDvbtPlan(kGeoGermany);
    ASSERT_NE(plan, nullptr);
    scanWholePlan(hw, plan);
    EXPECT_EQ(plan->getMaxChannel() - plan->getMinChannel(), 0);
}

}  // namespace
