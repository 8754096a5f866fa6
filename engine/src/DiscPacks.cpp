// Pack layouts of the disc formats.
#include "DiscPacks.h"

#include <cstring>

namespace {

// Mux rates in units of 50 bytes/s as the formats declare them. DVD declares the format's
// 10.08 Mbit/s: the recordings it carries run up to 9 Mbit/s.
constexpr int VCD_MUX_RATE = 3528;
constexpr int SVCD_MUX_RATE = 6972;
constexpr int DVD_MUX_RATE = 25200;

// Time one pack takes at the mux rate, in 90 kHz ticks, rounded up so that packs spaced by it stay
// within the rate. SVCD comes out exact, 2324 * 90000 / 348600 = 600; DVD gives 184320000 /
// 1260000 = 146.3 and becomes 147.
constexpr int64_t stepFor(int packSize, int muxRate) {
    int64_t bytesPerSecond = int64_t{muxRate} * 50;
    return (int64_t{packSize} * 90000 + bytesPerSecond - 1) / bytesPerSecond;
}

// VCD keeps its fixed 1200 (the format's own sector rate).
const DiscFormat VCD{DiscKind::Vcd, 2324, 12, 2306, 2286, 2294, 2279, 1200, 20};
// The sizes must add up: pack header + 6 + PES length = pack size, here 14 + 6 + 2304 = 2324. The
// payload is what the fixed-size PES header data leaves of the PES length: 2304 - 16 = 2288 for
// video, 2304 - 11 = 2293 for audio.
const DiscFormat SVCD{DiscKind::Svcd, 2324, 14, 2304, 2304, 2288, 2293, stepFor(2324, SVCD_MUX_RATE), 0};
const DiscFormat DVD{DiscKind::Dvd, 2048, 14, 2028, 2028, 2012, 2017, stepFor(2048, DVD_MUX_RATE), 0};

void putStart(uint8_t* p, uint8_t id) {
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = id;
}

void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// A padding packet of `total` bytes (header included) with the first data byte 0x0F (or 0xFF).
void putPadding(uint8_t* p, int total, bool firstIsF) {
    // The length field does not count the 6 bytes of start code and length, so total must be at
    // least 6; a smaller one would turn into a huge memset size.
    putStart(p, 0xBE);
    put16(p + 4, total - 6);
    std::memset(p + 6, 0xFF, static_cast<size_t>(total - 6));
    if (firstIsF && total > 6) p[6] = 0x0F;
}

int pesLengthOffset(const DiscFormat& f) {
    return f.packHeaderSize + 4;
}

}  // namespace

const DiscFormat& discFormat(DiscKind kind) {
    switch (kind) {
        case DiscKind::Vcd:
            return VCD;
        case DiscKind::Svcd:
            return SVCD;
        default:
            return DVD;
    }
}

// Splits the 33 bits into groups of 3, 15 and 15, each closed by a marker bit of 1. With prefix 2
// and ts 90000 the bytes are 21 00 05 BF 21 (hex). NO_TIME_STAMP would be masked into a stamp of
// all ones, so callers test for it first.
void putTimeStamp(uint8_t* out, int prefix, int64_t ts) {
    ts &= TIME_STAMP_MASK;
    out[0] = static_cast<uint8_t>((prefix << 4) | (((ts >> 30) & 7) << 1) | 1);
    out[1] = static_cast<uint8_t>(ts >> 22);
    out[2] = static_cast<uint8_t>((((ts >> 15) & 0x7F) << 1) | 1);
    out[3] = static_cast<uint8_t>(ts >> 7);
    out[4] = static_cast<uint8_t>(((ts & 0x7F) << 1) | 1);
}

// Drops the prefix and marker bits without checking them, so it reads PTS, DTS and the MPEG-1 SCR
// alike.
int64_t readTimeStamp(const uint8_t* in) {
    return (int64_t{in[0] & 0x0E} << 29) | (int64_t{in[1]} << 22) | (int64_t{in[2] & 0xFE} << 14) |
           (int64_t{in[3]} << 7) | (in[4] >> 1);
}

