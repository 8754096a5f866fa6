// The channels' test picture and tones.
#include "boards/air/ChannelRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace kivo::boards {

namespace {

// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
struct Glyph {
    char c;
    // In 'A' the top row 0x0E is 01110, so the three middle columns are lit.
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
// A hollow box, drawn for characters the table lacks. The space has its own blank entry so that it
// doesn't end up here.
const uint8_t kUnknownGlyph[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

const uint8_t* glyphOf(char c) {
    // Lower case is drawn as upper case. The cast matters because toupper is undefined for
    // negative values, which a plain char above 127 can have.
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs)
        if (g.c == up) return g.rows;
    return kUnknownGlyph;
}

constexpr uint8_t kBlackY = 16, kWhiteY = 235, kBackY = 40, kBarY = 170;
constexpr uint8_t kBackU = 160, kBackV = 110;

// The strip: kStripRows rows of kStripCells cells, each cell one bit, starting kStripTop/30 down.
constexpr int kStripCells = 40;
// Three rows of 40 bits make 15 bytes: 0 to 9 for the label, 10 to 13 for the frame number, 14 for
// the check byte. drawStrip and readStrip both rely on this layout.
constexpr int kStripRows = 3;
constexpr int kStripTop = 26;  // in 30ths of the height
constexpr int kStripBytes = kStripCells * kStripRows / 8;

int cellX(int i, int width) {
    // Multiplying first spreads the rounding, so cells meet without gaps and the last ends exactly
    // at the width. At 700 pixels the edges are 0, 17, 35 and so on.
    return i * width / kStripCells;
}
int rowY(int r, int height) {
    // At a height of 480 the row edges are 416, 432, 448 and 464, leaving the last thirtieth below
    // the strip.
    return (kStripTop + r) * height / 30;
}

uint8_t checkByte(const uint8_t* bytes, int n) {
    // Each step rotates left by one bit and mixes in a byte, so swapped bytes usually change the
    // result. The start value makes 14 zero bytes give 0x96, so an all-black area is not taken for
    // a strip; an all-white one fails as well.
    uint8_t c = 0x5A;
    for (int i = 0; i < n; ++i) c = static_cast<uint8_t>((c << 1 | c >> 7) ^ bytes[i]);
    return c;
}

// Fills up to but not including x1 and y1, clipped to the picture, so callers may pass positions
// outside it. A negative u leaves the chroma untouched.
void fillRect(Picture& p, int x0, int y0, int x1, int y1, uint8_t y, int u = -1, int v = -1) {
    x0 = std::clamp(x0, 0, p.width), x1 = std::clamp(x1, 0, p.width);
    y0 = std::clamp(y0, 0, p.height), y1 = std::clamp(y1, 0, p.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row)
        std::memset(&p.y[static_cast<size_t>(row) * p.width + x0], y, x1 - x0);
    if (u < 0) return;
    int cw = (p.width + 1) / 2;
    // Chroma bounds round outwards: luma rows 3 to 5 cover chroma rows 1 and 2. An odd edge
    // therefore also tints the luma row or column next to it.
    for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
        std::memset(&p.u[static_cast<size_t>(row) * cw + x0 / 2], u, (x1 + 1) / 2 - x0 / 2);
        std::memset(&p.v[static_cast<size_t>(row) * cw + x0 / 2], v, (x1 + 1) / 2 - x0 / 2);
    }
}

void drawLabel(Picture& p, const std::string& label) {
    // An empty label would divide by zero below.
    if (label.empty()) return;
    int n = static_cast<int>(label.size());
    // Glyph cells are 6 x 8 units (a blank column and row between glyphs).
    int unit = std::min(p.height * 45 / 100 / 8, p.width * 9 / 10 / (6 * n));
    // At 720x480 eight characters give min(27, 13) = 13 pixels per unit. A very long label would
    // give 0; at 1 it may run past the edges, where fillRect clips it.
    unit = std::max(unit, 1);
    // The last glyph has no blank column after it, hence the minus one. Eight characters at 13
    // pixels are 611 wide and start at 54. Vertically the label is centred in the area above the
    // strip.
    int x0 = (p.width - (6 * n - 1) * unit) / 2;
    int y0 = (p.height * kStripTop / 30 - 7 * unit) / 2;
    for (int i = 0; i < n; ++i) {
        const uint8_t* g = glyphOf(label[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row] & (0x10 >> col)) {
                    int x = x0 + (i * 6 + col) * unit, y = y0 + row * unit;
                    fillRect(p, x, y, x + unit, y + unit, kWhiteY, 128, 128);
                }
    }
}

void drawStrip(Picture& p, const std::string& label, uint32_t frame) {
    // Zeroed so that a short label is followed by a zero byte, which readStrip takes as its end.
    uint8_t bytes[kStripBytes] = {};
    for (int i = 0; i < ChannelRenderer::kStripLabelChars && i < static_cast<int>(label.size()); ++i)
        bytes[i] = static_cast<uint8_t>(label[i]);
    // Highest byte first. The check byte covers these as well, so it has to be computed after
    // them.
    for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<uint8_t>(frame >> (24 - 8 * i));
    bytes[14] = checkByte(bytes, 14);
    // Blackens the whole strip with neutral chroma, so the loop needs to paint only the luma of
    // the one bits.
    fillRect(p, 0, rowY(0, p.height), p.width, rowY(kStripRows, p.height), kBlackY, 128, 128);
    for (int bit = 0; bit < kStripBytes * 8; ++bit) {
        if (!(bytes[bit / 8] & (0x80 >> (bit % 8)))) continue;
        // Bits go highest first, left to right. Bit 80, the first of the frame number, is cell 0
        // of row 2.
        int r = bit / kStripCells, c = bit % kStripCells;
        fillRect(p, cellX(c, p.width), rowY(r, p.height), cellX(c + 1, p.width), rowY(r + 1, p.height),
                 kWhiteY);
    }
}

int toneFor(const Programme& p, int tvAudioMode, int channel, int channels) {
    constexpr int kModeStereo = 0x0002, kModeLangA = 0x0010, kModeLangB = 0x0020;
    // A tone of 0 means not set and is derived from the main one: 400 Hz gives 600 on the right
    // and 800 for the second language.
    int right = p.rightToneHz ? p.rightToneHz : p.toneHz * 3 / 2;
    int sap = p.sapToneHz ? p.sapToneHz : p.toneHz * 2;
    bool hasSap = p.sound & kSoundSap;
    // The second language is tested before stereo, so it wins when both are asked for and present.
    if (hasSap && (tvAudioMode & kModeLangB)) {
        // Both languages at once: the first on the left, the second on the right.
        if ((tvAudioMode & kModeLangA) && channels == 2) return channel == 0 ? p.toneHz : sap;
        return sap;
    }
    // Stereo needs the programme, the mode and a two-channel output to agree; otherwise each
    // channel gets the main tone.
    if ((p.sound & kSoundStereo) && (tvAudioMode & kModeStereo) && channels == 2 && channel == 1)
        return right;
    return p.toneHz;
}

}  // namespace

