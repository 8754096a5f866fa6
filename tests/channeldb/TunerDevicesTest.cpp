// PLL programming of the tuner modules: divider, band and IF bytes against the divider formula, the bytes
// on the bus, and lock and AFC status read from a scripted bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GTuner_Db.h"
#include "RecordingI2cBus.h"
#include "TunerDevices.h"
#include "TvSystem.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A module's programming values for one TV system, written down from the module data (not taken from the
// library): IF, control byte, band bytes and band limits in Hz.
struct ModuleData {
    // One row is one module with one TV system, so a module that has several systems takes several
    // rows, as 21164 does. Tests compare the library with these rows, so a change of programming
    // values has to be made in both places.
    int tunerId;
    int tvSystem;
    int64_t ifHz;
    unsigned char control;
    // Band bytes for frequencies below limit1, below limit2, and below limit3 or limit4, in that
    // order.
    unsigned char low, mid, high;
    // Each limit is exclusive: at exactly limit1 the mid byte already applies. A limit4 above
    // limit3 stretches the high band, as for 21160, which goes on from 855.25 MHz up to just below
    // 870 MHz.
    int64_t limit1, limit2, limit3, limit4;
};

// The order matters: UnlistedSystemUsesTheFirstSet picks rows by index (2 and 10), so new rows
// belong at the end.
constexpr ModuleData kModules[] = {
    {1236, TV_SYS_NTSC_M, 45750000, 0x8E, 0xA0, 0x90, 0x30, 160000000, 454000000, 810000000, 810000000},
    {1216, TV_SYS_PAL_BG, 38900000, 0x8E, 0xA0, 0x90, 0x30, 172000000, 467000000, 860000000, 860000000},
    {1246, TV_SYS_PAL_I, 38900000, 0x8E, 0xA0, 0x90, 0x30, 172000000, 451000000, 860000000, 860000000},
    {1256, TV_SYS_PAL_DK, 38900000, 0x8E, 0xA0, 0x90, 0x30, 170000000, 450000000, 960000000, 960000000},
    {3262, TV_SYS_NTSC_M, 45750000, 0x8E, 0x01, 0x02, 0x08, 130000000, 364000000, 810000000, 810000000},
    {5263, TV_SYS_PAL_BG, 38900000, 0xCE, 0x02, 0x04, 0x01, 144000000, 467000000, 860000000, 860000000},
    {6269, TV_SYS_PAL_I, 38900000, 0x86, 0x01, 0x02, 0x08, 170000000, 450000000, 855250000, 855250000},
    {12367, TV_SYS_NTSC_M, 58750000, 0xC6, 0x01, 0x02, 0x04, 220000000, 470000000, 855250000, 855250000},
    {21160, TV_SYS_SECAM_L1, 33950000, 0x8E, 0xA2, 0x92, 0x32, 170000000, 450000000, 855250000, 870000000},
    {21164, TV_SYS_SECAM_L1, 33950000, 0x8E, 0xAA, 0x9A, 0x3A, 170000000, 450000000, 855250000, 870000000},
    {21164, TV_SYS_PAL_BG, 38900000, 0x8E, 0xA9, 0x99, 0x39, 170000000, 450000000, 855250000, 855250000},
    {21164, TV_SYS_PAL_I, 38900000, 0x8E, 0xA1, 0x91, 0x31, 170000000, 450000000, 855250000, 855250000},
};

// Frequencies across the bands, their edges and beyond the last limit.
constexpr int kFrequencies[] = {48250000,  55250000,  130000000, 144000000, 159999900, 160000000, 172000000,
                                175250000, 364000000, 450000000, 454000000, 471250000, 801250000, 810000000,
                                855250000, 860000000, 869999900, 870000000, 900000000, 0,         -1000000};

// Builds the four bytes a single conversion module should get. Example for 1236 at 55.25 MHz:
// (55250000 + 45750000) / 62500 = 1616 = 0x0650, below limit1, so the bytes are 06 50 8E A0.
Bytes expectedPll(const ModuleData& m, int freqHz) {
    // The divider is (f_RF + f_IF) / 62.5 kHz, with the frequency taken in whole 100 Hz.
    int64_t f = static_cast<int64_t>(freqHz) / 100 * 100;
    // The division drops the remainder: 175.25 MHz with an IF of 38.9 MHz gives 3426.4, which
    // becomes 3426 = 0x0D62.
    int64_t divider = (f + m.ifHz) / 62500;
    // Zero stays as the band byte when the frequency is at or beyond the last limit. Zero and
    // negative frequencies fail the first test because of f > 0 and then take the mid byte, since
    // they are below limit2.
    unsigned char band = 0;
    if (f > 0 && f < m.limit1)
        band = m.low;
    else if (f < m.limit2)
        band = m.mid;
    else if (f < m.limit3 || f < m.limit4)
        band = m.high;
    // Order on the bus: divider high byte, divider low byte, control byte, band byte.
    return {static_cast<unsigned char>((divider >> 8) & 0xFF), static_cast<unsigned char>(divider & 0xFF),
            m.control, band};
}

