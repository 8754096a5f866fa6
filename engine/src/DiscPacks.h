// Pack layouts of the disc formats (VCD, SVCD, DVD) that the recording rewrite and the file
// finishing write: pack headers, PES headers, padding, first and end packs.
#pragma once

#include <cstdint>
#include <vector>

enum class DiscKind { Vcd, Svcd, Dvd };

// Fixed layout of one disc format.
struct DiscFormat {
    DiscKind kind;
    int packSize;
    int packHeaderSize;
    int videoPesLength;
    int audioPesLength;
    int videoPayload;
    int audioPayload;
    // The least SCR distance between two packs that keeps within the declared mux rate.
    int64_t minScrStep;
    // Bytes after the audio PES (VCD sectors end in zeros).
    int audioTrailer;

    bool isMpeg2() const { return kind != DiscKind::Vcd; }
    // Offset of the first payload byte of a video or audio pack.
    int payloadOffset(bool video) const {
        return packSize - (video ? videoPayload : audioPayload) - (video ? 0 : audioTrailer);
    }
};

const DiscFormat& discFormat(DiscKind kind);

inline constexpr int64_t NO_TIME_STAMP = -1;
inline constexpr int64_t TIME_STAMP_MASK = (int64_t{1} << 33) - 1;
inline constexpr uint8_t VIDEO_STREAM_ID = 0xE0;
inline constexpr uint8_t AUDIO_STREAM_ID = 0xC0;

// A 5-byte PTS or DTS field with its 4-bit prefix and marker bits, all 33 bits kept.
void putTimeStamp(uint8_t* out, int prefix, int64_t ts);
int64_t readTimeStamp(const uint8_t* in);
// SCR of a pack header (MPEG-1 or MPEG-2 form) at `pack` (pointing at 00 00 01 BA).
int64_t readPackScr(const uint8_t* pack, bool mpeg2);

// Pack header with the format's SCR field and mux rate.
void putPackHeader(const DiscFormat& f, uint8_t* pack, int64_t scr);

// Starts a video or audio pack: the PES start code, stream id and full PES length (and 0x81 for the
// MPEG-2 formats); the header data is written by putPesHeaderData.
void startPesPack(const DiscFormat& f, uint8_t* pack, bool video);
// The PES header data of a pack: PTS and DTS, PTS only (dts NO_TIME_STAMP), or none (pts NO_TIME_STAMP).
void putPesHeaderData(const DiscFormat& f, uint8_t* pack, bool video, int64_t pts, int64_t dts);

// Fills the last r bytes of the pack's payload area by the format's padding rule. A VCD made from
// an unrecognised input pads its video packs by the MPEG-2 rule (mpeg2VideoRule).
void padPack(const DiscFormat& f, uint8_t* pack, bool video, int r, bool mpeg2VideoRule);

// The packs that start an output (one for SVCD and DVD, two for VCD), without their SCRs.
std::vector<std::vector<uint8_t>> firstPacks(const DiscFormat& f);
// The packs that end an output (one for SVCD and DVD, two for VCD), without their SCRs.
std::vector<std::vector<uint8_t>> endPacks(const DiscFormat& f);
// DVD: the navigation pack that opens each video object unit (system header and the two private
// navigation packets, left for the authoring program to fill in).
std::vector<uint8_t> navigationPack(const DiscFormat& f);
// A video pack without time stamp whose payload is the sequence end code, padded by the format's rule.
std::vector<uint8_t> sequenceEndPack(const DiscFormat& f);
