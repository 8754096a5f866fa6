// The TV-sound (MTS) decoders: the audio blocks of the SAA7173 and SAA7174 (address 33, 16-bit
// register numbers).
#pragma once

#include "BusDevs.h"
#include "MyDebug.h"

namespace busdevs {

// Audio mode flags as stored per channel.
inline constexpr int MTS_FLAG_STEREO = 0x100;
inline constexpr int MTS_FLAG_STEREO2 = 0x1000;
inline constexpr int MTS_FLAG_SAP = 0x200;
inline constexpr int MTS_FLAG_MONO = 0x400;
inline constexpr int MTS_FLAG_MONO2 = 0x800;

class MtsBase : public IMtsInterface {
  public:
    virtual ~MtsBase() = default;
};

class MTS7174 : public MtsBase {
  public:
    MTS7174(I2C_Interface* bus, int soundSystem, int audioMode)
        : bus_(bus), mode_(audioMode), soundSystem_(soundSystem) {}

    void init() override;
    bool setAudioMode(int modeFlags) override;
    void setMute(int mute) override;
    int getStatus(int* stereo, int* sap, int* other) override;
    void reset(int) override {}
    void setSampleRate(int code) override;
    int mode() const { return mode_; }

  private:
    void write8(int reg, int value);
    void writeSoundSystem();
    // 1 (first mask met), 4 (second) or 0 after eight polls.
    int pollPilot();

    I2C_Interface* bus_;
    int mode_ = 0;
    int soundSystem_;
};

class MTS7173 : public MtsBase {
  public:
    MTS7173(I2C_Interface* bus, int variant, int audioMode)
        : bus_(bus), mode_(audioMode), variant_(variant) {}

    void init() override;
    bool setAudioMode(int modeFlags) override;
    void setMute(int mute) override;
    int getStatus(int* stereo, int* sap, int* other) override;
    void reset(int) override;
    void setSampleRate(int code) override;
    int mode() const { return mode_; }

  private:
    void write8(int reg, int value);
    // Polls the chip's ready bit first; the write follows in any case.
    void write32(int reg, int value);
    int read32(int reg);
    void readStatus();

    I2C_Interface* bus_;
    int mode_ = 0;
    int sap_ = 0, stereo_ = 0, pilot9_ = 0, pilot8_ = 0;
    int level_[3] = {};
    int signal_ = 0;
    int variant_;
    MyDebug dbg_{"i2cDevice\\MTS7173", "MTS7173"};
};

}  // namespace busdevs