// GoogleTest builds a new fixture for each test, so a test starts with its own database and an
// empty bus log.
class PllProgrammingTest : public ::testing::Test {
  protected:
    GTuner_Db db;
    RecordingI2cBus bus;

    // The null check is recorded but doesn't stop the test, and callers use the result at once, so
    // pass ids that the database knows. The tests never delete the returned pointer.
    ITunerDevice* device(int id) {
        ITunerDevice* d = db.getTunerDevice(id);
        EXPECT_NE(d, nullptr) << id;
        return d;
    }
};

// Crosses 12 module rows with 21 frequencies and compares both ways out of the library, the code
// request and the real tuning, with the same expected bytes. An error in just one of the two paths
// therefore shows up.
TEST_F(PllProgrammingTest, PllBytesFollowTheDividerFormulaAndBandLimits) {
    for (const ModuleData& m : kModules) {
        for (int freq : kFrequencies) {
            SCOPED_TRACE(testing::Message() << "module " << m.tunerId << " system " << std::hex << m.tvSystem
                                            << std::dec << " at " << freq << " Hz");
            unsigned char pll[8] = {};
            unsigned char ifb[8] = {};
            // The lengths go both ways: the room in the buffer on entry, the number of bytes
            // produced on return. Both must be set again for each call, or the previous result
            // would count as the room.
            int pllLen = 8;
            int ifLen = 8;
            ASSERT_TRUE(device(m.tunerId)->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, m.tvSystem, freq));
            ASSERT_EQ(pllLen, 4);
            EXPECT_EQ(ifLen, 0);
            EXPECT_EQ(hexBytes(Bytes(pll, pll + 4)), hexBytes(expectedPll(m, freq)));
            // The buffer began as zeros, so this shows that a module without IF bytes put no other
            // value there.
            EXPECT_EQ(hexBytes(Bytes(ifb, ifb + 4)), "00 00 00 00");

            // Without clearing, the log would keep the entries of earlier rounds and the size
            // check below would fail from the second round on.
            bus.clear();
            ASSERT_TRUE(device(m.tunerId)->setTunerFreq(&bus, 0x61, m.tvSystem, freq));
            ASSERT_EQ(bus.log().size(), 1u);
            EXPECT_EQ(bus.log()[0].kind, RecordingI2cBus::Kind::WriteBytes);
            EXPECT_EQ(bus.log()[0].address, 0x61);
            EXPECT_EQ(hexBytes(bus.log()[0].data), hexBytes(expectedPll(m, freq)));
        }
    }
}

