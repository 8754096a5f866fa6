// A walk of the country's DVB-T plan on the generic DVB-T card: exactly the air's multiplexes lock, and
// the services read from their tables match what ffprobe reads in each multiplex's own stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "IChannelProp.h"
#include "ITunerDataBase.h"
#include "ITunerSysManager.h"
#include "ScanFixture.h"
#include "boards/air/Air.h"
#include "kivotest/DvbtWalk.h"
#include "kivotest/FfprobePrograms.h"
#include "kivotest/TestEnv.h"

namespace {

using kivo::test::ProbedProgram;

// Walks a whole channel plan on a simulated DVB-T card and checks the result against two
// independent sources. The frequencies found are compared with the air description, and the
// services of each multiplex with what ffprobe reads from a stream that a separate tool writes for
// the same frequency. Both sides must use the same air file, so its path goes into this process's
// environment and onto the tool's command line.
class DvbtWalkTest : public scantest::ScanFixture {};

TEST_F(DvbtWalkTest, FindsExactlyTheAirsMultiplexesWithTheServicesFfprobeReads) {
    const std::string airFile = kivo::test::sourceDir() + "/data/boards/kivoAir.xml";
    setenv("KIVO_AIR", airFile.c_str(), 1);
    useBoard("kind=dvbt");
    IChannelProp* plan = useStore(scantest::kGeoGermany, TUNER_FI1216, TUNER_SOURCE_DVBT);
    ASSERT_NE(plan, nullptr);
    ASSERT_GT(plan->getPlanMaxChannel(), plan->getPlanMinChannel());

    kivo::test::DvbtWalkResult walk = kivo::test::walkDvbtPlan(plan, clock.get());
    ASSERT_TRUE(walk.built) << walk.error;
    // The count is maximum minus minimum with no one added: a plan from 10 to 15 has 5 entries.
    EXPECT_EQ(walk.entries, plan->getPlanMaxChannel() - plan->getPlanMinChannel());

    auto air = kivo::boards::Air::current();
    ASSERT_TRUE(air);
    std::vector<int> expected, found;
    for (const auto& m : air->dvbt()) expected.push_back(static_cast<int>(m.freqHz));
    for (const auto& m : walk.found) found.push_back(m.freqHz);
    // Only the expected list is sorted, so the walk must report its multiplexes in ascending
    // frequency. A duplicate or an extra one fails as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    for (const kivo::test::WalkedMultiplex& m : walk.found) {
        SCOPED_TRACE(m.freqHz);
        const std::string ts = kivo::test::freshDir("mux") + "/mux.ts";
        ASSERT_EQ(
            0, kivo::test::runCommand("KIVO_AIR='" + airFile + "' '" + kivo::test::binDir() +
                                      "/kivoboardctl' mux " + std::to_string(m.freqHz) + " 2 '" + ts + "'"));
        std::vector<ProbedProgram> probed = kivo::test::probePrograms(ts);
        // Both lists are ordered by program number, so equal indexes mean the same service
        // whatever order each reader met them in.
        std::sort(probed.begin(), probed.end(),
                  [](const ProbedProgram& a, const ProbedProgram& b) { return a.number < b.number; });
        std::vector<DVBT_PID_Data> services = m.services;
        std::sort(services.begin(), services.end(), [](const DVBT_PID_Data& a, const DVBT_PID_Data& b) {
            return a.program_number < b.program_number;
        });
        ASSERT_EQ(services.size(), probed.size());
        for (size_t i = 0; i < probed.size(); ++i) {
            const DVBT_PID_Data& r = services[i];
            const ProbedProgram& p = probed[i];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(r.program_number, p.number);
            EXPECT_EQ(r.pmt_Pid, p.pmtPid);
            EXPECT_EQ(r.pcr_Pid, p.pcrPid);
            EXPECT_EQ(r.videoPid, p.videoPid);
            EXPECT_STREQ(r.chName, p.name.c_str());
            // Fatal on a mismatch, because the loop below indexes both audio lists by this count.
            ASSERT_EQ(r.audioPidNo, static_cast<int>(p.audio.size()));
            for (int a = 0; a < r.audioPidNo; ++a) {
                EXPECT_EQ(r.audio__Pid[a], p.audio[a].first);
                // Only AC-3 or not is compared; other audio codecs are not told apart.
                EXPECT_EQ(r.audio__type[a] == DVBT_AUDIO_AC3, p.audio[a].second == "ac3");
            }
            EXPECT_EQ(r.bScanFreqLock, 1);
        }
    }
}

}  // namespace
