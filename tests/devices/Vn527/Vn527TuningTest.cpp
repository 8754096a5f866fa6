// Tuning the box: the driver messages byte for byte, the filtered transport read by ffprobe, the
// selected one of two boxes, and the search that takes no other capture device.
#include <gtest/gtest.h>

#include "DriverInterfaceVn527.h"
#include "VN527_Filter.h"
#include "Vn527Fixture.h"

namespace {

using namespace kivo::test;
using Bytes = std::vector<uint8_t>;

class Vn527Tuning : public Vn527Fixture {
  protected:
    // The air's service of that name as the scan would have stored it, as channel 1 of the table.
    static int storeService(const char* name, DVBT_PID_Data* out = nullptr) {
        IChannelProp* table = useDvbtPlan(kGeoGermany);
        table->clearDvbtChannels();
        for (const auto& m : kivo::boards::Air::current()->dvbt())
            for (const auto& s : m.services) {
                if (s.name != name) continue;
                const DVBT_PID_Data r = airServiceRecord(m, s);
                table->addDvbtChannel(-1, &r);
                if (out) *out = r;
                return 1;
            }
        return -1;
    }
};

TEST_F(Vn527Tuning, TheDriverSendsTheFrequencyInQuarterMegahertzAfterTheBandwidth) {
    plug("[box]\nkind=301\n", HW_VN527);
    ASSERT_TRUE(init());
    kivo::boards::vn527::clearMessageLog(*board());
    VN527FilterFactory factory(prop);
    kivo::com::ComPtr<IBaseFilter> capture;
    std::string instance;
    ASSERT_TRUE(factory.findFilter(capture.getAddressOf(), HW_VN527, &instance));
    DriverInterfaceVn527 driver(capture.get(), instance);
    ASSERT_TRUE(driver.isOpen());
    // A lock where the air has a multiplex; the status read is the box's own answer.
    EXPECT_TRUE(driver.tune(7, 177500000));
    uchar status[3] = {};
    EXPECT_TRUE(driver.i2cRead(0x81, status, 3));
    EXPECT_EQ(status[0], 1);
    kivo::boards::vn527::clearMessageLog(*board());
    EXPECT_FALSE(driver.tune(8, 474000000));  // nothing on the air there
    const std::vector<Bytes> log = messages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], (Bytes{0x03, 0x08}));
    EXPECT_EQ(log[1], (Bytes{0x02, 0x68, 0x07}));

    // The PID table of a service: transport off, reset, the five entries, filtered transport on.
    kivo::boards::vn527::clearMessageLog(*board());
    VN527_Filter device(prop, capture.get(), instance);
    DVBT_PID_Data service;
    service.pmt_Pid = 0x100;
    service.pcr_Pid = 0x101;
    service.audio__Pid[0] = 0x104;
    service.videoPid = 0x101;
    EXPECT_TRUE(device.setPids(&service));
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x08, 0x00},
                                              {0x08, 0x00},
                                              {0x05},
                                              {0x08, 0x00},
                                              {0x05},
                                              {0x04, 0x00, 0x00, 0x00},
                                              {0x04, 0x01, 0x00, 0x01},
                                              {0x04, 0x02, 0x01, 0x01},
                                              {0x04, 0x03, 0x04, 0x01},
                                              {0x04, 0x04, 0x01, 0x01},
                                              {0x08, 0x01}}));
}

TEST_F(Vn527Tuning, ALockCountsWithinTheFirstTenStatusReads) {
    for (int lockAfter : {1, 10, 11, 12}) {
        SCOPED_TRACE(lockAfter);
        plug("[box]\nkind=301\nlockafter=" + std::to_string(lockAfter) + "\n", HW_VN527);
        ASSERT_TRUE(init());
        VN527FilterFactory factory(prop);
        kivo::com::ComPtr<IBaseFilter> capture;
        std::string instance;
        ASSERT_TRUE(factory.findFilter(capture.getAddressOf(), HW_VN527, &instance));
        DriverInterfaceVn527 driver(capture.get(), instance);
        EXPECT_EQ(driver.tune(7, 177500000), lockAfter <= 10);
    }
}

TEST_F(Vn527Tuning, TheFilteredTransportHoldsOnlyTheTunedProgramme) {
    plug("[box]\nkind=301\n", HW_VN527, false);
    ASSERT_TRUE(init());
    DVBT_PID_Data service;
    ASSERT_EQ(1, storeService("Kivo Many 4", &service));
    hw->setTvChannel(1);
    const std::string file = freshDir("vn527") + "/tuned.ts";
    ASSERT_TRUE(recordOutput(hw->getCaptureFilter(), file, 400000));
    int withStreams = 0;
    for (const ProbedProgram& p : probePrograms(file)) {
        if (p.videoPid == 0 && p.audio.empty()) continue;
        ++withStreams;
        EXPECT_EQ(p.number, service.program_number);
        EXPECT_EQ(p.videoPid, service.videoPid);
        ASSERT_EQ(p.audio.size(), 1u);
        EXPECT_EQ(p.audio[0].first, service.audio__Pid[0]);
    }
    EXPECT_EQ(withStreams, 1);
}

TEST_F(Vn527Tuning, WithTwoBoxesTheSelectedOneIsTuned) {
    plug("[box]\nkind=301\n[second]\nkind=301\npid=0221\n", HW_VN527);
    ASSERT_TRUE(init());
    int count = 0;
    prop->getDeviceList(nullptr, &count);
    // The first maker's ids are listed; the second box is found under its own ids only without them.
    EXPECT_EQ(1, count);
    plug("[box]\nkind=301\n[second]\nkind=301\n", HW_VN527);
    ASSERT_TRUE(init());
    prop->getDeviceList(nullptr, &count);
    ASSERT_EQ(2, count);
    prop->selectDevice(1);
    reopen();
    ASSERT_EQ(1, storeService("Kivo One"));
    kivo::boards::vn527::clearMessageLog(*board("box"));
    kivo::boards::vn527::clearMessageLog(*board("second"));
    hw->setTvChannel(1);
    EXPECT_TRUE(messages("box").empty());
    ASSERT_FALSE(messages("second").empty());
    EXPECT_EQ(messages("second")[0], (Bytes{0x03, 0x07}));
}

TEST_F(Vn527Tuning, WithoutABoxNoOtherCaptureDeviceIsTaken) {
    plug("[cam]\nkind=881\n", HW_VN527);
    EXPECT_FALSE(init());
    EXPECT_EQ(nullptr, hw);
    // Another kind builds nothing.
    plug("[box]\nkind=301\n", HW_VN527);
    EXPECT_FALSE(initFn(HW_LS527, prop));
    EXPECT_EQ(nullptr, getFn());
}

}  // namespace
