// A board audio processor's shaping of its sound: the shelves act on their own side of the spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boards/air/SoundShaper.h"

namespace {

using kivo::boards::SoundSettings;
using kivo::boards::SoundShaper;

// The level change in dB of a mono tone after a second through the shaper (the first half settles).
double gainDb(const SoundSettings& s, double hz) {
    constexpr int kRate = 48000;
    std::vector<int16_t> pcm(kRate);
    for (int i = 0; i < kRate; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(4000 * std::sin(6.283185307179586 * hz * i / kRate)));
    const std::vector<int16_t> before = pcm;
    SoundShaper shaper;
    // In two blocks, so the filter memory has to carry across.
    shaper.apply(s, kRate, 1, pcm.data(), kRate / 2);
    shaper.apply(s, kRate, 1, pcm.data() + kRate / 2, kRate / 2);
    double in = 0, out = 0;
    for (int i = kRate / 2; i < kRate; ++i)
        in += double(before[i]) * before[i], out += double(pcm[i]) * pcm[i];
    return 10 * std::log10(out / in);
}

TEST(SoundShaper, BassAndTrebleLiftTheirOwnBand) {
    SoundSettings bass;
    bass.bass = 12;
    EXPECT_GT(gainDb(bass, 60), 9.0);
    EXPECT_LT(gainDb(bass, 12000), 1.0);
    SoundSettings treble;
    treble.treble = -16;
    EXPECT_LT(gainDb(treble, 15000), -6.0);  // a gentle one-pole shelf
    EXPECT_GT(gainDb(treble, 60), -1.0);
    SoundSettings volume;
    volume.volumeDb = -84;
    EXPECT_LT(gainDb(volume, 1000), -60.0);
    EXPECT_NEAR(0.0, gainDb(SoundSettings{}, 1000), 1e-9);
}

}  // namespace
