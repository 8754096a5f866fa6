// Two threads using the store at once, as the engine's worker and the viewer's user interface do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "DvbtChannelProp.h"
#include "HwID.h"
#include "IChannelProp.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "StoreTestSupport.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "kivotest/TestEnv.h"
#include "TableTestSupport.h"
#include "win/files.h"

// Runs two threads against the store at once, first on the live property objects and then on a
// stored channel list. In the first test one thread writes events, time-shift positions and status
// in rising rounds while the main thread reads them, and every checked value must lie within the
// bounds of the loop. In the second, two threads rewrite the same DVB-T list with different names
// and lengths, and a new table object then loads what is left. Both tests join their threads
// before they check the final state.
class TwoThreads : public AttachedStore {};

TEST_F(TwoThreads, EngineWritesWhileTheViewerReads) {
    ASSERT_TRUE(tunerCom_selectHardware(HW_RDX914, 0));
    IKivoProp* kivo = tunerCom_getKivoProp();
    IGlobalStatus* status = tunerCom_getGlobalStatus();
    ITunerSysManager* tuner = tunerCom_getTunerSysManager();
    ASSERT_NE(kivo, nullptr);
    ASSERT_NE(tuner, nullptr);
    IChannelProp* table = tunerCom_getChannelProp(tuner->getTunerSource());
    ASSERT_NE(table, nullptr);
    // An entry of value 0 is in the log before the engine starts; the reader compares from -1, so
    // this entry already passes.
    kivo->addOsdEvent(-1, 0, 0);

    constexpr int rounds = 4000;
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 1; i <= rounds; ++i) {
            table->setCurrentChannel(table->getMinChannel() + i % 5);
            // The start is ten times the value, which lets the reader turn a value back into a
            // start: round 3 adds start 30, type 9, value 3.
            kivo->addOsdEvent(i * 10, i % 3 == 0 ? 9 : 20, i);
            kivo->setTimeShiftPosition(i, i + 1, -1);
            kivo->setTimeShiftReadPercent(i % 101);
            kivo->setUiState(6788 + i % 10);
            // Odd rounds build the run state up and even rounds clear it, so the status queries
            // overlap with both changes.
            if (i % 2) {
                status->setPreviewMode();
                status->setGraphBuiltTimeShiftPreview();
                status->setCaptureOutputTypes(15, 10);
                status->setGraphRunning();
            } else {
                status->clearRunState();
                status->clearGraphBuilt();
            }
        }
        done = true;
    });
    int lastSeen = -1;
    long reads = 0;
    // The minimum of 100 reads keeps the checks running even if the engine finishes before this
    // loop gets going.
    while (!done || reads < 100) {
        int start = 0, type = 0, value = 0;
        kivo->getOsdEventAt(0xFFFFFFFFu, &start, &type, &value);
        // The log only grows: the newest entry never goes back.
        EXPECT_GE(value, lastSeen);
        lastSeen = value;
        int source = 0, input = 0, channel = 0, mts = 0;
        kivo->getVideoInfoAt(static_cast<unsigned>(value * 10), &source, &input, &channel, &mts);
        int first = 0, second = 0, third = 0;
        kivo->getTimeShiftPosition(&first, &second, &third);
        // Each position is one word: never a torn or foreign value.
        EXPECT_TRUE(first >= 0 && first <= rounds && second >= 0 && second <= rounds + 1 && third == 0);
        EXPECT_LE(kivo->getTimeShiftReadPercent(), 100);
        status->isVideoWindowActive();
        status->isGraphRunning();
        status->getCaptureOutputTypeA();
        ++reads;
    }
    engine.join();
    int start = 0, type = 0, value = 0;
    kivo->getOsdEventAt(0xFFFFFFFFu, &start, &type, &value);
    EXPECT_EQ(value, rounds);
    EXPECT_EQ(start, rounds * 10);
}

TEST_F(TwoThreads, ListsWrittenAtOnceStayWhole) {
    std::string folder = kivo::test::freshDir("shared");
    kivo::win::testing::setProgramDirectory(folder);
    auto writer = [](const char* name, int services) {
        PlanTunerSystem tuner;
        tuner.plans[TUNER_SOURCE_DVBT] = DVBT_PLAN_ID_BASE + 49;
        for (int round = 0; round < 15; ++round) {
            DvbtChannelProp table(HW_LS527, "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\TestBoard_3001",
                                  TUNER_SOURCE_DVBT, &tuner, tunerDb_getDvbtFreqTableDataBase());
            table.clearDvbtChannels();
            for (int i = 0; i < services; ++i) {
                DVBT_PID_Data s;
                s.theFreq = 474000000 + i * 8000000;
                std::strcpy(s.chName, name);
                // Names and lengths differ between the writers, so a mixed list would show up as a
                // wrong count or a foreign name.
                table.addDvbtChannel(-1, &s);
            }
        }
    };
    std::thread a(writer, "first", 40);
    std::thread b(writer, "second", 60);
    a.join();
    b.join();
    // Whichever list was written last is there whole, never a mix or a cut file.
    PlanTunerSystem tuner;
    // Same plan, board key and source as the writers, so this object loads the list they wrote.
    tuner.plans[TUNER_SOURCE_DVBT] = DVBT_PLAN_ID_BASE + 49;
    DvbtChannelProp table(HW_LS527, "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\TestBoard_3001",
                          TUNER_SOURCE_DVBT, &tuner, tunerDb_getDvbtFreqTableDataBase());
    // The highest channel is one more than the number of services: 41 means 40.
    int count = table.getMaxChannel() - 1;
    ASSERT_TRUE(count == 40 || count == 60) << count;
    std::string name = count == 40 ? "first" : "second";
    for (int i = 1; i <= count; ++i) EXPECT_EQ(table.getChannelName(i), name);
    table.clearDvbtChannels();
}
