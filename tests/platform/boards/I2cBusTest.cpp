// The simulated I2C bus: wire order, the one transfer-format rule, the log and the faults tests set.
#include <gtest/gtest.h>

#include "boards/i2c/Eeprom.h"
#include "i2c_fixture.h"

using namespace i2ctest;

namespace {

// Gives one inner list for each segment. A read segment has no data before the transfer, so its
// length is shown as that many 0xEE bytes and a table can check it like written bytes.
std::vector<std::vector<uint8_t>> wire(const Transaction& t) {
    std::vector<std::vector<uint8_t>> out;
    for (const Segment& s : t.segments) out.push_back(s.read ? std::vector<uint8_t>(s.count, 0xEE) : s.bytes);
    return out;
}

}  // namespace

TEST(TransferFormat, CodesFollowTheOneRule) {
    // Bit 0 means write, and bits 3 and 4 hold the data count less one. The sub-address has one
    // byte, two with 2 added, three with 4 added and none with 32. So 26 = 16 + 8 + 2 reads four
    // bytes at a two-byte sub-address, and 0x0D = 8 + 4 + 1 writes two bytes after three.
    struct Case {
        int code;
        bool write;
        int sub, data;
    } cases[] = {
        {0, false, 1, 1},  {1, true, 1, 1},   {2, false, 2, 1},  {8, false, 1, 2},   {10, false, 2, 2},
        {11, true, 2, 2},  {16, false, 1, 3}, {18, false, 2, 3}, {24, false, 1, 4},  {26, false, 2, 4},
        {32, false, 0, 1}, {56, false, 0, 4}, {57, true, 0, 4},  {0x0D, true, 3, 2}, {0x39, true, 0, 4},
    };
    for (const Case& c : cases) {
        TransferFormat f = TransferFormat::decode(c.code);
        EXPECT_EQ(f.write, c.write) << c.code;
        EXPECT_EQ(f.subAddressBytes, c.sub) << c.code;
        EXPECT_EQ(f.dataBytes, c.data) << c.code;
    }
}

// The byte sequences the boards' drivers send for typical transfers; 0xEE marks a byte read.
TEST(TransferFormat, TransactionsCarrySubAddressAndDataMostSignificantFirst) {
    using Bytes = std::vector<std::vector<uint8_t>>;
    // A write is one segment with the data right behind the sub-address; a read puts the
    // sub-address in a segment of its own. Format 17 = 16 + 1 has one sub-address byte and three
    // data bytes, so value 0x161044 at register 0 gives 00 16 10 44. Format 32 has no sub-address,
    // so the 0x55 never reaches the wire.
    struct Case {
        const char* what;
        int format;
        uint32_t reg, value;
        Bytes expected;
    } cases[] = {
        {"decoder status read", 0, 0x1F, 0, {{0x1F}, {0xEE}}},
        {"byte write", 1, 0x0A, 0x80, {{0x0A, 0x80}}},
        {"PLL bytes as register and value words", 11, 0x0650, 0x8EA0, {{0x06, 0x50, 0x8E, 0xA0}}},
        {"programming request read", 10, 0xAA55, 0, {{0xAA, 0x55}, {0xEE, 0xEE}}},
        {"IF block", 17, 0, 0x161044, {{0x00, 0x16, 0x10, 0x44}}},
        {"four bytes after the register", 25, 0x04, 0x12345678, {{0x04, 0x12, 0x34, 0x56, 0x78}}},
        {"EEPROM read at a 16-bit offset", 26, 0x1FE0, 0, {{0x1F, 0xE0}, {0xEE, 0xEE, 0xEE, 0xEE}}},
        {"address-only read", 32, 0x55, 0, {{0xEE}}},
        {"four bytes, no sub-address", 56, 0, 0, {{0xEE, 0xEE, 0xEE, 0xEE}}},
        {"PLL word, no sub-address", 57, 0, 0x06508EA0, {{0x06, 0x50, 0x8E, 0xA0}}},
        {"two bytes after a one-byte register", 8, 2, 0, {{0x02}, {0xEE, 0xEE}}},
        {"three data bytes at a 16-bit register", 19, 0x464, 0xACAC00, {{0x04, 0x64, 0xAC, 0xAC, 0x00}}},
        {"audio processor word", 0x0D, 0x120013, 0x0200, {{0x12, 0x00, 0x13, 0x02, 0x00}}},
    };
    for (const Case& c : cases) {
        Transaction t = makeTransaction(0x21, c.format, c.reg, c.value);
        EXPECT_EQ(t.address, 0x21) << c.what;
        EXPECT_EQ(wire(t), c.expected) << c.what;
    }
}

