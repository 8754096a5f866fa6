// The synthetic MPEG stream the pull pin answers parse reads with while the encoder has written nothing yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EncoderChipStatus.h"

namespace timeshift {

class GenFile {
  public:
    // videoFolder: where the still-picture streams are; empty = the folder of this module.
    explicit GenFile(const EncoderChipStatus& status, std::string videoFolder = {});

    // Fills exactly `length` bytes with the stream a reader at `position` sees.
    void fill(int64_t position, uint8_t* dst, int32_t length);

    bool isMpeg2() const { return isMpeg2_; }
    bool isPal() const { return isPal_; }
    int audioKbps() const { return audioKbps_; }
    int sampleRate() const { return sampleRate_; }
    int resolutionIndex() const { return resolution_; }
    int64_t bytesPerSecond() const { return bytesPerSecond_; }
    int audioFrameSize() const { return frameSize_; }
    int audioFramesPerUnit() const;
    uint32_t timeStep() const;
    // The pack and system header written at position 0.
    std::vector<uint8_t> streamHeader() const;
    // The still-picture stream of this setting; empty when its file is missing.
    const std::vector<uint8_t>& video() const { return *video_; }

    // The 5-byte time stamp form with its 4-bit prefix.
    static void writeTimeStamp(uint8_t* out, int prefix, uint64_t t);
    static uint64_t readTimeStamp(const uint8_t* in);
    // File name of the still-picture stream for a setting.
    static std::string videoFileName(bool mpeg2, bool pal, int resolution);
    static std::string defaultVideoFolder();

  private:
    void put(const uint8_t* data, size_t size);
    void putZeros(size_t size);
    bool full() const { return written_ >= capacity_; }

    bool isMpeg2_;
    bool isPal_;
    int audioKbps_;
    int sampleRate_;
    int resolution_;
    int64_t bytesPerSecond_;
    int frameSize_;
    uint8_t audioHeader_[4];
    uint64_t videoPts_ = 0, videoDts_ = 0, audioPts_ = 0;
    const std::vector<uint8_t>* video_;

    uint8_t* dst_ = nullptr;
    int64_t capacity_ = 0;
    int64_t written_ = 0;
};

}  // namespace timeshift
