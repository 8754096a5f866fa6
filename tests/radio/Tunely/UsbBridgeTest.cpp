// The USB bridge access on the simulated box: the capture filter by name and the IF demodulator's FM
// status through the bridge's register requests.
#include "TunelyFixture.h"
#include "BoxSignalReader.h"
#include "UsbBridgeDevice.h"

namespace tunely_test {
namespace {

// Runs the USB bridge and the box's signal reader against a simulated board whose tuning the tests
// set directly. tuneFm changes the board's state, ReadValue fetches the status byte that follows
// from it, and the signal reader turns such bytes into a smoothed level. A bridge has to be opened
// before its bus address is set or a value is read. The driver names come from the registry, where
// setTwain puts them.
constexpr long long kStationHz = 104300000;

class UsbBridge : public TunelyFixture {
  protected:
    std::string boardsText() const override { return "[main]\nkind=101\ntuner=12363\n"; }
    // The size includes the terminator. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    void setTwain(const char* value, const char* text) {
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\USB2800\\TwainDS", 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
        RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(strlen(text) + 1));
        RegCloseKey(k);
    }
    void tuneFm(long long hz) {
        board()->state().setInt(kivo::boards::keys::kTunerMode, AMTUNER_MODE_FM_RADIO);
        board()->state().setInt(kivo::boards::keys::kTunedHz, hz);
    }
};

TEST_F(UsbBridge, TheDriverNameComesFromTheRealNameFirst) {
    char name[260] = {};
    EXPECT_EQ(0, ReadTwainDsName(name, nullptr));
    setTwain("DSName", "USB 2861 Video");
    EXPECT_EQ(1, ReadTwainDsName(name, nullptr));
    EXPECT_STREQ("USB 2861 Video", name);
    // DSName is still set, so this shows which of the two wins when both are there.
    setTwain("RealDSName", "USB 28");
    WCHAR wide[260] = {};
    EXPECT_EQ(1, ReadTwainDsName(name, wide));
    EXPECT_STREQ("USB 28", name);
    EXPECT_EQ(std::wstring(L"USB 28"), wide);
}

TEST_F(UsbBridge, OpensTheBoxByANamePrefixOrAKnownName) {
    {
        UsbBridgeDevice bridge;  // "USB 2820 Video" is not there; the known names find the box
        EXPECT_NE(0u, bridge.Open());
    }
    setTwain("RealDSName", "USB 28");
    UsbBridgeDevice bridge;
    EXPECT_NE(0u, bridge.Open());
    EXPECT_EQ(nullptr, FindCaptureDeviceByName("USB 29"));
}

TEST_F(UsbBridge, TheFmStatusFollowsTheCarrier) {
    UsbBridgeDevice bridge;
    ASSERT_NE(0u, bridge.Open());
    ASSERT_TRUE(bridge.SetBusAddress(0x86));
    struct Case {
        long long hz;
        bool near;
        // Signed distance from the carrier as the status byte reports it; not compared when near
        // is false.
        int steps;
    } cases[] = {{kStationHz, true, 0},
                 {kStationHz + 25000, true, 1},
                 {kStationHz - 30000, true, -1},
                 {kStationHz + 200000, false, 0}};
    for (const Case& c : cases) {
        tuneFm(c.hz);
        DWORD v = 0;
        ASSERT_TRUE(bridge.ReadValue(0x86, 1, &v));
        // Bits 7 and 5 must both be set on the carrier and both be clear away from it.
        EXPECT_EQ(c.near ? 0xA0u : 0u, v & 0xA0) << c.hz;
        if (!c.near) continue;
        // Bits 1 to 4 hold a four-bit two's complement number: a raw 15 is above 7 and becomes 15
        // - 16 = -1.
        int steps = static_cast<int>(v >> 1 & 0x0F);
        if (steps > 7) steps -= 16;
        EXPECT_EQ(c.steps, steps) << c.hz;
    }
}

TEST_F(UsbBridge, AFailedReadResetsTheRequestAndSaysSo) {
    UsbBridgeDevice bridge;
    DWORD v = 0;
    EXPECT_FALSE(bridge.ReadValue(0x86, 1, &v));  // not open
    EXPECT_FALSE(bridge.SetBusAddress(0x86));
    ASSERT_NE(0u, bridge.Open());
    EXPECT_FALSE(bridge.ReadValue(0x20, 1, &v));  // nothing answers there
    EXPECT_EQ(0, board()->state().getInt("wdm.bridge.request", -1));
    // From here the read fails for another reason: the board is gone while the bridge is still
    // open.
    kivo::boards::Machine::instance().unplug("main");
    EXPECT_FALSE(bridge.ReadValue(0x86, 1, &v));
    bridge.Close();
}

}  // namespace
}  // namespace tunely_test

namespace tunely_test {
namespace {

// The offset sits in bits 1 to 4: 0xBE gives 15, so -1 and level 95, while 0xA2 gives +1 and level
// 90. 0xAE and 0xB2 are +7 and -7, both level 10. 0x80 and 0x20 each lack one of the two carrier
// bits and give -1, no level.
TEST(BoxSignalLevels, ByTheStatusBytesOffset) {
    for (auto [status, level] : {std::pair{0xA0u, 100}, {0xBEu, 95}, {0xAEu, 10}, {0xB2u, 10}, {0xA2u, 90},
                                 {0xB8u, 60}, {0x80u, -1}, {0x20u, -1}})
        EXPECT_EQ(level, CBoxSignalReader::LevelOfStatus(status)) << std::hex << status;
}

// Gives the reader's tests a suite name of their own on the same board and helpers.
class BoxSignal : public UsbBridge {};

TEST_F(BoxSignal, FiveValidBytesSmoothToTheLevelAndNoneIsNoReading) {
    CBoxSignalReader reader;
    ASSERT_TRUE(reader.Open(L"box"));
    tuneFm(kStationHz);  // 0xA0 each time: 25, 43, 57, 67, 75
    DWORD level = 0;
    EXPECT_TRUE(reader.readSignalStrength(&level));
    // Each byte moves the level a quarter of the way to 100 and drops the fraction: 43 + 57 / 4
    // gives 57.
    EXPECT_EQ(75u, level);
    tuneFm(kStationHz + 200000);  // no carrier: no valid byte
    EXPECT_FALSE(reader.readSignalStrength(&level));
    // A failed reading clears the 75 left from the call before.
    EXPECT_EQ(0u, level);
    // Back on the carrier, so that the next failure can only come from the unplugged board.
    tuneFm(kStationHz);
    kivo::boards::Machine::instance().unplug("main");
    EXPECT_FALSE(reader.readSignalStrength(&level));
}

}  // namespace
}  // namespace tunely_test
