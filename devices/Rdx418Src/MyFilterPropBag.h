// The encoder settings block sent to the iTVC12 driver: 132 bytes kept in the iVAC key inside a
// 192-byte value, updated from the application's encoder settings.
#pragma once

#include <cstdint>
#include <string>

#include "RegData.h"

struct EncoderChipStatus;

namespace propbag {
inline constexpr int kSize = 132;
inline constexpr int kRegistrySize = 192;
inline constexpr int kRegistryOffset = 24;
// Offsets in the block.
inline constexpr int kInputType = 0;
inline constexpr int kPauseBuffer = 1;  // 4 bytes
inline constexpr int kVideoRate = 5;    // 2 bytes
inline constexpr int kRateMode = 7;
inline constexpr int kRateSpare = 8;
inline constexpr int kResolution = 9;
inline constexpr int kTvFormat = 10;
inline constexpr int kGopSize = 119;
inline constexpr int kStreamType = 124;
inline constexpr int kSamplingRate = 126;
inline constexpr int kAudioRate = 127;
inline constexpr int kAudioMode = 128;
inline constexpr int kGopStructure = 130;
}  // namespace propbag

class MyFilterPropBag {
  public:
    // Loads the block from the key (defaults when it cannot be read), then updates it from `status`.
    MyFilterPropBag(const EncoderChipStatus* status, const char* valueName);
    // Saves the block and VideoRes.
    ~MyFilterPropBag();
    MyFilterPropBag(const MyFilterPropBag&) = delete;
    MyFilterPropBag& operator=(const MyFilterPropBag&) = delete;

    // Takes the changed fields from `status` (input from the current input); saves when anything changed.
    void update(const EncoderChipStatus* status);
    void setPauseBufferSize(int megabytes);
    void save();

    uint8_t byteAt(int offset) const { return block_[offset]; }
    uint16_t wordAt(int offset) const { return uint16_t(block_[offset] | block_[offset + 1] << 8); }
    int videoRes() { return videoRes_.getValue(); }
    const uint8_t* data() const { return block_; }

  private:
    bool setByte(int offset, int value);
    void setDefaults();

    uint8_t block_[propbag::kSize] = {};
    std::string valueName_;
    IntRegData videoRes_{"VideoRes", 0};
};
