// Tuner modules and the IF demodulator on the simulated bus: PLL bytes computed here by the public
// divider rule tune every channel of a plan; lock, power-on reset and the AFC windows as the module
// datasheets give them, read the way the tuner library reads them.
#include <gtest/gtest.h>

#include "boards/i2c/IrReceiver.h"
#include "boards/i2c/Tuners.h"
#include "i2c_fixture.h"

using namespace i2ctest;

namespace {

constexpr uint32_t kStep = 62500;

struct ModuleSheet {
    int id;
    uint32_t ifHz;
    uint32_t lowTo, midTo;   // band edges of the picture carrier
    uint8_t low, mid, high;  // band bytes
};
// From the modules' data sheets.
constexpr ModuleSheet kFi1236{1236, 45750000, 160000000, 454000000, 0xA0, 0x90, 0x30};
constexpr ModuleSheet kFi1216{1216, 38900000, 172000000, 467000000, 0xA0, 0x90, 0x30};
constexpr ModuleSheet kFq1236Mk3{12363, 45750000, 160000000, 442000000, 0x01, 0x02, 0x04};

std::vector<uint8_t> pll(const ModuleSheet& m, uint32_t hz) {
    uint32_t divider = (hz + m.ifHz) / kStep;
    uint8_t band = hz < m.lowTo ? m.low : (hz < m.midTo ? m.mid : m.high);
    return {static_cast<uint8_t>(divider >> 8), static_cast<uint8_t>(divider), 0x8E, band};
}

// Picture carriers of a plan given as runs {first, last, first carrier, spacing}.
struct Run {
    int first, last;
    uint32_t hz, spacing;
};
std::vector<uint32_t> carriers(std::initializer_list<Run> runs) {
    std::vector<uint32_t> out;
    for (const Run& r : runs)
        for (int ch = r.first; ch <= r.last; ++ch)
            out.push_back(r.hz + static_cast<uint32_t>(ch - r.first) * r.spacing);
    return out;
}
const std::vector<uint32_t> kUsBroadcast = carriers({{2, 4, 55250000, 6000000},
                                                     {5, 6, 77250000, 6000000},
                                                     {7, 13, 175250000, 6000000},
                                                     {14, 69, 471250000, 6000000}});
const std::vector<uint32_t> kWestEurope =
    carriers({{2, 4, 48250000, 7000000}, {5, 12, 175250000, 7000000}, {21, 69, 471250000, 8000000}});

bool program(TestBoard& b, const std::vector<uint8_t>& bytes, int address = 96) {
    Transaction t{address, {Segment::write(bytes)}};
    return b.bus->transfer(t).ok();
}

// The tuner library's two status layouts.
uint8_t status(TestBoard& b, int address) {
    return static_cast<uint8_t>(b.read(address, 32, 0));
}
int pllAfc(uint8_t s) {
    return s & 0x07;
}
int demodAfc(uint8_t d) {
    int v = (d & 0x1E) >> 1;
    return v >= 8 ? v - 16 : v;
}

}  // namespace

TEST(TunerModule, EveryChannelOfAPlanLocksAndIsInTuneOnlyAtTheAirsCarriers) {
    struct Case {
        ModuleSheet sheet;
        const std::vector<uint32_t>* plan;
        const char* standard;
    } cases[] = {{kFi1236, &kUsBroadcast, "NTSC_M"}, {kFi1216, &kWestEurope, "PAL_BG"}};
    for (const Case& c : cases) {
        TestBoard b(mapOf({tunerAt(c.sheet.id)}));
        // Every other channel is on the air.
        for (size_t i = 0; i < c.plan->size(); i += 2)
            b.world->analog.push_back(channel((*c.plan)[i], c.standard));
        for (size_t i = 0; i < c.plan->size(); ++i) {
            uint32_t hz = (*c.plan)[i];
            ASSERT_TRUE(program(b, pll(c.sheet, hz))) << hz;
            uint8_t s = status(b, 96);
            EXPECT_TRUE(s & TunerChip::kLock) << hz;
            TunerOutput out = tunerOutput(*b.bus);
            // The divider keeps the frequency to the step.
            EXPECT_LT(std::abs(static_cast<long long>(out.hz) - hz), kStep) << hz;
            EXPECT_EQ(pllAfc(s), i % 2 == 0 ? 2 : 0) << c.sheet.id << " at " << hz;
        }
    }
}

TEST(TunerModule, OffsetsFromTheCarrierMoveBothAfcLayoutsTheDatasheetWay) {
    const uint32_t carrier = 175250000;
    TestBoard plain(mapOf({tunerAt(1236)}));
    TestBoard demod(mapOf({tunerAt(12363), chipAt(ChipKind::IfDemodulator, 0x43)}));
    plain.world->analog = {channel(carrier)};
    demod.world->analog = {channel(carrier)};
    struct Case {
        int k;  // tuned k x 62.5 kHz from the carrier
        int window;
        int afc;
    } cases[] = {{-4, 0, 7}, {-3, 0, 7}, {-2, 1, 5}, {-1, 1, 2}, {0, 2, 0},
                 {1, 3, -3}, {2, 3, -5}, {3, 4, -8}, {4, 4, -8}};
    for (const Case& c : cases) {
        uint32_t hz = carrier + static_cast<uint32_t>(c.k * static_cast<int>(kStep));
        ASSERT_TRUE(program(plain, pll(kFi1236, hz)));
        EXPECT_EQ(pllAfc(status(plain, 96)), c.window) << c.k;
        ASSERT_TRUE(program(demod, pll(kFq1236Mk3, hz)));
        EXPECT_TRUE(status(demod, 96) & TunerChip::kLock) << c.k;
        uint8_t d = status(demod, 0x43);
        EXPECT_EQ(demodAfc(d), c.afc) << c.k;
        EXPECT_TRUE(d & 0x40) << "vision IF level at " << c.k;
    }
    // Without a carrier both hold a steady reading and the demodulator reports no vision.
    for (uint32_t hz : {carrier - 6000000u, carrier + 6000000u}) {
        ASSERT_TRUE(program(plain, pll(kFi1236, hz)));
        EXPECT_EQ(pllAfc(status(plain, 96)), 0);
        ASSERT_TRUE(program(demod, pll(kFq1236Mk3, hz)));
        uint8_t d = status(demod, 0x43);
        EXPECT_EQ(demodAfc(d), 7);
        EXPECT_FALSE(d & 0x40);
    }
}

