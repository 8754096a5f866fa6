// Integrity checks of MPEG-2 PSI/SI sections received from the air: length bounds and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

// The caller's section buffer, and the longest section that PSI and SI tables may carry.
inline constexpr int PSI_SECTION_BUFFER_SIZE = 1024;
inline constexpr int PSI_MAX_SECTION_LENGTH = 1021;

// CRC-32 of MPEG-2 systems (polynomial 0x04C11DB7, initial value all ones, no reflection, no final
// inversion). Over a whole section including its CRC field the result is 0.
uint32_t mpeg2Crc32(const unsigned char* data, size_t length);

// The 12-bit section_length of bytes 1-2 (stream order).
inline int sectionLengthOf(const unsigned char* section) {
    return ((section[1] & 0x0F) << 8) | section[2];
}

// The bytes a long-syntax section occupies (3 + section_length) when it lies inside available bytes,
// carries the syntax indicator, is long enough for its header and CRC, is no longer than PSI allows and
// its CRC-32 holds; else 0. Zero bytes after a whole section keep its CRC holding, so a length that
// reaches into such padding is caught only when available is the number of bytes actually delivered.
size_t checkedSectionSize(const unsigned char* section, size_t available);
