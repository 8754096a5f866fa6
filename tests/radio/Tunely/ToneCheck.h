// What a recording holds: its left channel decoded by ffmpeg and the tone's frequency in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"

namespace tunely_test {

// The left channel (the tone; a stereo station has another on the right) as 16-bit samples at 44100 Hz.
inline std::vector<int16_t> decode(const std::string& path) {
    const std::string raw = path + ".raw";
    kivo::test::runCommand("ffmpeg -nostdin -v error -y -i '" + path +
                           "' -af 'pan=mono|c0=c0' -ar 44100 -f s16le '" + raw + "'");
    const std::string bytes = kivo::test::readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The tone's frequency from the zero crossings of the middle of the recording.
inline double toneHz(const std::vector<int16_t>& s) {
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings / 2.0 / ((to - from) / 44100.0);
}

}  // namespace tunely_test
