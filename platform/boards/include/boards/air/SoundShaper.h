// A board audio processor's effect on its sound: volume, balance, bass and treble shelves.
#pragma once

#include <cstdint>
#include <vector>

namespace kivo::boards {

struct SoundSettings {
    int volumeDb = 0;  // gain in dB
    int balance = 0;   // -100 silences the right channel, 100 the left
    int bass = 0;      // low shelf gain in dB
    int treble = 0;    // high shelf gain in dB
    bool neutral() const { return volumeDb == 0 && balance == 0 && bass == 0 && treble == 0; }
};

// Keeps the shelves' filter memory between blocks so that consecutive calls join smoothly.
class SoundShaper {
  public:
    void apply(const SoundSettings& settings, int sampleRate, int channels, int16_t* pcm, int count);

  private:
    struct Memory {
        double low = 0, high = 0;
    };
    std::vector<Memory> memory_;
};

}  // namespace kivo::boards
