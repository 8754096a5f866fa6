// The board EEPROM information record (four 32-bit words: tuner module, programming date, hardware
// code and sub id, TV-sound decoder, tuner TV system), packed field by field, with the code tables
// that translate the record's codes to and from the application's, and the driver-parameter mirror.
#pragma once

#include <cstdint>

inline constexpr int EPROM_INFO_WORDS = 4;
// EpromGlobalId of a valid record.
inline constexpr int EPROM_GLOBAL_ID = 43605;
// What setHardwareId and friends mirror to when no hardware kind is given.
inline constexpr int EPROM_NO_MIRROR = -1;

// A field: word 0..3, bits first..last (0..32).
struct EpromField {
    int word;
    int firstBit;
    int lastBit;
};

namespace eprom_fields {
inline constexpr EpromField TunerModuleId{0, 0, 15};
inline constexpr EpromField EpromGlobalId{0, 16, 31};
inline constexpr EpromField DateTimeID{1, 0, 31};
inline constexpr EpromField KivoHwSubID{2, 0, 7};
inline constexpr EpromField KivoHwID{2, 8, 15};
inline constexpr EpromField EpromMtsId{2, 16, 23};
inline constexpr EpromField TunerSysId{2, 24, 31};
}  // namespace eprom_fields

class EpromInfo {
  public:
    // The field's value, or -1 for a field out of range.
    static int getField(const uint32_t* words, EpromField field);
    // Replaces the field's bits with the value cut to the field's width (a wider value would spill into
    // the neighbouring field); nothing for a field out of range.
    static void setField(uint32_t* words, EpromField field, uint32_t value);

    static int getTunerType(const uint32_t* words);
    static void setTunerType(int mirrorKind, uint32_t* words, int tunerType);
    static void setDateTime(int mirrorKind, uint32_t* words, double days);
    static void getDateTime(const uint32_t* words, double* days);
    static void setHardwareId(int mirrorKind, uint32_t* words, int kind, int subId);
    static void getHardwareId(const uint32_t* words, int* kind, int* subId);
    static void setMtsId(int mirrorKind, uint32_t* words, int mtsType);
    static int getMtsId(const uint32_t* words);
    static void setTunerSysId(int mirrorKind, uint32_t* words, int videoStandard);
    // The video standard of the record's TunerSysId code (0 for a code not in the table).
    static int getTunerSysId(const uint32_t* words);

    // The code tables (0 when not in the table; the reverse gives 0, or -1 for tuner types).
    static int hardwareCodeOfKind(int kind);
    static int kindOfHardwareCode(int code);
    static int tunerCodeOfType(int tunerType);
    static int tunerTypeOfCode(int code);
    static int tvSystemCodeOfStandard(int videoStandard);
    static int standardOfTvSystemCode(int code);
};
