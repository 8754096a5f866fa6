// Parsing of PAT, PMT, SDT and the service descriptor into the programme table of a multiplex.
#include "PsiTable.h"

#include <cstring>
#include <string>

#include <win/strings.h>

namespace {

inline int word16(const uchar* p) {
    return (p[0] << 8) | p[1];
}
inline int pid13(const uchar* p) {
    return ((p[0] & 0x1F) << 8) | p[1];
}
inline int length12(const uchar* p) {
    return ((p[0] & 0x0F) << 8) | p[1];
}

// UTF-16 names give at most this many characters.
constexpr size_t kMaxUtf16NameChars = 63;

std::unique_ptr<char[]> textCopy(const std::string& text) {
    auto out = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(out.get(), text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

std::unique_ptr<char[]> bytesCopy(const uchar* bytes, size_t count) {
    // A zero byte ends the text, as a C string copy would.
    std::string text(reinterpret_cast<const char*>(bytes), count);
    text.resize(std::strlen(text.c_str()));
    return textCopy(text);
}

// A long-syntax PAT whose section_length (4 to 8) leaves no room for its header and an entry, with the
// CRC in its last 4 bytes right. Shorter ones hold no CRC to check and are refused like other damage.
bool isIntactShortPat(const uchar* section, size_t available) {
    if (available < 3 || !(section[1] & 0x80)) return false;
    const size_t length = static_cast<size_t>(sectionLengthOf(section));
    return length >= 4 && length < 9 && 3 + length <= available && mpeg2Crc32(section, 3 + length) == 0;
}

}  // namespace

PsiTable::PsiTable() = default;

bool PsiTable::addSection(const uchar* section, size_t bufferSize) {
    if (!section || bufferSize < 1) return false;
    const int tableId = section[0];
    if (tableId != PSI_TABLE_ID_PAT && tableId != PSI_TABLE_ID_PMT && tableId != PSI_TABLE_ID_SDT)
        return false;
    if (tableId == PSI_TABLE_ID_PAT && isIntactShortPat(section, bufferSize)) {
        // Too short to hold an entry: the multiplex carries no programme now.
        for (auto& program : programs) program = PsiProgram{};
        programCount = 0;
        return true;
    }
    const size_t size = checkedSectionSize(section, bufferSize);
    if (size == 0) return false;
    switch (tableId) {
        case PSI_TABLE_ID_PAT:
            return parsePat(section, size);
        case PSI_TABLE_ID_PMT:
            return parsePmt(section, size);
        default:
            return parseSdt(section, size);
    }
}

PsiProgram* PsiTable::findProgram(int programNumber) {
    for (int i = 0; i < programCount; ++i)
        if (programs[i].programNumber == programNumber) return &programs[i];
    return nullptr;
}

bool PsiTable::parsePat(const uchar* section, size_t size) {
    // Entries from byte 8 up to the CRC; the checked size bounds them below 256.
    const size_t end = size - 4;
    int count = static_cast<int>((end - 8) / 4);
    if (count > PSI_MAX_PROGRAMS) count = PSI_MAX_PROGRAMS;
    for (auto& program : programs) program = PsiProgram{};
    for (int i = 0; i < count; ++i) {
        const uchar* entry = section + 8 + 4 * i;
        programs[i].programNumber = static_cast<uint16_t>(word16(entry));
        programs[i].pmtPid = static_cast<uint16_t>(pid13(entry + 2));
    }
    programCount = count;
    return true;
}

bool PsiTable::parsePmt(const uchar* section, size_t size) {
    const size_t end = size - 4;
    if (end < 12) return false;
    const int programNumber = word16(section + 3);
    const int pcrPid = pid13(section + 8);
    const size_t programInfoLength = length12(section + 10);
    size_t pos = 12 + programInfoLength;
    if (pos > end) return false;

    // Read the whole stream loop first, so that a section that runs past itself stores nothing.
    PsiProgram streams;
    while (pos < end) {
        if (pos + 5 > end) return false;
        const uchar* entry = section + pos;
        const int streamType = entry[0];
        const int pid = pid13(entry + 1);
        const size_t esInfoLength = length12(entry + 3);
        if (pos + 5 + esInfoLength > end) return false;
        if (streamType == 1 || streamType == 2) {
            streams.videoPid = static_cast<uint16_t>(pid);
        } else if ((streamType == 3 || streamType == 4 || streamType == 6) &&
                   streams.audioCount < PSI_MAX_AUDIO_STREAMS) {
            streams.audioPid[streams.audioCount] = static_cast<uint16_t>(pid);
            streams.audioStreamType[streams.audioCount] = static_cast<uint16_t>(streamType);
            ++streams.audioCount;
        }
        pos += 5 + esInfoLength;
    }

    PsiProgram* program = findProgram(programNumber);
    if (!program) return false;
    // A programme's PMT lists all its streams, so a later one replaces what an earlier one gave.
    program->pcrPid = static_cast<uint16_t>(pcrPid);
    program->videoPid = streams.videoPid;
    program->audioCount = streams.audioCount;
    std::memcpy(program->audioPid, streams.audioPid, sizeof program->audioPid);
    std::memcpy(program->audioStreamType, streams.audioStreamType, sizeof program->audioStreamType);
    return true;
}

bool PsiTable::parseSdt(const uchar* section, size_t size) {
    const size_t end = size - 4;
    if (end < 11) return false;

    // Check every service and descriptor bound before anything is stored.
    for (int pass = 0; pass < 2; ++pass) {
        const bool store = pass == 1;
        size_t pos = 11;
        while (pos < end) {
            if (pos + 5 > end) return false;
            const int serviceId = word16(section + pos);
            const size_t loopLength = length12(section + pos + 3);
            const size_t loopEnd = pos + 5 + loopLength;
            if (loopEnd > end) return false;
            size_t d = pos + 5;
            while (d < loopEnd) {
                if (d + 2 > loopEnd) return false;
                const size_t descriptorSize = 2 + static_cast<size_t>(section[d + 1]);
                if (d + descriptorSize > loopEnd) return false;
                if (section[d] == 0x48) {
                    if (!store) {
                        if (!parseServiceDescriptor(-1, section + d, descriptorSize)) return false;
                    } else {
                        parseServiceDescriptor(serviceId, section + d, descriptorSize);
                    }
                }
                d += descriptorSize;
            }
            pos = loopEnd;
        }
    }
    transportStreamId = word16(section + 3);
    originalNetworkId = word16(section + 8);
    return true;
}

bool PsiTable::parseServiceDescriptor(int serviceId, const uchar* descriptor, size_t size) {
    // tag, length, service_type, provider name length p, provider name, name length n, name.
    if (size < 4) return false;
    const size_t providerLength = descriptor[3];
    if (4 + providerLength + 1 > size) return false;
    const size_t nameLength = descriptor[4 + providerLength];
    if (5 + providerLength + nameLength > size) return false;
    if (serviceId < 0) return true;  // checking only
    PsiProgram* program = findProgram(serviceId);
    if (program) program->serviceName = decodeServiceName(descriptor + 5 + providerLength, nameLength);
    return true;
}

std::unique_ptr<char[]> decodeServiceName(const uchar* name, size_t length) {
    if (length == 0) return textCopy(std::string());
    const uchar selector = name[0];
    // 0x15 is UTF-8, the text of this system: dropping the selector gives the name as it is meant.
    if ((selector >= 0x01 && selector <= 0x05) || selector == 0x15) return bytesCopy(name + 1, length - 1);
    if (selector == 0x10) {
        // 0x10 and a two-byte table number; a shorter field holds no name.
        if (length < 3) return textCopy(std::string());
        return bytesCopy(name + 3, length - 3);
    }
    if (selector == 0x11) {
        std::string text;
        for (size_t i = 0; i < (length - 1) / 2; ++i) text.push_back(static_cast<char>(name[1 + 2 * i + 1]));
        text.resize(std::strlen(text.c_str()));
        return textCopy(text);
    }
    if (selector == 0x14) {
        std::u16string units;
        size_t characters = 0;
        for (size_t i = 0; i < (length - 1) / 2 && characters < kMaxUtf16NameChars; ++i) {
            const char16_t unit = static_cast<char16_t>((name[1 + 2 * i] << 8) | name[2 + 2 * i]);
            if (unit == 0) break;
            units.push_back(unit);
            // The low half of a pair completes the character the high half began.
            if (unit < 0xD800 || unit > 0xDBFF) ++characters;
        }
        return textCopy(kivo::win::utf16ToUtf8(units));
    }
    return bytesCopy(name, length);
}
