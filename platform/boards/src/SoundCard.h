// The machine's sound card: its description for the mixer functions.
#pragma once

#include "boards/Machine.h"
#include "win/devices.h"

namespace kivo::boards {

inline constexpr const char* kSoundCardName = "Kivo Sound Card";

win::SoundCardNode soundCardNode();

}  // namespace kivo::boards