// The MPEG-2 form returns only the 33-bit base; the extension is left out, matching putPackHeader,
// which writes it as 0.
int64_t readPackScr(const uint8_t* pack, bool mpeg2) {
    const uint8_t* s = pack + 4;
    if (!mpeg2) return readTimeStamp(s);
    return (int64_t{(s[0] >> 3) & 7} << 30) | (int64_t{s[0] & 3} << 28) | (int64_t{s[1]} << 20) |
           (int64_t{(s[2] >> 3) & 0x1F} << 15) | (int64_t{s[2] & 3} << 13) | (int64_t{s[3]} << 5) |
           (s[4] >> 3);
}

void putPackHeader(const DiscFormat& f, uint8_t* p, int64_t scr) {
    putStart(p, 0xBA);
    scr &= TIME_STAMP_MASK;
    if (!f.isMpeg2()) {
        putTimeStamp(p + 4, 2, scr);
        // The mux rate 3528 between marker bits: 3528 >> 7 = 27 = 0x1B, and the low 7 bits, 72,
        // shifted left with a marker behind them give 0x91.
        p[9] = 0x80;
        p[10] = 0x1B;
        p[11] = 0x91;
        return;
    }
    uint8_t* s = p + 4;
    // 0x40 is the MPEG-2 tag and each 0x04 a marker bit. The markers split the base into 3, 15 and
    // 15 bits, so the two long groups each spread over three bytes as 2 + 8 + 5.
    s[0] = static_cast<uint8_t>(0x40 | (((scr >> 30) & 7) << 3) | 0x04 | ((scr >> 28) & 3));
    s[1] = static_cast<uint8_t>(scr >> 20);
    s[2] = static_cast<uint8_t>((((scr >> 15) & 0x1F) << 3) | 0x04 | ((scr >> 13) & 3));
    s[3] = static_cast<uint8_t>(scr >> 5);
    s[4] = static_cast<uint8_t>(((scr & 0x1F) << 3) | 0x04);  // SCR_extension 0
    s[5] = 0x01;
    int rate = f.kind == DiscKind::Dvd ? DVD_MUX_RATE : SVCD_MUX_RATE;
    // 22 bits of rate, then two marker bits: DVD's 25200 is stored as 01 89 C3, SVCD's 6972 as 00
    // 6C F3.
    s[6] = static_cast<uint8_t>(rate >> 14);
    s[7] = static_cast<uint8_t>(rate >> 6);
    s[8] = static_cast<uint8_t>(((rate & 0x3F) << 2) | 3);
    // Reserved bits set and a stuffing length of 0, which keeps the header at 14 bytes.
    s[9] = 0xF8;
}

void startPesPack(const DiscFormat& f, uint8_t* pack, bool video) {
    uint8_t* p = pack + f.packHeaderSize;
    putStart(p, video ? VIDEO_STREAM_ID : AUDIO_STREAM_ID);
    // Written as if the pack were full; padPack later takes off the bytes that stay unused.
    put16(p + 4, video ? f.videoPesLength : f.audioPesLength);
    if (f.isMpeg2()) p[6] = 0x81;
    if (!video && f.audioTrailer > 0)
        std::memset(pack + f.packSize - f.audioTrailer, 0, static_cast<size_t>(f.audioTrailer));
}

