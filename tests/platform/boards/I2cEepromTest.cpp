// Serial EEPROMs on the simulated bus: sizes and offsets, page writes, the write cycle, write
// protection, images, and contents kept in the board state for every process.
#include <gtest/gtest.h>

#include "boards/i2c/Eeprom.h"
#include "i2c_fixture.h"
#include "win/clock.h"
#include "win/debug.h"

using namespace i2ctest;

namespace {

ChipSpec eeprom(int address, int offsetBytes, std::vector<uint8_t> image = {}) {
    ChipSpec e = chipAt(ChipKind::Eeprom, address);
    e.offsetBytes = offsetBytes;
    e.image = std::move(image);
    return e;
}

class EepromOnVirtualClock : public ::testing::Test {
  protected:
    void SetUp() override { kivo::win::testing::installVirtualClock(); }
    void TearDown() override { kivo::win::testing::removeVirtualClock(); }
    void pass(uint64_t ms) { kivo::win::testing::advanceVirtualClock(ms); }
};

}  // namespace

TEST(Eeprom, SizesOffsetsAndSequentialReadsWrapAtTheEnd) {
    std::vector<uint8_t> image(256);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
    TestBoard b(mapOf({eeprom(0x50, 1, image), eeprom(81, 2)}));
    // 256 bytes at 8-bit offsets: a 4-byte read from 254 runs on to 0 and 1.
    EXPECT_EQ(b.read(0x50, 24, 254),
              (0xFEll ^ 0x5A) << 24 | (0xFFll ^ 0x5A) << 16 | (0x00 ^ 0x5A) << 8 | (0x01 ^ 0x5A));
    // 8 KiB at 16-bit offsets, unprogrammed bytes read 0xFF.
    EXPECT_EQ(b.read(81, 26, 0x1FF0), 0xFFFFFFFFll);
    EXPECT_EQ(b.bus->chipAs<Eeprom>(81)->size(), 8192u);
}

