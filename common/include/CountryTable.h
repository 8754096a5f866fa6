// The static country table: one row per country and language, shared by the channel database and the GEO
// tools.
#pragma once

#include <cstdint>

// One row of the country table. Field order is part of the contract between libraries.
struct ChannelType {
    int32_t geoId;     // Windows GEO id; negative for areas without one
    const char* iso3;  // ISO 3166-1 alpha-3, "XX"/"XXX" where none
    const char* englishName;
    int32_t dialCode;
    int32_t lcid;  // 0 where the row names no language
    int32_t flag;  // usual tuner source: 1 air, 0 cable
    int32_t cableMtsSys;
    int32_t airMtsSys;
    int32_t cableTunerSys;
    int32_t cableVideoStd;
    int32_t cableChSys;
    int32_t airTunerSys;
    int32_t airVideoStd;
    int32_t airChSys;
    int32_t listKey;             // set when the country list is built
    char localCountryName[256];  // filled when the country list is built
};

inline constexpr int COUNTRY_TABLE_ROWS = 245;

// Lives in the library's writable data: building the country list fills listKey and localCountryName.
// Each module that links the table has its own copy.
extern ChannelType countryChSys[COUNTRY_TABLE_ROWS];
