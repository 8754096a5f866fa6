// BMP files: every depth and header the system's pictures use, checked against the file's size.
#include <cstring>

#include "gdi_internal.h"
#include "gui/sysutils.h"
#include "imagecodec.h"

namespace kivo::gui::detail {
namespace {

// Reads and writes BMP data in memory. decodeBmp checks the header, masks, palette and pixel range
// against the data's length before it touches the pixels, and bad throws at the first mismatch. It
// then makes an image in the nearest supported depth and fills it from the top row down. encodeBmp
// goes the other way and writes a 40-byte header and bottom-up rows. In memory a 4-bit image has
// one index per byte, in the file two.
uint32_t rd32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t rd16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
[[noreturn]] void bad(const char* why) {
    throw kivo::vcl::EInvalidGraphic(std::string("Bitmap image is not valid: ") + why);
}

// Position of the lowest set bit: 0x07E0 gives 5. The test for zero keeps an empty mask from
// looping forever.
int shiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
// Length of the run of ones from the lowest set bit: 0x07E0 gives 6.
int widthOf(uint32_t mask) {
    mask >>= shiftOf(mask);
    int w = 0;
    while (mask & 1) {
        mask >>= 1;
        ++w;
    }
    return w;
}
// Scales one masked channel to 0..255. Narrow ones are rounded: a 5-bit 16 gives (16 * 255 + 15) /
// 31 = 132, and 31 gives 255. Wider ones keep their top eight bits, so a 10-bit 1023 becomes 255.
int channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int w = widthOf(mask);
    uint32_t c = (v & mask) >> shiftOf(mask);
    return w >= 8 ? static_cast<int>(c >> (w - 8))
                  : static_cast<int>((c * 255 + ((1u << w) - 1) / 2) / ((1u << w) - 1));
}

void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

QImage decodeBmp(const unsigned char* d, size_t n, int* bitsOut) {
    // 26 bytes are the file header and the smallest info header, enough for the two reads that
    // follow.
    if (n < 14 + 12 || d[0] != 'B' || d[1] != 'M') bad("no bitmap header");
    uint32_t off = rd32(d + 10);
    uint32_t hsize = rd32(d + 14);
    if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 64 && hsize != 108 &&
        hsize != 124)
        bad("unknown header");
    if (14 + static_cast<size_t>(hsize) > n) bad("truncated header");
    const unsigned char* h = d + 14;
    int64_t w, hgt;
    int planes, bits;
    uint32_t comp = BI_RGB, clrUsed = 0;
    // The 12-byte header has 16-bit sizes and no compression or colour count, so those keep their
    // defaults.
    if (hsize == 12) {
        w = rd16(h + 4);
        hgt = static_cast<int16_t>(rd16(h + 6));
        planes = rd16(h + 8);
        bits = rd16(h + 10);
    } else {
        w = static_cast<int32_t>(rd32(h + 4));
        hgt = static_cast<int32_t>(rd32(h + 8));
        planes = rd16(h + 12);
        bits = rd16(h + 14);
        comp = rd32(h + 16);
        clrUsed = rd32(h + 32);
    }
    bool topDown = hgt < 0;
    // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
    if (topDown) hgt = -hgt;
    if (planes != 1) bad("planes");
    if (w <= 0 || hgt <= 0 || w > 65535 || hgt > 65535 || w * hgt > (1 << 28)) bad("size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) bad("depth");
    if (comp != BI_RGB && !(comp == BI_BITFIELDS && (bits == 16 || bits == 32))) bad("compression");
    if (topDown && comp != BI_RGB && comp != BI_BITFIELDS) bad("top-down compressed");

    // Masks: in the header from 52 bytes on, else after a 40-byte header.
    uint32_t rm = 0, gm = 0, bm = 0;
    // Where the next table starts: the palette follows the header, or the masks when they stand
    // after it.
    size_t after = 14 + hsize;
    if (comp == BI_BITFIELDS) {
        const unsigned char* m;
        if (hsize >= 52) {
            m = h + 40;
        } else {
            if (after + 12 > n) bad("truncated masks");
            m = d + after;
            after += 12;
        }
        rm = rd32(m);
        gm = rd32(m + 4);
        bm = rd32(m + 8);
        // Each channel needs bits of its own, as channel would otherwise mix colours.
        if (!rm || !gm || !bm || (rm & gm) || (rm & bm) || (gm & bm)) bad("masks");
    } else if (bits == 16) {
        // Without masks, 16-bit pixels are 5-5-5, which the depth choice below turns into 15.
        rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
    } else if (bits == 32) {
        rm = 0xFF0000, gm = 0xFF00, bm = 0xFF;
    }

    std::vector<QRgb> palette;
    if (bits <= 8) {
        // A count of 0 means a full table: 16 entries at 4 bits.
        size_t entries = clrUsed ? clrUsed : (1u << bits);
        if (entries > (1u << bits)) bad("palette size");
        size_t esz = hsize == 12 ? 3 : 4;
        // The palette must end inside the data and before the pixels begin.
        if (after + entries * esz > n || after + entries * esz > off) bad("truncated palette");
        for (size_t i = 0; i < entries; ++i) {
            const unsigned char* e = d + after + i * esz;
            palette.push_back(qRgb(e[2], e[1], e[0]));
        }
        // Indices beyond a short palette read black, as the system draws them.
        while (palette.size() < (1u << bits)) palette.push_back(qRgb(0, 0, 0));
    }

    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, which makes (240 + 31) /
    // 32 = 8 words or 32 bytes.
    size_t row = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    // The test of off against n comes before n - off, which would wrap around otherwise.
    if (off < 14 + hsize || off > n || row * static_cast<size_t>(hgt) > n - off) bad("truncated pixels");
    const unsigned char* px = d + off;

    int outBits = bits;
    // Mask layouts with a matching image format keep their depth. Others are unpacked to 24 bits,
    // channel by channel.
    if (bits == 16) {
        if (rm == 0x7C00 && gm == 0x03E0 && bm == 0x001F)
            outBits = 15;
        else if (rm == 0xF800 && gm == 0x07E0 && bm == 0x001F)
            outBits = 16;
        else
            outBits = 24;
    } else if (bits == 32 && !(rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF)) {
        outBits = 24;
    }
    QImage img = makeImage(static_cast<int>(w), static_cast<int>(hgt), outBits, &palette);
    if (img.isNull()) bad("out of memory");
    size_t copy = std::min(row, static_cast<size_t>(img.bytesPerLine()));
    for (int64_t y = 0; y < hgt; ++y) {
        // Files are bottom-up unless the height was negative: with 3 rows, image row 0 comes from
        // file row 2.
        const unsigned char* src = px + row * static_cast<size_t>(topDown ? y : hgt - 1 - y);
        unsigned char* dst = img.scanLine(static_cast<int>(y));
        if (bits == 4) {
            // The high half is the left pixel: 0x3A gives indexes 3 and 10.
            for (int64_t x = 0; x < w; ++x) dst[x] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
        } else if (outBits == bits || (bits == 16 && outBits == 15)) {
            std::memcpy(dst, src, copy);
        } else {
            for (int64_t x = 0; x < w; ++x) {
                uint32_t v = bits == 16 ? rd16(src + 2 * x) : rd32(src + 4 * x);
                // 24-bit pixels lie in memory as blue, green, red.
                dst[3 * x] = static_cast<unsigned char>(channel(v, bm));
                dst[3 * x + 1] = static_cast<unsigned char>(channel(v, gm));
                dst[3 * x + 2] = static_cast<unsigned char>(channel(v, rm));
            }
        }
    }
    if (bitsOut) *bitsOut = outBits;
    return img;
}

std::string encodeBmp(const QImage& src, int bits) {
    QImage img = src;
    int fileBits = bits == 15 ? 16 : bits;
    // 5-6-5 pixels need their masks written out, since a plain 16-bit BMP is read as 5-5-5.
    bool fields = bits == 16;
    int colors = bits <= 8 ? (1 << bits) : 0;
    QVector<QRgb> table = img.colorTable();
    size_t row = ((static_cast<size_t>(img.width()) * fileBits + 31) / 32) * 4;
    // Also the offset of the pixels: an 8-bit file has 14 + 40 + 256 * 4 = 1078 bytes before them.
    uint32_t headerBytes = 14 + 40 + (fields ? 12 : 0) + colors * 4;
    uint32_t imageBytes = static_cast<uint32_t>(row * static_cast<size_t>(img.height()));
    std::string out;
    out.reserve(headerBytes + imageBytes);
    out += "BM";
    put32(out, headerBytes + imageBytes);
    put32(out, 0);
    put32(out, headerBytes);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(img.width()));
    put32(out, static_cast<uint32_t>(img.height()));
    put16(out, 1);
    put16(out, static_cast<uint16_t>(fileBits));
    put32(out, fields ? BI_BITFIELDS : BI_RGB);
    put32(out, imageBytes);
    put32(out, 3780);  // 96 dpi
    put32(out, 3780);
    put32(out, static_cast<uint32_t>(colors));
    put32(out, 0);
    if (fields) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    for (int i = 0; i < colors; ++i) {
        // A short colour table is filled up with black, so the file holds as many entries as its
        // header states.
        QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        out.push_back(static_cast<char>(qBlue(c)));
        out.push_back(static_cast<char>(qGreen(c)));
        out.push_back(static_cast<char>(qRed(c)));
        out.push_back(0);
    }
    std::string line(row, '\0');
    for (int y = img.height() - 1; y >= 0; --y) {
        const unsigned char* s = img.constScanLine(y);
        // The 4-bit branch ORs into the line, so the previous row must be cleared. This also
        // zeroes the padding.
        std::fill(line.begin(), line.end(), '\0');
        if (bits == 4) {
            for (int x = 0; x < img.width(); ++x)
                line[static_cast<size_t>(x / 2)] |= static_cast<char>((s[x] & 0xF) << (x % 2 ? 0 : 4));
        } else {
            std::memcpy(line.data(), s, std::min(row, static_cast<size_t>(img.bytesPerLine())));
        }
        out += line;
    }
    return out;
}

}  // namespace kivo::gui::detail
