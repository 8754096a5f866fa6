// The simulated screen: its size and pixel density, from KIVO_SCREEN ("1280x720" or "1280x720@120").
#pragma once

namespace kivo::win {

struct ScreenSpec {
    int width = 1024, height = 768, ppi = 96;
};
// Read once; a missing or malformed KIVO_SCREEN gives 1024 x 768 at 96.
const ScreenSpec& screenSpec();

}  // namespace kivo::win
