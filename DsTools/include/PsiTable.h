// The programmes of one DVB-T multiplex as its PAT, PMT and SDT sections describe them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "SectionCheck.h"

typedef unsigned char uchar;

inline constexpr int PSI_MAX_PROGRAMS = 256;
inline constexpr int PSI_MAX_AUDIO_STREAMS = 8;
inline constexpr int PSI_TABLE_ID_PAT = 0x00;
inline constexpr int PSI_TABLE_ID_PMT = 0x02;
inline constexpr int PSI_TABLE_ID_SDT = 0x42;

// One programme of the PAT with what its PMT and the SDT add.
struct PsiProgram {
    uint16_t programNumber = 0;
    std::unique_ptr<char[]> serviceName;  // null until a service descriptor names the programme
    uint16_t pmtPid = 0;
    uint16_t pcrPid = 0;
    uint16_t audioCount = 0;  // 0 to PSI_MAX_AUDIO_STREAMS
    uint16_t videoPid = 0;
    uint16_t audioPid[PSI_MAX_AUDIO_STREAMS] = {};
    uint16_t audioStreamType[PSI_MAX_AUDIO_STREAMS] = {};  // the PMT stream_type of each audio stream
};

// Sections are read in stream order (every multi-byte field most significant byte first). A section that
// fails its length or CRC checks, or whose contents run past its own length, changes nothing.
class PsiTable {
  public:
    PsiTable();
    PsiTable(const PsiTable&) = delete;
    PsiTable& operator=(const PsiTable&) = delete;

    // Dispatches by the table id of byte 0 (PAT, PMT, SDT; other tables are ignored). bufferSize is how
    // many bytes may be read at section. True when the section was taken into the table.
    bool addSection(const uchar* section, size_t bufferSize = PSI_SECTION_BUFFER_SIZE);

    int getProgramCount() const { return programCount; }
    int getOriginalNetworkId() const { return originalNetworkId; }
    int getTransportStreamId() const { return transportStreamId; }

    PsiProgram programs[PSI_MAX_PROGRAMS];
    int programCount = 0;
    int originalNetworkId = -1;
    int transportStreamId = -1;

  private:
    // Each gets a section whose size (3 + section_length) was checked against the buffer and its CRC.
    bool parsePat(const uchar* section, size_t size);
    bool parsePmt(const uchar* section, size_t size);
    bool parseSdt(const uchar* section, size_t size);
    // The descriptor's bytes (tag and length first); false when its fields run past them.
    bool parseServiceDescriptor(int serviceId, const uchar* descriptor, size_t size);
    PsiProgram* findProgram(int programNumber);
};

// The name text of a service descriptor's name field (its first byte selects the character table of
// EN 300 468 Annex A), as the zero-terminated text stored for the programme.
std::unique_ptr<char[]> decodeServiceName(const uchar* name, size_t length);