// Literal bytes that don't pass through the expected-value helpers, so a mistake shared by helper
// and library would still be caught here.
TEST_F(PllProgrammingTest, WorkedExamplesOnTheBus) {
    ASSERT_TRUE(device(1236)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    ASSERT_EQ(bus.log().size(), 1u);
    EXPECT_EQ(hexBytes(bus.log()[0].data), "06 50 8E A0");

    bus.clear();
    // Module 49 at 55.25 MHz: LO2 is 1178 MHz and LO1 is 55.25 + 45.75 + 1178 = 1279 MHz. N1 =
    // 1279 = 0x04FF with band 0 gives 04 FF 33 01. N2 = 1178000000 / 62500 = 0x49A0, and with the
    // top bit set it gives C9 A0, then 27 02.
    ASSERT_TRUE(device(49)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    ASSERT_EQ(bus.log().size(), 2u);
    EXPECT_EQ(hexBytes(bus.log()[0].data), "04 FF 33 01");
    EXPECT_EQ(hexBytes(bus.log()[1].data), "C9 A0 27 02");
}

TEST_F(PllProgrammingTest, UnlistedSystemUsesTheFirstSet) {
    // 1246 lists PAL I only; FM and DVB-T pseudo codes are listed by no module.
    ModuleData fi1246 = kModules[2];
    // The row before this one is the same module for SECAM L1, so the index must hit the PAL BG
    // row. At 175.25 MHz the mid byte tells them apart: 0x99 is expected here, where the L1 row
    // has 0x9A.
    ModuleData fq1216mePalBg = kModules[10];
    struct Case {
        int tunerId;
        int tvSystem;
        const ModuleData* data;
    } cases[] = {{1246, TV_SYS_NTSC_M, &fi1246},
                 {21164, TV_SYS_FM, &fq1216mePalBg},
                 {21164, TV_SYS_DVBT, &fq1216mePalBg}};
    for (const Case& c : cases) {
        unsigned char pll[8] = {};
        unsigned char ifb[8] = {};
        int pllLen = 8, ifLen = 8;
        ASSERT_TRUE(device(c.tunerId)->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, c.tvSystem, 175250000));
        EXPECT_EQ(hexBytes(Bytes(pll, pll + 4)), hexBytes(expectedPll(*c.data, 175250000))) << c.tunerId;
    }
}

TEST_F(PllProgrammingTest, IfDemodulatorModules) {
    struct Case {
        int tunerId;
        int tvSystem;
        int64_t ifHz;
        unsigned char control;
        // Length of the code request's PLL part, which can be five; the write on the bus still has
        // four bytes.
        int pllLen;
        // Null when the module's code request has no fifth PLL byte.
        const char* fifth;
        const char* ifBytes;  // the bytes the code request gives
        int ifLen;
    } cases[] = {
        {12363, TV_SYS_NTSC_M, 45750000, 0x8E, 5, "A0", "16 10 44 00", 4},
        {12363, TV_SYS_PAL_M, 45750000, 0x8E, 5, "A0", "16 10 44 00", 4},
        {12365, TV_SYS_NTSC_M, 45750000, 0x8E, 4, nullptr, "17 30 44", 3},
        {21166, TV_SYS_PAL_BG, 38900000, 0x8E, 5, "A0", "16 70 49 00", 4},
        {21166, TV_SYS_SECAM_L, 38900000, 0x8E, 5, "20", "06 50 4B 00", 4},
        {21167, TV_SYS_SECAM_L1, 33950000, 0x8E, 4, nullptr, "C6 50 53", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunerId);
        const int freq = 471250000;
        // These modules share band bytes and the first two limits. At 471.25 MHz, above 442 MHz,
        // the high byte 0x04 is expected; with an IF of 45.75 MHz the divider is 517000000 / 62500
        // = 0x2050, so the bytes are 20 50 8E 04.
        ModuleData m{c.tunerId, c.tvSystem, c.ifHz, c.control, 0x01, 0x02, 0x04, 160000000, 442000000, 0, 0};
        // The condition covers both module ids before the choice is made, and the chosen limit
        // goes into limit4 and then limit3, replacing the zeros set above.
        m.limit3 = m.limit4 = c.tunerId == 12363 || c.tunerId == 12365 ? 810000000 : 863000000;
        unsigned char pll[8] = {};
        unsigned char ifb[8] = {};
        int pllLen = 8, ifLen = 8;
        ASSERT_TRUE(device(c.tunerId)->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, c.tvSystem, freq));
        ASSERT_EQ(pllLen, c.pllLen);
        ASSERT_EQ(ifLen, c.ifLen);
        EXPECT_EQ(hexBytes(Bytes(pll, pll + 4)), hexBytes(expectedPll(m, freq)));
        if (c.fifth) {
            EXPECT_EQ(hexBytes(Bytes(pll + 4, pll + 5)), c.fifth);
        }
        EXPECT_EQ(hexBytes(Bytes(ifb, ifb + ifLen)), c.ifBytes);

        // Plain tuning writes four PLL bytes only; power-on reset writes three demodulator bytes first.
        bus.clear();
        ASSERT_TRUE(device(c.tunerId)->setTunerFreq(&bus, 0x61, c.tvSystem, freq));
        ASSERT_EQ(bus.log().size(), 1u);
        EXPECT_EQ(hexBytes(bus.log()[0].data), hexBytes(expectedPll(m, freq)));

        bus.clear();
        ASSERT_TRUE(device(c.tunerId)->setTunerFreqPowerOnReset(&bus, 0x61, c.tvSystem, freq));
        // The order is part of the check: the demodulator at 0x43 is written first, and then the
        // PLL at the tuner address passed in.
        ASSERT_EQ(bus.log().size(), 2u);
        EXPECT_EQ(bus.log()[0].kind, RecordingI2cBus::Kind::WriteRegisterBytes);
        EXPECT_EQ(bus.log()[0].address, 0x43);
        EXPECT_EQ(bus.log()[0].reg, 0);
        // Three bytes printed in hex with blanks between them take 8 characters, so this cuts a
        // fourth byte off the expected text: "16 10 44 00" becomes "16 10 44". Texts of three
        // bytes stay as they are.
        EXPECT_EQ(hexBytes(bus.log()[0].data), std::string(c.ifBytes).substr(0, 8));
        EXPECT_EQ(bus.log()[1].kind, RecordingI2cBus::Kind::WriteBytes);
        EXPECT_EQ(hexBytes(bus.log()[1].data), hexBytes(expectedPll(m, freq)));
    }
}

