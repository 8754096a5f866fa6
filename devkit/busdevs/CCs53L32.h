// The Cirrus Logic CS53L32 audio ADC (address 17): the analog audio input.
#pragma once

#include "BusDevs.h"

namespace busdevs {

class AudioCodecBase : public IKAudioCodec {
  public:
    virtual ~AudioCodecBase() = default;
};

class CCs53L32 : public AudioCodecBase {
  public:
    // With init 1 the ADC is programmed and the initial source selected at once.
    CCs53L32(I2C_Interface* bus, int initialSource, int init);

    int selectAudioInput(int source) override;
    int setParameters(int, int, int) override { return 1; }
    int setParameter(int) override { return 1; }

    int source() const { return source_; }

  private:
    int source_;
    I2C_Interface* bus_;
    int address_ = 17;
};

}  // namespace busdevs