TEST_F(EepromOnVirtualClock, NacksItsAddressDuringTheWriteCycle) {
    TestBoard b(mapOf({eeprom(80, 1)}));
    Transaction w{80, {Segment::write({0x10, 0x01, 0x02, 0x03, 0x04})}};
    ASSERT_TRUE(b.bus->transfer(w).ok());
    Transaction r = makeTransaction(80, 24, 0x10);
    EXPECT_EQ(b.bus->transfer(r).outcome, Outcome::AddressNack);
    pass(Eeprom::kWriteCycleMs - 1);
    EXPECT_FALSE(b.bus->probe(80));
    pass(1);
    ASSERT_TRUE(b.bus->transfer(r).ok());
    EXPECT_EQ(r.segments.back().bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Eeprom, DriversPollThroughTheWriteCycle) {
    TestBoard b(mapOf({eeprom(80, 1)}));
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(b.write(80, 24, 4 * i, 0xA0B0C0D0u + i)) << i;
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(b.read(80, 24, 4 * i), 0xA0B0C0D0ll + i) << i;
}

TEST(Eeprom, PageWritesWrapWithinTheirPage) {
    TestBoard b(mapOf({eeprom(80, 1)}));
    // Four bytes from offset 6 of an 8-byte page: the last two land at 0 and 1 of that page.
    ASSERT_TRUE(b.write(80, 24, 6, 0x11223344));
    std::vector<uint8_t> d = b.bus->chipAs<Eeprom>(80)->contents(*b.bus);
    EXPECT_EQ(d[6], 0x11);
    EXPECT_EQ(d[7], 0x22);
    EXPECT_EQ(d[0], 0x33);
    EXPECT_EQ(d[1], 0x44);
    EXPECT_EQ(d[8], 0xFF);
}

TEST(Eeprom, WriteProtectNacksTheDataAndKeepsTheContents) {
    ChipSpec e = eeprom(81, 2, std::vector<uint8_t>(16, 0x42));
    TestBoard b(mapOf({e}));
    b.world->values = {{"eepromwp", "1"}};
    b.bus = makeBus(*b.state, b.world, mapOf({e}));
    EXPECT_FALSE(b.write(81, 3, 0x0004, 0x99));
    EXPECT_EQ(b.read(81, 2, 0x0004), 0x42);
}

TEST(Eeprom, ImageFirstThenWhatWasWrittenAcrossCloseAndReopen) {
    std::string folder = kivo::test::freshDir("eeprom-state");
    {
        TestBoard b(mapOf({eeprom(80, 1, {0xDE, 0xAD})}), folder);
        EXPECT_EQ(b.read(80, 8, 0), 0xDEAD);
        ASSERT_TRUE(b.write(80, 1, 1, 0xEF));
    }
    // Opened again (a new bus and state object), the image no longer counts.
    TestBoard again(mapOf({eeprom(80, 1, {0x00, 0x00})}), folder);
    EXPECT_EQ(again.read(80, 8, 0), 0xDEEF);
}

TEST(Eeprom, WrittenInOneProcessReadInAnother) {
    TestBoard b(mapOf({eeprom(81, 2)}));
    ASSERT_TRUE(b.write(81, 27, 0x1FE0, 0x0102AA55));
    std::string out;
    ASSERT_EQ(kivo::test::runCommand(
                  kivo::test::testProgram("i2c_peer") + " read " + b.folder + " 81 0x1FE0 4", &out),
              0);
    EXPECT_EQ(out, "0102aa55\n");
    ASSERT_EQ(kivo::test::runCommand(kivo::test::testProgram("i2c_peer") + " write " + b.folder +
                                     " 81 0x0100 c3 3c"),
              0);
    EXPECT_EQ(b.read(81, 10, 0x0100), 0xC33C);
}

TEST(Eeprom, BoxProgrammingRequestRewritesTheNameBlockAndAnswers) {
    BoardConfig c;
    c.kind = "800";
    for (bool protect : {false, true}) {
        TestBoard b(chipMapFor(c, 1236, 7115));
        if (protect) {
            b.world->values = {{"eepromwp", "1"}};
            b.bus = makeBus(*b.state, b.world, chipMapFor(c, 1236, 7115));
        }
        Eeprom* e = b.bus->chipAs<Eeprom>(81);
        std::vector<uint8_t> wiped = e->contents(*b.bus);
        std::fill(wiped.begin() + Eeprom::kNameBlock, wiped.begin() + Eeprom::kNameBlock + 16, 0x00);
        e->setContents(*b.bus, wiped);
        EXPECT_EQ(b.read(81, 10, 0xAA55), protect ? Eeprom::kNotProgrammed : Eeprom::kProgrammed);
        EXPECT_EQ(b.read(81, 26, Eeprom::kNameBlock), protect ? 0 : 0x64110008) << protect;
        // Any other offset is a plain read.
        EXPECT_EQ(b.read(81, 10, 0x0A00), 0xFFFF);
    }
}

// The boards file's image in place of the family's own; one that is no image (a folder, a device that
// never ends, a file larger than any EEPROM) is skipped with its name and reason on the debug output.
TEST(Eeprom, AnImageFileThatCannotBeTakenLeavesTheFamilysImage) {
    const std::string dir = kivo::test::freshDir("eeprom-images");
    BoardConfig c;
    c.kind = "800";
    const auto factory = chipMapFor(c, 1236, 7115).at(81)->image;
    ASSERT_FALSE(factory.empty());
    c.eeprom = dir + "/mine.bin";
    kivo::test::writeFile(c.eeprom, "\x12\x34");
    EXPECT_EQ(chipMapFor(c, 1236, 7115).at(81)->image, (std::vector<uint8_t>{0x12, 0x34}));

    const std::string big = dir + "/big.bin";
    kivo::test::writeFile(big, std::string(1024 * 1024, 'x'));
    std::vector<std::string> debug;
    kivo::win::testing::setDebugCapture([&](const std::string& text) { debug.push_back(text); });
    for (const std::string& name : {dir, std::string("/dev/zero"), big}) {
        c.eeprom = name;
        EXPECT_EQ(chipMapFor(c, 1236, 7115).at(81)->image, factory) << name;
        ASSERT_FALSE(debug.empty()) << name;
        EXPECT_NE(debug.back().find("\"" + name + "\""), std::string::npos) << debug.back();
        EXPECT_NE(debug.back().find("skipped"), std::string::npos) << debug.back();
    }
    kivo::win::testing::setDebugCapture({});
}

namespace {

// The id word and UTF-16 name a programming request left in the name block.
std::pair<uint32_t, std::string> nameBlock(const std::vector<uint8_t>& d) {
    uint32_t id = 0;
    for (int i = 3; i >= 0; --i) id = id << 8 | d[Eeprom::kNameBlock + static_cast<uint32_t>(i)];
    std::string name;
    for (uint32_t at = Eeprom::kNameBlock + 4; at + 1 < Eeprom::kNameBlock + Eeprom::kNameBlockSize && d[at];
         at += 2)
        name += static_cast<char>(d[at]);
    return {id, name};
}

}  // namespace

TEST(Eeprom, BoxProgramsTheIdAndNameOfTheRequestedModelCodeOnly) {
    struct Case {
        const char* kind;
        uint16_t code;
        uint16_t answer;
        uint32_t id;  // 0: the name block is left as it was
        const char* name;
    };
    const Case cases[] = {
        {"800", 0xAA77, Eeprom::kProgrammed, 0x08001164, "Penrith"},
        {"800", 0xAA66, Eeprom::kProgrammed, 0x06001164, "ENCODEX SUITE"},
        {"800", 0xAA97, Eeprom::kProgrammed, 0x09001164, "Penrith"},
        {"608", 0xAA88, Eeprom::kProgrammed, 0x06001164, "Penrith"},
        // Codes of other families that this kind does not program.
        {"800", 0xAA95, Eeprom::kNotProgrammed, 0, ""},
        {"680", 0xAA42, Eeprom::kNotProgrammed, 0, ""},
    };
    for (const Case& k : cases) {
        BoardConfig c;
        c.kind = k.kind;
        TestBoard b(chipMapFor(c, 1236, 7115));
        Eeprom* e = b.bus->chipAs<Eeprom>(81);
        std::vector<uint8_t> wiped = e->contents(*b.bus);
        std::fill(wiped.begin() + Eeprom::kNameBlock,
                  wiped.begin() + Eeprom::kNameBlock + Eeprom::kNameBlockSize, 0x00);
        wiped[Eeprom::kNameBlock] = 0x42;
        e->setContents(*b.bus, wiped);
        EXPECT_EQ(b.read(81, 10, k.code), k.answer) << k.kind << " " << std::hex << k.code;
        auto [id, name] = nameBlock(e->contents(*b.bus));
        if (k.id) {
            EXPECT_EQ(id, k.id) << std::hex << k.code;
            EXPECT_EQ(name, k.name) << std::hex << k.code;
        } else {
            EXPECT_EQ(id, 0x42u) << std::hex << k.code;
        }
    }
}
