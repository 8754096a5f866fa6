// The device bag around one board's bus: which decoder the board carries, and at most one object of
// each chip kind, owned by the bag.
#pragma once

#include "BusDevs.h"

namespace busdevs {

class VideoDecoder;
class MtsBase;
class VideoEncoder;
class AudioCodecBase;
class AudioBase;

class I2cDeviceBag : public IDeviceI2cBag {
  public:
    explicit I2cDeviceBag(I2C_Interface* bus) : bus_(bus) {}
    virtual ~I2cDeviceBag();

    void createVideoDecoder(int chipType, int registerMode, int crystal, int init) override;
    int detectVideoDecoderType() override;
    void createVideoEncoder() override;
    void createAudioCodec(int initialSource, int init) override;
    void createMtsDevice(int chipType, int soundSystem, int audioMode, int init) override;

    IVideoInterface* videoDecoder() const;
    IMtsInterface* mtsDevice() const;
    IAudioInterface* audioDevice() const;
    IVideoEncoderChip* videoEncoder() const;
    IKAudioCodec* audioCodec() const;

  private:
    int probeTvp5150();
    int probeSaa717x();
    int probeSaa711x();
    int probeAt68();

    VideoDecoder* decoder_ = nullptr;
    AudioBase* audio_ = nullptr;  // no chip driver makes one
    MtsBase* mts_ = nullptr;
    I2C_Interface* bus_;
    VideoEncoder* encoder_ = nullptr;
    AudioCodecBase* codec_ = nullptr;
};

}  // namespace busdevs
