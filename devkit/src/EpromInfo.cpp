// Packing and unpacking of the EEPROM information record and its code tables.
#include "EpromInfo.h"

#include <cmath>

#include "ConexantRegistry.h"

namespace {

// Packs device facts into bit fields of a word array and reads them back, translating between the
// program's own numbers and the compact codes stored in the record. The setters look a code up in
// a table, or limit the value, and store it with setField; several also mirror it to the registry
// when given a mirror kind. The getters reverse this through getField and give a fallback for
// codes they do not know. Lookups in both directions share one table, so app numbers and codes
// must each stay unique within it.
struct CodePair {
    int app;
    int code;
};

// These codes are stored in the boards' records, so changing one alters how existing records read.
// 0 is not listed because it means no known kind.
constexpr CodePair kHardwareCodes[] = {
    {800, 1},  {608, 2},  {680, 3},   {600, 5},  {150, 7},   {160, 8},  {835, 9},  {880, 10},
    {101, 11}, {850, 12}, {602, 13},  {855, 14}, {6801, 15}, {660, 16}, {400, 17}, {301, 18},
    {618, 19}, {881, 20}, {3001, 21}, {302, 22}, {701, 23},  {700, 24},
};

constexpr CodePair kTunerCodes[] = {
    {1236, 1},   {12363, 4},  {2136, 6},   {1216, 8},  {2116, 10}, {21160, 12}, {21161, 14}, {21164, 16},
    {21166, 20}, {2146, 26},  {12560, 33}, {2156, 35}, {3262, 37}, {3263, 39},  {3265, 50},  {3267, 52},
    {5262, 55},  {5263, 58},  {5265, 60},  {5267, 62}, {6262, 65}, {6263, 68},  {6265, 70},  {6267, 75},
    {12367, 77}, {12369, 78}, {12368, 80}, {6269, 82}, {6270, 83}, {1246, 22},  {1256, 30},
};

// Standard 0 has a code of its own, 30. An unlisted standard is stored as 0 and also reads back as
// standard 0.
constexpr CodePair kTvSystemCodes[] = {
    {0, 30},     {4673, 18}, {8769, 19},  {16913, 1},  {16961, 15}, {33297, 2},  {37393, 3},
    {37441, 16}, {41489, 4}, {49425, 21}, {49426, 10}, {49441, 6},  {33345, 17}, {49442, 5},
    {49681, 11}, {49682, 9}, {49697, 8},  {49698, 7},  {50466, 22},
};

// The caller chooses the value for "not listed", since 0 and -1 both serve in this code.
template <size_t N>
int codeOf(const CodePair (&table)[N], int app, int none) {
    for (const CodePair& p : table)
        if (p.app == app) return p.code;
    return none;
}

template <size_t N>
int appOf(const CodePair (&table)[N], int code, int none) {
    for (const CodePair& p : table)
        if (p.code == code) return p.app;
    return none;
}

// lastBit may be 32, which maskOf treats as 31; a field never spans two words.
bool inRange(EpromField f) {
    return f.word >= 0 && f.word < EPROM_INFO_WORDS && f.firstBit >= 0 && f.lastBit <= 32 &&
           f.firstBit <= f.lastBit && f.firstBit < 32;
}

uint32_t maskOf(EpromField f) {
    const int last = f.lastBit > 31 ? 31 : f.lastBit;
    const int width = last - f.firstBit + 1;
    // Both end bits count: 8 to 15 is 8 bits wide and gives 0xFF. The full width is handled apart
    // because shifting a 32-bit value by 32 is undefined.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

void mirror(int kind, const char* name, int value) {
    ConexantRegTool(kind).writeValue(name, value);
}

}  // namespace

int EpromInfo::getField(const uint32_t* words, EpromField f) {
    // -1 marks an invalid field, but a full 32-bit field with all bits set also reads as -1.
    if (!inRange(f)) return -1;
    return static_cast<int>((words[f.word] >> f.firstBit) & maskOf(f));
}

void EpromInfo::setField(uint32_t* words, EpromField f, uint32_t value) {
    if (!inRange(f)) return;
    const uint32_t mask = maskOf(f);
    // Clears the field, then puts in the value cut to its width, leaving the neighbours alone:
    // 0x1FF into bits 8 to 15 of 0x12345678 gives 0x1234FF78.
    words[f.word] = (words[f.word] & ~(mask << f.firstBit)) | ((value & mask) << f.firstBit);
}

int EpromInfo::getTunerType(const uint32_t* words) {
    // Without the marker that setTunerType writes, the tuner code is not trusted to mean anything.
    if (getField(words, eprom_fields::EpromGlobalId) != EPROM_GLOBAL_ID) return -1;
    return tunerTypeOfCode(getField(words, eprom_fields::TunerModuleId));
}

void EpromInfo::setTunerType(int mirrorKind, uint32_t* words, int tunerType) {
    // An unlisted type is stored as code 0, which getTunerType reads back as -1.
    const int code = tunerCodeOfType(tunerType);
    setField(words, eprom_fields::EpromGlobalId, EPROM_GLOBAL_ID);
    setField(words, eprom_fields::TunerModuleId, static_cast<uint32_t>(code));
    if (mirrorKind != EPROM_NO_MIRROR) mirror(mirrorKind, "_TunerModuleId", code);
}

void EpromInfo::setDateTime(int, uint32_t* words, double days) {
    // Days become whole minutes, with the fraction dropped: 2.5 days is stored as 3600.
    setField(words, eprom_fields::DateTimeID, static_cast<uint32_t>(std::trunc(days * 24.0 * 60.0)));
}

void EpromInfo::getDateTime(const uint32_t* words, double* days) {
    // Reads all of word 1 as minutes: 3600 gives 2.5 days.
    if (days) *days = static_cast<double>(words[1]) / 1440.0;
}

void EpromInfo::setHardwareId(int mirrorKind, uint32_t* words, int kind, int subId) {
    const int code = hardwareCodeOfKind(kind);
    // An unknown kind also loses its sub id, so no sub id is stored without a kind.
    const int sub = code == 0 ? 0 : subId;
    setField(words, eprom_fields::KivoHwID, static_cast<uint32_t>(code));
    setField(words, eprom_fields::KivoHwSubID, static_cast<uint32_t>(sub));
    if (mirrorKind != EPROM_NO_MIRROR) {
        mirror(mirrorKind, "_KivoHwID", code);
        // Mirrors the field as read back, so the registry shows the value after it was cut to the
        // field's width.
        mirror(mirrorKind, "_KivoHwSubID", getField(words, eprom_fields::KivoHwSubID));
    }
}

void EpromInfo::getHardwareId(const uint32_t* words, int* kind, int* subId) {
    const int k = kindOfHardwareCode(getField(words, eprom_fields::KivoHwID));
    if (kind) *kind = k;
    if (subId) *subId = k == 0 ? 0 : getField(words, eprom_fields::KivoHwSubID);
}

void EpromInfo::setMtsId(int mirrorKind, uint32_t* words, int mtsType) {
    const int id = mtsType >= 1 && mtsType <= 13 ? mtsType : 0;
    setField(words, eprom_fields::EpromMtsId, static_cast<uint32_t>(id));
    if (mirrorKind != EPROM_NO_MIRROR) mirror(mirrorKind, "_EpromMtsId", id);
}

int EpromInfo::getMtsId(const uint32_t* words) {
    const int id = getField(words, eprom_fields::EpromMtsId);
    // 0, 8 and everything above 13 read as 8. A type of 20 is therefore stored as 0 and comes back
    // as 8.
    return (id >= 1 && id <= 7) || (id >= 9 && id <= 13) ? id : 8;
}

void EpromInfo::setTunerSysId(int mirrorKind, uint32_t* words, int videoStandard) {
    const int code = tvSystemCodeOfStandard(videoStandard);
    setField(words, eprom_fields::TunerSysId, static_cast<uint32_t>(code));
    // Mirrored even without a kind: then under the PCI cards' key.
    mirror(mirrorKind, "_TunerSysId", code);
}

int EpromInfo::getTunerSysId(const uint32_t* words) {
    return standardOfTvSystemCode(getField(words, eprom_fields::TunerSysId));
}

int EpromInfo::hardwareCodeOfKind(int kind) {
    return codeOf(kHardwareCodes, kind, 0);
}
int EpromInfo::kindOfHardwareCode(int code) {
    return code == 0 ? 0 : appOf(kHardwareCodes, code, 0);
}
int EpromInfo::tunerCodeOfType(int tunerType) {
    return codeOf(kTunerCodes, tunerType, 0);
}
int EpromInfo::tunerTypeOfCode(int code) {
    // Unlike the other two reverse lookups, an unknown code gives -1 here.
    return appOf(kTunerCodes, code, -1);
}
int EpromInfo::tvSystemCodeOfStandard(int videoStandard) {
    return codeOf(kTvSystemCodes, videoStandard, 0);
}
int EpromInfo::standardOfTvSystemCode(int code) {
    return appOf(kTvSystemCodes, code, 0);
}
