// Constant records of the tuner modules: PLL programming values per TV system group and the module table.
#pragma once

#include <cstdint>

// Programming values of one module for one group of TV systems; frequencies in units of 100 Hz.
struct PllBandParams {
    uint8_t control;  // PLL control byte
    int32_t unused1;
    int32_t unused2;
    int32_t unused3;
    int32_t ifOffset;      // 389000 = 38.90 MHz
    uint8_t ifBytes[4];    // IF demodulator registers (three are written)
    uint8_t bandBytes[4];  // low, mid, high band switch; spare
    int32_t limit1;
    int32_t limit2;
    int32_t limit3;
    int32_t limit4;
    uint8_t fifthByte;  // fifth PLL byte of the tuner type 0x10
};

struct TunerSystemParams {
    int32_t tvSystem;             // 0 ends the list
    const PllBandParams* params;  // null for the double-conversion modules
};

struct TunerModuleInfo {
    int32_t tunerId;
    int32_t manufacturerId;
    const char* name;
    int32_t tunerType;
    TunerSystemParams systems[12];
};

inline constexpr int TUNER_MODULE_COUNT = 30;
extern const TunerModuleInfo tunerModules[TUNER_MODULE_COUNT];

// Maker names by manufacturer id; null for an id without one.
const char* tunerMakerName(int manufacturerId);
// Name of a TV system code known to the tuner database; "Error" for any other.
const char* tvSystemName(int tvSystem);