void putPesHeaderData(const DiscFormat& f, uint8_t* pack, bool video, int64_t pts, int64_t dts) {
    uint8_t* p = pack + f.packHeaderSize + 6;
    if (f.isMpeg2()) {
        // P-STD: the stream's buffer scale and size as the system header declares them.
        const bool dvd = f.kind == DiscKind::Dvd;
        const uint8_t pstdVideo[2] = {static_cast<uint8_t>(dvd ? 0x61 : 0x60),
                                      static_cast<uint8_t>(dvd ? 0x02 : 0xE6)};
        const uint8_t pstdAudio[2] = {0x40, 0x20};
        const uint8_t* pstd = video ? pstdVideo : pstdAudio;
        // The header data keeps one size with or without stamps (video 5 + 5 + 1 + 2, audio 5 + 1
        // + 2), so the payload starts at payloadOffset either way. Bytes no field claims stay 0xFF
        // stuffing.
        int length = video ? 13 : 8;
        p[2] = static_cast<uint8_t>(length);
        uint8_t* d = p + 3;
        std::memset(d, 0xFF, static_cast<size_t>(length));
        if (pts == NO_TIME_STAMP) {
            p[1] = 0x00;
            return;
        }
        if (video && dts != NO_TIME_STAMP) {
            // Flags for PTS, DTS and an extension; the 0x1E below says that the extension holds
            // the P-STD field.
            p[1] = 0xC1;
            putTimeStamp(d, 3, pts);
            putTimeStamp(d + 5, 1, dts);
            d[10] = 0x1E;
            d[11] = pstd[0];
            d[12] = pstd[1];
        } else {
            p[1] = 0x81;
            putTimeStamp(d, 2, pts);
            d[5] = 0x1E;
            d[6] = pstd[0];
            d[7] = pstd[1];
        }
        return;
    }
    int length = video ? 12 : 7;
    // MPEG-1 has no header length byte and puts its stuffing before the fields. Without stamps the
    // header is 0xFF up to a closing 0x0F; video with only a PTS keeps p[0] to p[4] as stuffing.
    std::memset(p, 0xFF, static_cast<size_t>(length));
    if (pts == NO_TIME_STAMP) {
        p[length - 1] = 0x0F;
        return;
    }
    if (!video) {
        p[0] = 0x60;
        p[1] = 0x20;
        putTimeStamp(p + 2, 2, pts);
    } else if (dts != NO_TIME_STAMP) {
        p[0] = 0x60;
        p[1] = 0x2E;
        putTimeStamp(p + 2, 3, pts);
        putTimeStamp(p + 7, 1, dts);
    } else {
        p[5] = 0x60;
        p[6] = 0x2E;
        putTimeStamp(p + 7, 2, pts);
    }
}

// r counts the unused bytes at the end of the payload area. Call it once, after startPesPack: the
// PES length is read back from the pack and reduced, so a second call would reduce it again.
void padPack(const DiscFormat& f, uint8_t* pack, bool video, int r, bool mpeg2VideoRule) {
    if (r <= 0) return;
    int end = f.packSize - (video ? 0 : f.audioTrailer);
    uint8_t* area = pack + end - r;
    std::memset(area, 0, static_cast<size_t>(r));
    uint8_t* lengthField = pack + pesLengthOffset(f);
    int pesLength = (lengthField[0] << 8) | lengthField[1];
    bool videoRule = video && (f.isMpeg2() || mpeg2VideoRule);
    if (!videoRule) {
        // Too short for a padding packet, so the zeros stay inside the PES. From 8 bytes on they
        // leave it: VCD audio with r = 100 gets a 100-byte padding packet at 2204 and its PES
        // length drops from 2286 to 2186.
        if (r <= 7) return;
        putPadding(area, r, true);
        put16(lengthField, pesLength - r);
        return;
    }
    if (r <= 3) return;
    putStart(pack + end - 4, 0xB9);
    // Up to 12 bytes the PES length still covers the zeros and the end code. Beyond that a padding
    // packet comes first: DVD video with r = 500 has it at 1548 to 2043, the end code at 2044, and
    // a PES length of 1528.
    if (r <= 12) return;
    putPadding(area, r - 4, true);
    put16(lengthField, pesLength - r);
}

namespace {
const uint8_t SVCD_SYSTEM_HEADER[18] = {0,    0,    1,    0xBB, 0,    0x0C, 0x80, 0x36, 0x79,
                                        0x04, 0xE1, 0x7F, 0xE0, 0xE0, 0xE6, 0xC0, 0xC0, 0x20};
const uint8_t DVD_SYSTEM_HEADER[18] = {0,    0,    1,    0xBB, 0,    0x0C, 0x80, 0xC4, 0xE1,
                                       0x04, 0xE1, 0x7F, 0xE0, 0xE1, 0x02, 0xC0, 0xC0, 0x20};
}  // namespace