void Picture::allocate(int w, int h) {
    width = w;
    height = h;
    y.assign(static_cast<size_t>(w) * h, kBlackY);
    // Chroma is halved both ways and rounded up, so 721x481 has planes of 361x241 and the last odd
    // column and row keep their colour.
    size_t c = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    u.assign(c, 128);
    v.assign(c, 128);
}

void Picture::fillBlack() {
    std::fill(y.begin(), y.end(), kBlackY);
    std::fill(u.begin(), u.end(), 128);
    std::fill(v.begin(), v.end(), 128);
}

void ChannelRenderer::renderPicture(const Programme& programme, uint32_t frame, Picture& out) {
    // A programme without a standard is drawn at the size of NTSC_M.
    const VideoStandard* s = programme.standard ? programme.standard : findVideoStandard("NTSC_M");
    renderPicture(programme, frame, s->width, s->height, out);
}

void ChannelRenderer::renderPicture(const Programme& programme, uint32_t frame, int width, int height,
                                    Picture& out) {
    // A picture of the right size keeps its memory; the background fill below covers whatever it
    // held.
    if (out.width != width || out.height != height) out.allocate(width, height);
    fillRect(out, 0, 0, width, height, kBackY, kBackU, kBackV);
    // The bar crosses the picture in two seconds of 30 frames.
    int barWidth = std::max(width / 20, 2);
    // At 720 wide the bar is 36 wide: frame 0 puts it at -36, just out of sight, frame 30 at 342
    // and frame 59 at 707, before it starts over.
    int x = static_cast<int>(frame % 60) * (width + barWidth) / 60 - barWidth;
    fillRect(out, x, 0, x + barWidth, rowY(0, height), kBarY, 128, 128);
    drawLabel(out, programme.label);
    // Drawn last, so that nothing covers the cells readStrip samples.
    drawStrip(out, programme.label, frame);
}

