// What a receiver shows and plays of a channel: the test picture (large label, moving bar, coded
// strip) and the tones, rendered from the channel's description alone so that any receiver
// produces the same frame n of a channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boards/air/Air.h"

namespace kivo::boards {

// A planar 4:2:0 picture (Y, then U and V at half size each way).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;

    void allocate(int w, int h);
    void fillBlack();
};

// The strip at the foot of the picture: the channel's label and the frame number.
struct StripCode {
    std::string label;
    uint32_t frame = 0;
};

class ChannelRenderer {
  public:
    // Labels longer than this are cut in the strip (the large digits show all).
    static constexpr int kStripLabelChars = 10;

    // Frame `frame` of a programme at its standard's size (NTSC_M without a standard).
    static void renderPicture(const Programme& programme, uint32_t frame, Picture& out);
    // The same at another size (the strip and digits scale with it).
    static void renderPicture(const Programme& programme, uint32_t frame, int width, int height,
                              Picture& out);

    // `count` interleaved 16-bit sample frames of `channels` (1 or 2) starting at sample index
    // firstSample (so consecutive calls join without a click). tvAudioMode is an AMTVAUDIO_MODE_*
    // value: LANG_B picks the second language of a sap programme, STEREO the right tone of a
    // stereo one, MONO or LANG_A the first tone on both channels. A null programme is silence.
    static void renderAudio(const Programme* programme, int tvAudioMode, int64_t firstSample, int sampleRate,
                            int channels, int16_t* out, int count);

    // Reads the strip from a luma plane of any size, as decoded from an encoded stream; false when
    // the strip is not there or its check fails.
    static bool readStrip(const uint8_t* luma, int width, int height, int stride, StripCode* out);
};

}  // namespace kivo::boards
