// What a board receives and how its hardware encoder is set, for the board's filters and for tests.
#pragma once

#include "boards/Machine.h"
#include "boards/air/HardwareEncoder.h"

namespace kivo::boards {

// The programme on the board's selected input now: the air at the tuned frequency (TV or FM), or the
// air line cabled to composite or S-Video; none (black, silence) when nothing is there.
Reception boardReception(const Board& board);

// The encoder settings the board's driver has (set by its property sets or a test), else the usual
// settings for an NTSC picture. Kept in the board's state, so every process sees one setting.
EncoderSettings boardEncoderSettings(const Board& board);
void setBoardEncoderSettings(Board& board, const EncoderSettings& settings);

// For tests of damaged reception: every `everyNthPack`-th pack of the board's program stream leaves
// its capture filter with payload bytes overwritten (0 or less: the stream is left whole). Read when
// the stream starts.
void setBoardStreamDamage(Board& board, int everyNthPack);
int boardStreamDamage(const Board& board);

}  // namespace kivo::boards
