// The iTVC12 encoder of the USB box and of the PCI card: what its settings, in the firmware's codes,
// make of the stream, and what it receives on the selected input. The box keeps the codes its
// firmware's commands set, the card those its property set was given; both stream through this.
#pragma once

#include <cstdint>

#include "boards/Machine.h"
#include "boards/air/HardwareEncoder.h"

namespace kivo::boards::itvc12 {

// The encoder's settings as the commands and properties give them.
struct EncoderCodes {
    int mpegVersion = 2;          // 1: the MPEG-1 image (box) or stream type 4 (card)
    uint32_t bitRateMode = 0;     // 1: variable rate
    uint32_t bitRate = 1600;      // units of 2500 bit/s; 0 keeps 1600
    uint32_t resolution = 0;      // 0: 720, 1: 480, 2: 352, 3: 640 (320 for MPEG-1) pixels
    uint32_t tvFormat = 0;        // 1: 625 lines
    uint32_t samplingRate = 0;    // 0: 44.1 kHz, 1: 48 kHz, 2: 32 kHz
    uint32_t audioDataRate = 10;  // the MPEG audio layer II rate index
    uint32_t outputMode = 0;      // 3: mono
};

// A variable rate peaks at this much above its average (the rate record carries no peak).
inline constexpr int kVariablePeakPercent = 150;

EncoderSettings encoderSettings(const EncoderCodes& codes);

// The sound lines of the GPIO: bit 12 routes the line input's sound (1) or the tuner's (0) to the
// encoder; bits 6 and 5 of the GPIO byte set the tuner's TV sound: 00 stereo, 10 mono, 11 the second
// language, 01 stereo. (The device module clears bits 5 and 6 for stereo, bit 5 for mono and none for
// the second language; its reset drives bit 12 to 0 for the tuner and 1 for the other inputs.)
struct SoundLines {
    bool lineSound = false;
    uint8_t gpioByte = 0;
};

// What the encoder takes: the picture of the selected input, 2 the tuner (the air at what the tuner on
// the board's bus is set to, when it is locked), 1 composite, any other S-Video (the air lines cabled
// to the board); the sound that the lines route, the line input's being the selected line's (composite
// while the tuner is selected). Silence where the routed source has no programme.
Reception reception(Board& board, uint32_t inputType, SoundLines lines);

}  // namespace kivo::boards::itvc12
