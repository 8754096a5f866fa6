// The machine's sound card: its description for the mixer functions.
#pragma once

#include "boards/Machine.h"
#include "dshow/registration.h"
#include "win/devices.h"

namespace kivo::boards {

inline constexpr const char* kSoundCardName = "Kivo Sound Card";

win::SoundCardNode soundCardNode();

// The sound card's capture filter in the audio input category.
std::vector<dshow::DeviceRecord> soundCardFilters(const GUID& category);

}  // namespace kivo::boards
