// Register tables of the decoders: pair tables end with register -1; record tables are counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace busdevs {

struct RegPair {
    int reg;
    int value;
};

// {16-bit register, skip flag, value}: records with skip non-zero are not written.
struct RegRecord {
    uint16_t reg;
    uint8_t skip;
    uint8_t value;
};
static_assert(sizeof(RegRecord) == 4);

extern const RegPair kSaa7114_1740Defaults[149];    // 148 writes
extern const RegPair kSaa7114_1740Lines625[13];     // 12 writes
extern const RegPair kSaa7114_1740Lines525[13];     // 12 writes
extern const RegPair kSaa7114_1740LineControl[39];  // 38 writes
extern const RegRecord kSaa7114Mode1Defaults[157];
extern const RegRecord kSaa7114Mode2Defaults[147];
extern const RegPair kSaa7115_1740Defaults[133];       // 132 writes
extern const RegPair kSaa7115_1740Lines625[22];        // 21 writes
extern const RegPair kSaa7115_1740Lines525[18];        // 17 writes
extern const RegPair kSaa7115_1740LineControl[47];     // 46 writes
extern const RegPair kSaa7115_1740LineControl625[50];  // 49 writes
extern const RegRecord kSaa7115Mode1Defaults[133];
extern const RegRecord kSaa7115ModeLines625[8];
extern const RegRecord kSaa7115ModeLines525[8];
extern const RegRecord kSaa7115Mode2Defaults[178];
extern const RegPair kSaa7173ModeTable[157];  // 156 writes
extern const RegRecord kSaa7174Table[118];

}  // namespace busdevs