TEST(TunerModule, AWrongBandByteOrAHalfProgrammedPllDoesNotLock) {
    TestBoard b(mapOf({tunerAt(1236)}));
    std::vector<uint8_t> bytes = pll(kFi1236, 211250000);  // channel 13, mid band
    ASSERT_TRUE(program(b, {bytes[0], bytes[1]}));
    EXPECT_FALSE(status(b, 96) & TunerChip::kLock);
    bytes[3] = 0x30;  // the high band cannot reach 211 MHz
    ASSERT_TRUE(program(b, bytes));
    EXPECT_FALSE(status(b, 96) & TunerChip::kLock);
    // Control and band bytes may come first.
    bytes = pll(kFi1236, 211250000);
    ASSERT_TRUE(program(b, {bytes[2], bytes[3], bytes[0], bytes[1]}));
    EXPECT_TRUE(status(b, 96) & TunerChip::kLock);
}

TEST(TunerModule, PowerOnResetShowsUntilTheFirstReadEnds) {
    TestBoard b(mapOf({tunerAt(1236)}));
    ASSERT_TRUE(program(b, pll(kFi1236, 55250000)));
    EXPECT_TRUE(status(b, 96) & TunerChip::kPor);
    EXPECT_FALSE(status(b, 96) & TunerChip::kPor);
}

TEST(TunerModule, ATunerWithoutPowerNacksUntilTheIrIcSwitchesItOn) {
    TestBoard b(mapOf({tunerAt(1236, 96, true), chipAt(ChipKind::IrReceiver, 122)}));
    b.world->analog = {channel(55250000)};
    // The board comes up powered; the IC switches the tuner off.
    EXPECT_TRUE(program(b, pll(kFi1236, 55250000)));
    ASSERT_GE(b.read(122, 0, IrReceiver::kTunerOff), 0);
    EXPECT_FALSE(program(b, pll(kFi1236, 55250000)));
    EXPECT_EQ(b.read(96, 32, 0), -1);
    ASSERT_GE(b.read(122, 0, IrReceiver::kTunerOn), 0);
    ASSERT_TRUE(program(b, pll(kFi1236, 55250000)));
    uint8_t s = status(b, 96);
    EXPECT_TRUE(s & TunerChip::kLock);
    EXPECT_TRUE(s & TunerChip::kPor);
    ASSERT_GE(b.read(122, 0, IrReceiver::kTunerOff), 0);
    EXPECT_EQ(b.read(96, 32, 0), -1);
    // Switched on again it has forgotten its programming.
    ASSERT_GE(b.read(122, 0, IrReceiver::kTunerOn), 0);
    EXPECT_FALSE(status(b, 96) & TunerChip::kLock);
}

TEST(TunerModule, DoubleConversionTakesTwoWritesAndReportsBothLoops) {
    TestBoard b(mapOf({tunerAt(49)}));
    b.world->analog = {channel(55250000)};
    // LO1 = 1279 MHz (band code 0), LO2 = 1178 MHz: 1279 - 45.75 - 1178 = 55.25 MHz.
    ASSERT_TRUE(program(b, {0x04, 0xFF, 0x33, 0x01}));
    EXPECT_EQ(b.read(96, 0, 1) & 0xC0, 0);
    ASSERT_TRUE(program(b, {0xC9, 0xA0, 0x27, 0x02}));
    long long s = b.read(96, 0, 1);
    EXPECT_EQ(s & 0xC0, 0xC0);
    EXPECT_EQ(tunerOutput(*b.bus).hz, 55250000u);
    EXPECT_EQ(pllBytesFor(*findTunerModule(49), 55250000),
              (std::vector<uint8_t>{0x04, 0xFF, 0x33, 0x01, 0xC9, 0xA0, 0x27, 0x02}));
}

TEST(TunerModule, FmBandTunesTheRadioWithItsOwnIfAndStep) {
    TestBoard b(mapOf({tunerAt(12363)}));
    // 100.1 MHz + 10.7 MHz IF in 50 kHz steps (control byte ratio bits 00).
    uint32_t divider = (100100000 + 10700000) / 50000;
    ASSERT_TRUE(program(b, {static_cast<uint8_t>(divider >> 8), static_cast<uint8_t>(divider), 0x88, 0x19}));
    TunerOutput out = tunerOutput(*b.bus);
    EXPECT_TRUE(out.fm);
    EXPECT_TRUE(out.locked);
    EXPECT_EQ(out.hz, 100100000u);
}

TEST(TunerModule, StepComesFromTheControlBytesRatioBits) {
    struct Case {
        uint8_t control;
        uint32_t step;
    } cases[] = {{0x8E, 62500}, {0xCE, 62500}, {0x86, 62500}, {0xC6, 62500}, {0x88, 50000}, {0x8A, 31250}};
    for (const Case& c : cases) EXPECT_EQ(stepOfControlByte(c.control), c.step) << int(c.control);
}
