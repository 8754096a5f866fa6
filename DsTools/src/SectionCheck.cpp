// Integrity checks of MPEG-2 PSI/SI sections: length bounds and CRC-32.
#include "SectionCheck.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Table id, the two length bytes, five header bytes of the long syntax, and the CRC.
constexpr size_t kMinLongSection = 3 + 5 + 4;

}  // namespace

uint32_t mpeg2Crc32(const unsigned char* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

size_t checkedSectionSize(const unsigned char* section, size_t available) {
    if (!section || available < 3) return 0;
    if (!(section[1] & 0x80)) return 0;  // short syntax: PAT, PMT and SDT always use the long one
    const int sectionLength = sectionLengthOf(section);
    if (sectionLength > PSI_MAX_SECTION_LENGTH) return 0;
    const size_t size = 3 + static_cast<size_t>(sectionLength);
    if (size < kMinLongSection || size > available) return 0;
    return mpeg2Crc32(section, size) == 0 ? size : 0;
}