void ChannelRenderer::renderAudio(const Programme* programme, int tvAudioMode, int64_t firstSample,
                                  int sampleRate, int channels, int16_t* out, int count) {
    // No programme means silence. The rate is checked here too because it is a divisor below.
    if (!programme || sampleRate <= 0) {
        std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(count) * channels);
        return;
    }
    constexpr double kAmplitude = 8000.0;
    constexpr double kTwoPi = 6.283185307179586;
    for (int ch = 0; ch < channels; ++ch) {
        int64_t tone = toneFor(*programme, tvAudioMode, ch, channels);
        for (int i = 0; i < count; ++i) {
            // The phase from the absolute sample index, exact in integers, so calls join seamlessly.
            int64_t phase = (tone * (firstSample + i)) % sampleRate;
            // At 48000 Hz a 1000 Hz tone has phase 12000 at sample 12, a quarter turn, and reaches
            // the peak of 8000. Reducing the phase first keeps the sine's argument small and
            // precise however long the channel runs.
            double s = kAmplitude * std::sin(kTwoPi * static_cast<double>(phase) / sampleRate);
            out[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(s));
        }
    }
}

bool ChannelRenderer::readStrip(const uint8_t* luma, int width, int height, int stride, StripCode* out) {
    // Below these sizes a cell would be less than two pixels wide or high. stride is the distance
    // between rows and may exceed width.
    if (!luma || width < kStripCells * 2 || height < 60) return false;
    uint8_t bytes[kStripBytes] = {};
    for (int bit = 0; bit < kStripBytes * 8; ++bit) {
        int r = bit / kStripCells, c = bit % kStripCells;
        // The same edge functions as in drawStrip, so both sides round alike at any size.
        int x0 = cellX(c, width), x1 = cellX(c + 1, width), y0 = rowY(r, height), y1 = rowY(r + 1, height);
        // The middle half of the cell, away from edges that coding blurs.
        int mx0 = x0 + (x1 - x0) / 4, mx1 = x1 - (x1 - x0) / 4, my0 = y0 + (y1 - y0) / 4,
            my1 = y1 - (y1 - y0) / 4;
        // A cell of 18x16 pixels is averaged over its inner 10x8. The max in the loop bounds
        // ensures at least one pixel, so n is not zero at the division.
        long sum = 0, n = 0;
        for (int y = my0; y < std::max(my1, my0 + 1); ++y)
            for (int x = mx0; x < std::max(mx1, mx0 + 1); ++x)
                sum += luma[static_cast<size_t>(y) * stride + x], ++n;
        // The threshold is 125, midway between black and white.
        if (sum / n > (kBlackY + kWhiteY) / 2) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    // Checked before out is written, so a failed read leaves the caller's values alone.
    if (checkByte(bytes, 14) != bytes[14]) return false;
    std::string label;
    // The text comes back in its original case, cut to the strip's length if it was longer.
    for (int i = 0; i < kStripLabelChars && bytes[i]; ++i) label += static_cast<char>(bytes[i]);
    out->label = label;
    // Widened before the shift, as a byte of 0x80 or more would otherwise reach the sign bit of an
    // int.
    out->frame = static_cast<uint32_t>(bytes[10]) << 24 | static_cast<uint32_t>(bytes[11]) << 16 |
                 static_cast<uint32_t>(bytes[12]) << 8 | bytes[13];
    return true;
}

}  // namespace kivo::boards