TEST(I2cBus, ReadsAssembleMostSignificantByteFirstAfterARepeatedStart) {
    TestBoard b(mapOf({[] {
        ChipSpec e = chipAt(ChipKind::Eeprom, 81);
        e.offsetBytes = 2;
        // The image has 0x2000 bytes, so the four at 0x1FE0 to 0x1FE3 lie inside it, and an offset
        // that high needs both offset bytes.
        e.image.assign(0x2000, 0);
        e.image[0x1FE0] = 0x11, e.image[0x1FE1] = 0x22, e.image[0x1FE2] = 0x33, e.image[0x1FE3] = 0x44;
        return e;
    }()}));
    EXPECT_EQ(b.read(81, 26, 0x1FE0), 0x11223344);
    std::vector<LogEntry> log = b.bus->log();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].transaction.segments.size(), 2u);
    EXPECT_FALSE(log[0].transaction.segments[0].read);
    EXPECT_EQ(log[0].transaction.segments[0].bytes, (std::vector<uint8_t>{0x1F, 0xE0}));
    EXPECT_TRUE(log[0].transaction.segments[1].read);
    // After the transfer the log's read segment holds the bytes the chip returned.
    EXPECT_EQ(log[0].transaction.segments[1].bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(log[0].result.ok());
}

TEST(I2cBus, AnEmptyAddressNacksAndAFailedReadGivesZero) {
    TestBoard b(mapOf({chipAt(ChipKind::W83l785, 45)}));
    // 77 is there to be overwritten: a failed read has to store 0 and not leave the caller's old
    // value.
    uint32_t v = 77;
    EXPECT_FALSE(readRegister(*b.bus, 46, 0, 0, &v));
    EXPECT_EQ(v, 0u);
    // Checked before the probes below, so the failed read is the only transfer that can be in the
    // log.
    ASSERT_EQ(b.bus->log().size(), 1u);
    EXPECT_EQ(b.bus->log()[0].result.outcome, Outcome::AddressNack);
    EXPECT_TRUE(b.bus->probe(45));
    EXPECT_FALSE(b.bus->probe(46));
}

TEST(I2cBus, FaultsNackBusyAndBusErrorAreSharedThroughTheBoardState) {
    TestBoard b(mapOf({chipAt(ChipKind::W83l785, 45)}));
    // A second bus on the same state, as another process builds it.
    BoardState other(b.folder);
    auto peer = makeBus(other, b.world, mapOf({chipAt(ChipKind::W83l785, 45)}));

    b.bus->setNack(45, true);
    EXPECT_FALSE(peer->probe(45));
    b.bus->setNack(45, false);
    EXPECT_TRUE(peer->probe(45));

    // The count of 2 is used up by both buses together: one refusal for the peer, one for this
    // bus, and the third probe gets through.
    b.bus->setBusy(45, 2);
    EXPECT_FALSE(peer->probe(45));
    EXPECT_FALSE(b.bus->probe(45));
    EXPECT_TRUE(peer->probe(45));

    // Two transfers still pass, the write here and the peer's probe. From the third on both buses
    // fail until clearFaults, after which the 0x50 written before the fault reads back.
    b.bus->setBusErrorAfter(2);
    EXPECT_TRUE(b.write(45, 1, 72, 0x50));
    EXPECT_TRUE(peer->probe(45));
    Transaction t = makeTransaction(45, 0, 72);
    EXPECT_EQ(b.bus->transfer(t).outcome, Outcome::BusError);
    EXPECT_EQ(peer->probe(45), false);
    b.bus->clearFaults();
    EXPECT_EQ(b.read(45, 0, 72), 0x50);
}

TEST(I2cBus, LogKeepsWrittenBytesUpToTheNack) {
    ChipSpec e = chipAt(ChipKind::Eeprom, 80);
    TestBoard b(mapOf({e}));
    b.world->values = {{"eepromwp", "1"}};
    // The bus is built again after the world's values change, so the EEPROM is made with eepromwp
    // already set to 1.
    b.bus = makeBus(*b.state, b.world, mapOf({e}));
    Transaction t{80, {Segment::write({0x10, 0xAB, 0xCD})}};
    TransferResult r = b.bus->transfer(t);
    EXPECT_EQ(r.outcome, Outcome::DataNack);
    // Bytes count from 0: 0x10, the offset, is accepted, and 0xAB at index 1 is refused. The log
    // keeps the refused byte, while 0xCD was never sent and is missing from it.
    EXPECT_EQ(r.byte, 1u);
    EXPECT_EQ(b.bus->log().back().transaction.segments[0].bytes, (std::vector<uint8_t>{0x10, 0xAB}));
}