// The counterpart of the test above: for 1216 the reset is a single write at the tuner address,
// with nothing sent to 0x43.
TEST_F(PllProgrammingTest, PlainModulesResetWithoutDemodulatorWrite) {
    ASSERT_TRUE(device(1216)->setTunerFreqPowerOnReset(&bus, 0x60, TV_SYS_PAL_BG, 55250000));
    ASSERT_EQ(bus.log().size(), 1u);
    EXPECT_EQ(bus.log()[0].address, 0x60);
}

TEST_F(PllProgrammingTest, RefusedTransfersAreReportedAsFailure) {
    bus.refuseAll(true);
    EXPECT_FALSE(device(1236)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    EXPECT_FALSE(device(12363)->setTunerFreqPowerOnReset(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    EXPECT_FALSE(device(49)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    // A bus that takes only 3-byte writes refuses the PLL bytes but not the demodulator block.
    bus.refuseAll(false);
    // Module 12365 sends a 3-byte demodulator block and then four PLL bytes. The first is accepted
    // and the second refused, so false here proves that an early success doesn't hide a later
    // failure.
    bus.acceptWriteCounts({3});
    EXPECT_FALSE(device(12365)->setTunerFreqPowerOnReset(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    bus.acceptWriteCounts({4});
    EXPECT_TRUE(device(1236)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, 55250000));
    // The same call has just succeeded with a real bus, so the null bus alone causes this failure.
    EXPECT_FALSE(device(1236)->setTunerFreq(nullptr, 0x60, TV_SYS_NTSC_M, 55250000));
}

// Double conversion: LO1 = f + IF + LO2 picks the band; N1 = LO1 / 1 MHz, N2 = LO2 / 62.5 kHz.
Bytes expectedSony(int tunerId, int64_t freqHz, bool* ok) {
    int64_t ifHz = tunerId == 49 ? 45750000 : 58750000;
    // Module 48 keeps one LO2. Module 49 steps from 1178 down to 1175 MHz at 797.25 MHz, so LO1
    // falls from just under 2021 MHz to 2018 MHz there.
    int64_t lo2 = tunerId == 48 ? 1165000000 : (freqHz < 797250000 ? 1178000000 : 1175000000);
    int64_t lo1 = freqHz + ifHz + lo2;
    // Upper LO1 limits of bands 0 to 5, inclusive here, unlike the limits of the single conversion
    // modules. An LO1 of 1399 MHz lies above 1360 and below 1500 MHz, so it gives band 1.
    const int64_t upper[] = {1360000000, 1500000000, 1610000000, 1740000000, 1870000000, 2022000000};
    int band = -1;
    for (int i = 0; i < 6 && band < 0; ++i)
        if (lo1 <= upper[i]) band = i;
    *ok = band >= 0;
    // With LO1 above the last limit there is nothing to program, so callers must look at ok before
    // using the bytes.
    if (!*ok) return {};
    int64_t n1 = lo1 / 1000000, n2 = lo2 / 62500;
    // N1 is cut to whole MHz: LO1 2020.75 MHz gives 2020 = 0x07E4. The top bit is clear in the
    // first byte and set in the fifth, which begins the second write of four.
    return {static_cast<unsigned char>((n1 >> 8) & 0x7F),
            static_cast<unsigned char>(n1 & 0xFF),
            0x33,
            static_cast<unsigned char>((band << 4) | 1),
            static_cast<unsigned char>(0x80 | ((n2 >> 8) & 0x7F)),
            static_cast<unsigned char>(n2 & 0xFF),
            0x27,
            0x02};
}

TEST_F(PllProgrammingTest, DoubleConversionModules) {
    // The two values 1 Hz apart sit on both sides of the LO2 step of module 49. The highest ones
    // go beyond the last band: 800 MHz still works on 49 but not on 48, where LO1 is 2023.75 MHz.
    const int freqs[] = {55250000,  175250000, 471250000, 797249999,
                         797250000, 800000000, 855250000, 900000000};
    for (int id : {48, 49}) {
        for (int freq : freqs) {
            SCOPED_TRACE(testing::Message() << id << " at " << freq);
            bool ok = false;
            Bytes want = expectedSony(id, freq, &ok);
            unsigned char pll[16];
            // Filled with a value other than zero, so that the clearing of unused room can be seen
            // below.
            std::fill(std::begin(pll), std::end(pll), 0xEE);
            int pllLen = 16, ifLen = 0;
            ASSERT_EQ(device(id)->getTunerFreqI2cCode(pll, &pllLen, nullptr, &ifLen, TV_SYS_NTSC_M, freq),
                      ok);
            bus.clear();
            EXPECT_EQ(device(id)->setTunerFreq(&bus, 0x60, TV_SYS_NTSC_M, freq), ok);
            if (!ok) {
                // A frequency that can't be programmed must fail before the first write, so the
                // tuner never gets half a setting.
                EXPECT_TRUE(bus.log().empty());
                continue;
            }
            EXPECT_EQ(pllLen, 8);
            EXPECT_EQ(hexBytes(Bytes(pll, pll + 8)), hexBytes(want));
            EXPECT_EQ(pll[8], 0) << "the rest of the room is cleared";
            ASSERT_EQ(bus.log().size(), 2u);
            EXPECT_EQ(hexBytes(bus.log()[0].data), hexBytes(Bytes(want.begin(), want.begin() + 4)));
            EXPECT_EQ(hexBytes(bus.log()[1].data), hexBytes(Bytes(want.begin() + 4, want.end())));
        }
    }
    // Module 48 at 900 MHz: LO1 2 123 750 000 is beyond the last band.
    bool ok = true;
    expectedSony(48, 900000000, &ok);
    EXPECT_FALSE(ok);
    // 800 MHz on module 49: LO1 2 020 750 000, band code 5.
    unsigned char pll[8];
    int pllLen = 8, ifLen = 0;
    ASSERT_TRUE(device(49)->getTunerFreqI2cCode(pll, &pllLen, nullptr, &ifLen, TV_SYS_NTSC_M, 800000000));
    EXPECT_EQ(pll[3], 0x51);
    // The cast isn't checked at run time; it relies on the database giving a SonyTuner for id 49.
    EXPECT_EQ(static_cast<SonyTuner*>(device(49))->getIfFrequency(), 45750000);
}

TEST_F(PllProgrammingTest, DoubleConversionWithTooLittleRoomCopiesNothing) {
    unsigned char pll[8];
    std::fill(std::begin(pll), std::end(pll), 0xEE);
    int pllLen = 4, ifLen = 0;
    // Eight bytes are needed and four are offered. The call still returns true and leaves the
    // length at 4, so a caller can't tell from these that no codes were copied. The offered room
    // is cleared and the bytes behind it keep 0xEE.
    EXPECT_TRUE(device(49)->getTunerFreqI2cCode(pll, &pllLen, nullptr, &ifLen, TV_SYS_NTSC_M, 55250000));
    EXPECT_EQ(pllLen, 4);
    EXPECT_EQ(hexBytes(Bytes(pll, pll + 8)), "00 00 00 00 EE EE EE EE");
}

TEST_F(PllProgrammingTest, SingleConversionRefusesBuffersTooSmall) {
    // The pairs step across the least room each module accepts: 5 PLL and 4 IF bytes for 12363, 4
    // and 3 for 12365, 4 and 0 for 1236.
    struct Case {
        int tunerId;
        int pllRoom, ifRoom;
        bool ok;
    } cases[] = {{12363, 4, 4, false}, {12363, 5, 3, false}, {12363, 5, 4, true}, {12365, 4, 2, false},
                 {12365, 4, 3, true},  {1236, 3, 0, false},  {1236, 4, 0, true}};
    for (const Case& c : cases) {
        unsigned char pll[8], ifb[8];
        std::fill(std::begin(pll), std::end(pll), 0xEE);
        std::fill(std::begin(ifb), std::end(ifb), 0xEE);
        int pllLen = c.pllRoom, ifLen = c.ifRoom;
        EXPECT_EQ(device(c.tunerId)->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, TV_SYS_NTSC_M, 55250000),
                  c.ok)
            << c.tunerId << " " << c.pllRoom << "/" << c.ifRoom;
        // Whatever the result, nothing may be written behind the room the caller declared.
        for (int i = c.pllRoom; i < 8; ++i) EXPECT_EQ(pll[i], 0xEE);
        for (int i = c.ifRoom; i < 8; ++i) EXPECT_EQ(ifb[i], 0xEE);
        // On refusal even the first byte is untouched, unlike the double conversion modules, which
        // clear the room.
        if (!c.ok) {
            EXPECT_EQ(pll[0], 0xEE);
        }
    }
}

TEST_F(PllProgrammingTest, LockAndAfcFromStatusBytes) {
    // Lock follows bit 0x40 of the tuner byte. AFC of 1236 comes from the low bits: 0x46 gives 6.
    // With a demodulator it is a signed 4-bit number one bit up in its status byte: 0x1E gives 15,
    // read as -1, and 0x10 gives 8, read as -8.
    struct Case {
        int tunerId;
        int tunerStatus;  // -1: the read fails
        int demodStatus;
        int locked, afc;
    } cases[] = {
        {1236, 0x46, -1, 1, 6},     {1236, 0x07, -1, 0, 7},    {1236, -1, -1, 0, 0},
        {12363, 0x40, 0x1E, 1, -1}, {12363, 0x00, 0x0E, 0, 7}, {12365, 0x40, 0x10, 1, -8},
        {12365, 0x40, -1, 1, 0},
    };
    for (const Case& c : cases) {
        // A bus of its own for each case, so no scripted byte or log entry is carried over. A read
        // without a script fails.
        RecordingI2cBus b;
        if (c.tunerStatus >= 0) b.scriptRead(0x60, c.tunerStatus);
        if (c.demodStatus >= 0) b.scriptRead(0x43, c.demodStatus);
        int afc = 99, locked = 99;
        // The result is 1 even when a read fails; the missing value is then reported as 0 in place
        // of the 99 set above.
        EXPECT_EQ(device(c.tunerId)->getLockedStatus(&b, 0x60, &afc, &locked), 1);
        EXPECT_EQ(locked, c.locked) << c.tunerId << " " << c.tunerStatus;
        EXPECT_EQ(afc, c.afc) << c.tunerId << " " << c.tunerStatus << " " << c.demodStatus;
        ASSERT_FALSE(b.log().empty());
        EXPECT_EQ(b.log()[0].kind, RecordingI2cBus::Kind::ReadRegister);
        EXPECT_EQ(b.log()[0].format, 32);
        EXPECT_EQ(b.log()[0].address, 0x60);
        bool demod = c.tunerId != 1236;
        ASSERT_EQ(b.log().size(), demod ? 2u : 1u);
        if (demod) {
            EXPECT_EQ(b.log()[1].address, 0x43);
        }
    }
}

TEST_F(PllProgrammingTest, DoubleConversionLockStatus) {
    RecordingI2cBus b;
    b.scriptRead(0x60, 0xC5);
    // Scripted bytes are used up in order, one for each status call: 0xC5 for module 49, then 0x81
    // for module 48.
    b.scriptRead(0x60, 0x81);
    int afc = 0, locked = 0;
    EXPECT_EQ(device(49)->getLockedStatus(&b, 0x60, &afc, &locked), 1);
    EXPECT_EQ(locked, 1);
    // The byte is signed and one is taken off: 0xC5 is -59 and gives -60. Below, 0x81 is -127 and
    // gives -128, which needs the arithmetic in int.
    EXPECT_EQ(afc, static_cast<int8_t>(0xC5) - 1);
    EXPECT_EQ(device(48)->getLockedStatus(&b, 0x60, &afc, &locked), 1);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(afc, static_cast<int8_t>(0x81) - 1);
    ASSERT_EQ(b.log().size(), 2u);
    EXPECT_EQ(b.log()[0].kind, RecordingI2cBus::Kind::ReadByte);
    EXPECT_EQ(b.log()[0].reg, 1);
    // A failed read leaves the outputs alone.
    afc = 42, locked = 42;
    // Both scripted bytes are used up, so this read fails and the call returns 0, where the single
    // conversion modules return 1 with zeros.
    EXPECT_EQ(device(49)->getLockedStatus(&b, 0x60, &afc, &locked), 0);
    EXPECT_EQ(afc, 42);
    EXPECT_EQ(locked, 42);
}

}  // namespace