std::vector<uint8_t> navigationPack(const DiscFormat& f) {
    // The system header here also lists the private streams, so the navigation packets sit where
    // authoring programs look for them.
    static const uint8_t NAV_SYSTEM_HEADER[24] = {0,    0,    1,    0xBB, 0,    0x12, 0x80, 0xC4,
                                                  0xE1, 0x04, 0xE1, 0x7F, 0xE0, 0xE1, 0x02, 0xC0,
                                                  0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    // The offsets fit only the DVD pack: 14 + 24 = 38, 38 + 6 + 980 = 1024 and 1024 + 6 + 1018 =
    // 2048. The first 14 bytes stay zero for putPackHeader.
    std::vector<uint8_t> p(static_cast<size_t>(f.packSize));
    std::memcpy(p.data() + 14, NAV_SYSTEM_HEADER, 24);
    putStart(p.data() + 38, 0xBF);
    put16(p.data() + 42, 980);  // presentation control, substream 0
    putStart(p.data() + 1024, 0xBF);
    put16(p.data() + 1028, 1018);  // data search, substream 1
    p[1030] = 0x01;
    return p;
}

std::vector<std::vector<uint8_t>> firstPacks(const DiscFormat& f) {
    std::vector<std::vector<uint8_t>> packs;
    if (f.isMpeg2()) {
        std::vector<uint8_t> p(static_cast<size_t>(f.packSize));
        static const uint8_t svcd[18] = {0,    0,    1,    0xBB, 0,    0x0C, 0x80, 0x36, 0x79,
                                         0x04, 0xE1, 0x7F, 0xE0, 0xE0, 0xE6, 0xC0, 0xC0, 0x20};
        static const uint8_t dvd[18] = {0,    0,    1,    0xBB, 0,    0x0C, 0x80, 0x52, 0x81,
                                        0x04, 0xE1, 0x7F, 0xE0, 0xE1, 0x02, 0xC0, 0xC0, 0x20};
        std::memcpy(p.data() + 14, f.kind == DiscKind::Dvd ? dvd : svcd, 18);
        putPadding(p.data() + 32, f.packSize - 32, false);
        packs.push_back(std::move(p));
        return packs;
    }
    static const uint8_t videoHeader[15] = {0,    0,    1,    0xBB, 0,    0x09, 0x80, 0x1B,
                                            0x91, 0x01, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E};
    static const uint8_t audioHeader[15] = {0,    0,    1,    0xBB, 0,    0x09, 0x80, 0x1B,
                                            0x91, 0x05, 0xE0, 0xFF, 0xC0, 0xC0, 0x20};
    // Both packs put their system header at 12 and padding from 27. The video padding runs to
    // 2324, the audio padding stops at 2304 to leave the 20 zero bytes of the trailer.
    std::vector<uint8_t> v(2324), a(2324);
    std::memcpy(v.data() + 12, videoHeader, 15);
    putPadding(v.data() + 27, 2297, true);
    std::memcpy(a.data() + 12, audioHeader, 15);
    putPadding(a.data() + 27, 2277, true);
    packs.push_back(std::move(v));
    packs.push_back(std::move(a));
    return packs;
}

std::vector<std::vector<uint8_t>> endPacks(const DiscFormat& f) {
    std::vector<std::vector<uint8_t>> packs;
    std::vector<uint8_t> p(static_cast<size_t>(f.packSize));
    int h = f.packHeaderSize;
    putPadding(p.data() + h, f.packSize - h - 4, f.kind != DiscKind::Dvd);
    putStart(p.data() + f.packSize - 4, 0xB9);
    packs.push_back(p);
    if (f.kind == DiscKind::Vcd) {
        // Shaped like an audio sector: the end code sits at 2300, right before the 20 zero bytes.
        std::vector<uint8_t> q(2324);
        putPadding(q.data() + 12, 2288, true);
        putStart(q.data() + 2300, 0xB9);
        packs.push_back(std::move(q));
    }
    return packs;
}

std::vector<uint8_t> sequenceEndPack(const DiscFormat& f) {
    std::vector<uint8_t> p(static_cast<size_t>(f.packSize));
    startPesPack(f, p.data(), true);
    putPesHeaderData(f, p.data(), true, NO_TIME_STAMP, NO_TIME_STAMP);
    int offset = f.payloadOffset(true);
    putStart(p.data() + offset, 0xB7);
    // Only the 4-byte code counts as payload. For DVD r is 2008, which leaves a PES length of 20:
    // 3 flag and length bytes, 13 of header data and the code.
    padPack(f, p.data(), true, f.videoPayload - 4, false);
    return p;
}
