// A board audio processor's effect on its sound.
#include "boards/air/SoundShaper.h"

#include <algorithm>
#include <cmath>

namespace kivo::boards {

namespace {
double gainOf(double db) {
    return std::pow(10.0, db / 20.0);
}
// One-pole low-pass coefficient for a corner frequency.
double poleFor(double hz, int rate) {
    return 1.0 - std::exp(-6.283185307179586 * hz / rate);
}
}  // namespace

void SoundShaper::apply(const SoundSettings& s, int rate, int channels, int16_t* pcm, int count) {
    if (channels <= 0 || rate <= 0) return;
    memory_.resize(static_cast<size_t>(channels));
    if (s.neutral()) return;
    const double bass = gainOf(s.bass) - 1.0, treble = gainOf(s.treble) - 1.0, volume = gainOf(s.volumeDb);
    const double lowPole = poleFor(250.0, rate), highPole = poleFor(4000.0, rate);
    for (int ch = 0; ch < channels; ++ch) {
        double side = 1.0;
        // Balance takes away from the far side only; with one channel it has nothing to steer.
        if (channels >= 2 && ch == 0 && s.balance > 0) side = (100 - std::min(s.balance, 100)) / 100.0;
        if (channels >= 2 && ch == 1 && s.balance < 0) side = (100 + std::max(s.balance, -100)) / 100.0;
        Memory& m = memory_[static_cast<size_t>(ch)];
        for (int i = 0; i < count; ++i) {
            int16_t& sample = pcm[static_cast<size_t>(i) * channels + ch];
            const double x = sample;
            m.low += lowPole * (x - m.low);
            m.high += highPole * (x - m.high);
            const double y = (x + bass * m.low + treble * (x - m.high)) * volume * side;
            sample = static_cast<int16_t>(std::lround(std::clamp(y, -32768.0, 32767.0)));
        }
    }
}

}  // namespace kivo::boards
