// The TV sound mode of a board's WDM TV audio filter: among the modes the filter offers now, the one
// that the channel's MTS flags prefer.
#pragma once

#include <dshow.h>

// Preference bits of a channel's MTS word.
inline constexpr int MTS_PREFER_STEREO = 0x100 | 0x1000;
inline constexpr int MTS_PREFER_LANG_B = 0x200;
inline constexpr int MTS_PREFER_LANG_C = 0x400 | 0x800;

class DsTvAudio {
  public:
    // The filter may be null; it is not owned.
    explicit DsTvAudio(IBaseFilter* tvAudio) : tvAudio_(tvAudio) {}

    void setTvAudioMode(short mtsFlags);

    // The mode sent for the MTS word when the filter offers `available` (0 when no rule applies).
    static long chooseMode(int mtsFlags, long available);

  private:
    IBaseFilter* tvAudio_;
};
