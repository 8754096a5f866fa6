// The EEPROM information record: field packing, the code tables both ways, the edge cases of the
// getters, and the driver parameters the setters mirror.
#include <gtest/gtest.h>

#include <cstring>

#include "ConexantRegistry.h"
#include "EpromInfo.h"
#include "win/registry.h"

namespace {

namespace f = eprom_fields;

// Exercises a record of four 32-bit words in which small codes are packed as bit fields. The
// lowest layer reads and writes single fields, and the typed setters and getters translate
// hardware kinds, tuner types and TV standards to codes and back on top of it. Setters also take a
// kind that selects a driver key where the code is mirrored; most tests pass EPROM_NO_MIRROR to
// stay clear of it, and the last one reads the mirrored values back.
TEST(EpromInfo, FieldsReadAndWriteTheirBitsOnly) {
    uint32_t w[4] = {0xFFFFFFFF, 0, 0x12345678, 0};
    EXPECT_EQ(0xFFFF, EpromInfo::getField(w, f::TunerModuleId));
    // In 0x12345678 this field is the second lowest byte, 0x56, and the tuner system is the top
    // byte, 0x12.
    EXPECT_EQ(0x56, EpromInfo::getField(w, f::KivoHwID));
    EXPECT_EQ(0x12, EpromInfo::getField(w, f::TunerSysId));
    EpromInfo::setField(w, f::KivoHwID, 0xAB);
    EXPECT_EQ(0x1234AB78u, w[2]);
    // A value wider than its field is cut to it: the neighbours stay.
    EpromInfo::setField(w, f::KivoHwSubID, 0x1FF);
    EXPECT_EQ(0x1234ABFFu, w[2]);
    EpromInfo::setField(w, f::DateTimeID, 0xDEADBEEF);
    EXPECT_EQ(0xDEADBEEFu, w[1]);
    // Descriptors out of range read -1 and write nothing.
    const EpromField bad[] = {{4, 0, 7}, {-1, 0, 7}, {0, 8, 40}, {0, 9, 3}};
    // A descriptor is word, low bit, high bit. Words 4 and -1 lie outside the record, bit 40 is
    // past the end of a word, and 9 down to 3 runs backwards.
    for (EpromField b : bad) {
        EXPECT_EQ(-1, EpromInfo::getField(w, b));
        uint32_t before[4] = {w[0], w[1], w[2], w[3]};
        // Zero is written because word 0 is all ones, so a stray write there would show.
        EpromInfo::setField(w, b, 0);
        EXPECT_EQ(0, std::memcmp(before, w, sizeof w));
    }
}

TEST(EpromInfo, HardwareKindsRoundTripAndUnknownsGiveZero) {
    // Kinds such as 6801 do not fit the eight-bit field, so the record holds a table code instead;
    // 680, for example, is stored as 3.
    const int kinds[] = {800, 608,  680, 600, 150, 160, 835, 880,  101, 850, 602,
                         855, 6801, 660, 400, 301, 618, 881, 3001, 302, 701, 700};
    for (int kind : kinds) {
        uint32_t w[4] = {};
        EpromInfo::setHardwareId(EPROM_NO_MIRROR, w, kind, 7);
        int k = 0, sub = 0;
        EpromInfo::getHardwareId(w, &k, &sub);
        EXPECT_EQ(kind, k);
        EXPECT_EQ(7, sub);
    }
    uint32_t w[4] = {};
    EpromInfo::setHardwareId(EPROM_NO_MIRROR, w, 999, 7);
    // An unknown kind leaves the sub id unwritten too, although 7 was passed.
    EXPECT_EQ(0u, w[2]);
    EpromInfo::setField(w, f::KivoHwID, 77);
    EpromInfo::setField(w, f::KivoHwSubID, 3);
    int k = -1, sub = -1;
    // Code 77 belongs to no kind, so both outputs become 0 and the stored sub id 3 is not
    // reported.
    EpromInfo::getHardwareId(w, &k, &sub);
    EXPECT_EQ(0, k);
    EXPECT_EQ(0, sub);
}

TEST(EpromInfo, TunerTypesNeedTheValidRecordMark) {
    const int types[] = {1236, 12363, 2136,  1216,  2116,  21160, 21161, 21164, 21166, 2146, 12560,
                         2156, 3262,  3263,  3265,  3267,  5262,  5263,  5265,  5267,  6262, 6263,
                         6265, 6267,  12367, 12369, 12368, 6269,  6270,  1246,  1256};
    for (int t : types) {
        uint32_t w[4] = {};
        EpromInfo::setTunerType(EPROM_NO_MIRROR, w, t);
        // The setter writes the record mark itself, which is what lets the getter accept the type.
        EXPECT_EQ(EPROM_GLOBAL_ID, EpromInfo::getField(w, f::EpromGlobalId));
        EXPECT_EQ(t, EpromInfo::getTunerType(w));
    }
    uint32_t w[4] = {};
    EpromInfo::setTunerType(EPROM_NO_MIRROR, w, 4242);
    EXPECT_EQ(0, EpromInfo::getField(w, f::TunerModuleId));
    EXPECT_EQ(-1, EpromInfo::getTunerType(w));
    // A known code without the record mark is no tuner.
    uint32_t unmarked[4] = {1, 0, 0, 0};
    EXPECT_EQ(-1, EpromInfo::getTunerType(unmarked));
}

TEST(EpromInfo, StandardsMtsAndDates) {
    // Standard 0 has a code of its own, 30, so it differs from a field that was never written,
    // which holds 0.
    const std::pair<int, int> standards[] = {{0, 30},     {4673, 18}, {8769, 19},  {16913, 1}, {16961, 15},
                                             {33297, 2},  {37393, 3}, {37441, 16}, {41489, 4}, {49425, 21},
                                             {49426, 10}, {49441, 6}, {33345, 17}, {49442, 5}, {49681, 11},
                                             {49682, 9},  {49697, 8}, {49698, 7},  {50466, 22}};
    for (auto [standard, code] : standards) {
        uint32_t w[4] = {};
        EpromInfo::setTunerSysId(600, w, standard);
        EXPECT_EQ(code, EpromInfo::getField(w, f::TunerSysId)) << standard;
        EXPECT_EQ(standard, EpromInfo::getTunerSysId(w));
    }
    uint32_t w[4] = {};
    EpromInfo::setTunerSysId(600, w, 12345);
    EXPECT_EQ(0, EpromInfo::getField(w, f::TunerSysId));

    const std::pair<int, int> mts[] = {{1, 1}, {7, 7}, {8, 8}, {0, 8}, {13, 13}, {14, 8}, {-3, 8}};
    for (auto [in, out] : mts) {
        uint32_t r[4] = {};
        // The mask keeps the low byte of a negative input: -3 is stored as 0xFD, which the getter
        // turns into 8.
        EpromInfo::setField(r, f::EpromMtsId, static_cast<uint32_t>(in) & 0xFF);
        EXPECT_EQ(out, EpromInfo::getMtsId(r)) << in;
    }
    EpromInfo::setMtsId(EPROM_NO_MIRROR, w, 14);
    EXPECT_EQ(0, EpromInfo::getField(w, f::EpromMtsId));

    EpromInfo::setDateTime(EPROM_NO_MIRROR, w, 1.5);
    // Dates are kept as whole minutes: 1.5 days * 1440 = 2160.
    EXPECT_EQ(2160u, w[1]);
    double days = 0;
    EpromInfo::getDateTime(w, &days);
    EXPECT_DOUBLE_EQ(1.5, days);
    EpromInfo::setDateTime(EPROM_NO_MIRROR, w, 1.0009);  // 1441.296 minutes
    EXPECT_EQ(1441u, w[1]);
}

TEST(EpromInfo, SettersMirrorTheirCodesUnderTheKindsDriverKey) {
    uint32_t w[4] = {};
    // The first argument picks the driver key and the third is the kind stored, so the code of 680
    // lands under the key of 800.
    EpromInfo::setHardwareId(800, w, 680, 4);
    EpromInfo::setTunerType(800, w, 2136);
    EpromInfo::setMtsId(800, w, 5);
    // The tuner system is mirrored even without a kind, to the PCI cards' key.
    EpromInfo::setTunerSysId(EPROM_NO_MIRROR, w, 49442);
    int found = 0;
    ConexantRegTool usb(800);
    EXPECT_EQ(3, usb.readValue("_KivoHwID", -1, &found));
    EXPECT_EQ(4, usb.readValue("_KivoHwSubID", -1, &found));
    EXPECT_EQ(6, usb.readValue("_TunerModuleId", -1, &found));
    EXPECT_EQ(5, usb.readValue("_EpromMtsId", -1, &found));
    EXPECT_EQ(1, found);
    ConexantRegTool pci(600);
    EXPECT_EQ(5, pci.readValue("_TunerSysId", -1, &found));
    EXPECT_EQ(1, found);
    // The default comes back with found at 0, which shows that the hardware id went only to the
    // key of the kind it was given.
    EXPECT_EQ(-1, pci.readValue("_KivoHwID", -1, &found));
    EXPECT_EQ(0, found);
}

}  // namespace
