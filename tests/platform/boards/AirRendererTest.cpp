// The channels' test picture (its strip read back at any size) and their tones per TV audio mode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/air/ChannelRenderer.h"

using namespace kivo::boards;

namespace {

// Bits for the mode a listener asks for, which can be combined. They are separate from the kSound
// flags, which say what the programme carries.
constexpr int kMono = 0x1, kStereo = 0x2, kLangA = 0x10, kLangB = 0x20;

// Only the main tone is set here. The right and second-language tones stay at their defaults,
// which the renderer works out from it: 700 gives 1050 and 1400.
Programme programme(const char* label, unsigned sound = kSoundMono, int tone = 700) {
    Programme p;
    p.label = label;
    p.standard = findVideoStandard("NTSC_M");
    p.toneHz = tone;
    p.sound = sound;
    return p;
}

// The tone's frequency from its zero crossings over one second.
int frequencyOf(const std::vector<int16_t>& pcm, int channels, int channel) {
    // A tone of f Hz crosses zero 2f times a second, but the crossing at the very start or end may
    // be missed. Adding 1 before halving evens that out: 1399 and 1400 crossings both give 700.
    // This holds only for exactly one second of sound, and silence gives 0.
    int crossings = 0;
    size_t n = pcm.size() / channels;
    for (size_t i = 1; i < n; ++i) {
        int16_t a = pcm[(i - 1) * channels + channel], b = pcm[i * channels + channel];
        crossings += (a < 0) != (b < 0);
    }
    return (crossings + 1) / 2;
}

}  // namespace

TEST(ChannelPicture, StripReadsBackLabelAndFrameAtEverySize) {
    struct Size {
        int w, h;
    } sizes[] = {{720, 480}, {720, 576}, {640, 480}, {352, 240}, {352, 288}, {176, 144}};
    // label is what is drawn and read is what the strip gives back, cut to ten characters. The
    // last frame number has all 32 bits set, so a lost bit would show.
    struct Content {
        const char* label;
        const char* read;
        uint32_t frame;
    } contents[] = {{"4", "4", 0},
                    {"AV1", "AV1", 1},
                    {"Kivo Radio", "Kivo Radio", 123456789},
                    {"Much longer label", "Much longe", 0xFFFFFFFF}};
    for (const Size& s : sizes)
        for (const Content& c : contents) {
            Picture pic;
            ChannelRenderer::renderPicture(programme(c.label), c.frame, s.w, s.h, pic);
            ASSERT_EQ(pic.width, s.w);
            ASSERT_EQ(pic.y.size(), static_cast<size_t>(s.w * s.h));
            StripCode code;
            // The fourth argument is the row stride. It equals the width because the luma plane
            // was just checked to have no padding.
            ASSERT_TRUE(ChannelRenderer::readStrip(pic.y.data(), s.w, s.h, s.w, &code)) << s.w << "x" << s.h;
            EXPECT_EQ(code.label, c.read) << s.w << "x" << s.h;
            EXPECT_EQ(code.frame, c.frame) << s.w << "x" << s.h;
        }
}

TEST(ChannelPicture, StandardSizeAndNoStripWithoutAPicture) {
    Picture pal;
    Programme p = programme("5");
    p.standard = findVideoStandard("PAL_BG");
    // This overload takes no size and uses the standard's own, here 720x576 for PAL_BG.
    ChannelRenderer::renderPicture(p, 0, pal);
    EXPECT_EQ(pal.width, 720);
    EXPECT_EQ(pal.height, 576);

    Picture black;
    black.allocate(720, 480);
    StripCode code;
    EXPECT_FALSE(ChannelRenderer::readStrip(black.y.data(), 720, 480, 720, &code));
    // One damaged cell fails the strip's check rather than giving a wrong label or frame.
    Picture pic;
    ChannelRenderer::renderPicture(programme("4"), 77, 720, 480, pic);
    // The middle of one cell in a grid of 40 by 30: column 3 gives 3 * 18 + 9 = 63, row 26 gives
    // 26 * 16 + 8 = 424. The loop inverts the 8 by 8 pixels around it, which turns the cell's
    // value over.
    int cellX = 3 * 720 / 40 + 9, cellY = 26 * 480 / 30 + 8;
    for (int y = cellY - 4; y < cellY + 4; ++y)
        for (int x = cellX - 4; x < cellX + 4; ++x) pic.y[y * 720 + x] = 255 - pic.y[y * 720 + x];
    EXPECT_FALSE(ChannelRenderer::readStrip(pic.y.data(), 720, 480, 720, &code));
}

TEST(ChannelPicture, BarMovesAndTheLabelShows) {
    // Keeps the rows above the strip, 416 of 480. The strip encodes label and frame, so with it
    // included the pictures would differ even if the bar and the drawn label did not.
    auto upper = [](const Picture& p) {
        return std::vector<uint8_t>(p.y.begin(), p.y.begin() + p.width * p.height * 26 / 30);
    };
    Picture a, b, c;
    ChannelRenderer::renderPicture(programme("4"), 0, a);
    ChannelRenderer::renderPicture(programme("4"), 10, b);
    ChannelRenderer::renderPicture(programme("7"), 0, c);
    EXPECT_NE(upper(a), upper(b));  // the bar moved
    EXPECT_NE(upper(a), upper(c));  // another label
    // The label is large: white covers a good part of the picture's middle.
    int white = 0;
    // The area is 180 rows by 320 columns, 57600 pixels, so more than 5760 of them must be
    // brighter than 200.
    for (int y = 120; y < 300; ++y)
        for (int x = 200; x < 520; ++x) white += a.y[y * 720 + x] > 200;
    EXPECT_GT(white, 180 * 320 / 10);
}

TEST(ChannelSound, TonesFollowSoundAndTvAudioMode) {
    // With main tone 700, stereo puts 1050 on the right and the second language is 1400. Asking
    // for both languages puts the main one left and the second right. A mode the programme cannot
    // serve falls back to the main tone on both sides. With one output channel, right is not
    // checked.
    struct Case {
        unsigned sound;
        int mode;
        int channels;
        int left, right;
    } cases[] = {
        {kSoundMono, kStereo, 2, 700, 700},
        {kSoundStereo, kStereo, 2, 700, 1050},
        {kSoundStereo, kMono, 2, 700, 700},
        {kSoundStereo, kStereo, 1, 700, 0},
        {kSoundSap, kLangB, 2, 1400, 1400},
        {kSoundSap, kLangA, 2, 700, 700},
        {kSoundStereo, kLangB, 2, 700, 700},  // no second language to pick
        {kSoundStereo | kSoundSap, kLangA | kLangB, 2, 700, 1400},
        {kSoundStereo | kSoundSap, kStereo, 2, 700, 1050},
    };
    for (const Case& c : cases) {
        Programme p = programme("4", c.sound);
        // 48000 samples per channel at 48000 Hz make the one second that frequencyOf() needs.
        std::vector<int16_t> pcm(48000 * c.channels);
        ChannelRenderer::renderAudio(&p, c.mode, 0, 48000, c.channels, pcm.data(), 48000);
        EXPECT_EQ(frequencyOf(pcm, c.channels, 0), c.left) << c.sound << " mode " << c.mode;
        if (c.channels == 2) {
            EXPECT_EQ(frequencyOf(pcm, 2, 1), c.right) << c.sound << " mode " << c.mode;
        }
    }
    Programme p = programme("4", kSoundStereo | kSoundSap);
    // Tones set explicitly replace the derived ones: 900 instead of 1050, and 1234 instead of
    // 1400.
    p.rightToneHz = 900;
    p.sapToneHz = 1234;
    std::vector<int16_t> pcm(96000);
    ChannelRenderer::renderAudio(&p, kStereo, 0, 48000, 2, pcm.data(), 48000);
    EXPECT_EQ(frequencyOf(pcm, 2, 1), 900);
    ChannelRenderer::renderAudio(&p, kLangB, 0, 48000, 2, pcm.data(), 48000);
    EXPECT_EQ(frequencyOf(pcm, 2, 0), 1234);
}

TEST(ChannelSound, PiecesJoinSeamlesslyAndNoProgrammeIsSilence) {
    Programme p = programme("4", kSoundStereo, 997);
    std::vector<int16_t> whole(2 * 4801), parts(2 * 4801);
    ChannelRenderer::renderAudio(&p, kStereo, 1000000, 48000, 2, whole.data(), 4801);
    ChannelRenderer::renderAudio(&p, kStereo, 1000000, 48000, 2, parts.data(), 1601);
    // Goes on at position 1000000 + 1601, and writes 2 * 1601 values in because the samples are
    // interleaved. At 997 Hz the cut falls partway through a cycle, so a phase that started afresh
    // with each call would make the parts differ.
    ChannelRenderer::renderAudio(&p, kStereo, 1001601, 48000, 2, parts.data() + 2 * 1601, 3200);
    EXPECT_EQ(whole, parts);
    int peak = 0;
    // Two silent buffers would also be equal, so the sound must be shown to have some level.
    for (int16_t s : whole) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 4000);

    // Filled with 99 first, so the zeros must have been written by the renderer and not just left
    // from the start.
    std::vector<int16_t> silence(2 * 480, 99);
    ChannelRenderer::renderAudio(nullptr, kStereo, 0, 48000, 2, silence.data(), 480);
    EXPECT_EQ(silence, std::vector<int16_t>(2 * 480, 0));
}
