// The I2C chips beside a board's bridge, reached through the busdevs library: one process-wide
// device bag around the board's bus, the chip interfaces that the bag hands out, and the exports.
// Chip drivers report no bus errors: writes are not checked, a failed read fails the operation.
#pragma once

#include "I2C_Interface.h"
#include "KivoExport.h"

// Chip numbers of getChipType and detectVideoDecoderType.
inline constexpr int DECODER_SAA7114 = 7114;
inline constexpr int DECODER_SAA7115 = 7115;
inline constexpr int DECODER_SAA7173 = 7173;
inline constexpr int DECODER_SAA7174 = 7174;
inline constexpr int DECODER_TVP5150 = 5150;
inline constexpr int DECODER_BT835 = 835;
inline constexpr int DECODER_837 = 837;
inline constexpr int DECODER_843 = 843;
inline constexpr int DECODER_NONE = -1;

// Crystals the Philips decoders accept (24576 = 0x6000).
inline constexpr int DECODER_CRYSTAL_24576 = 0x6000;
inline constexpr int DECODER_CRYSTAL_3211 = 3211;

// Port mode every decoder object gets.
inline constexpr int DECODER_PORT_656 = 656;

// Audio rate types of setAudioClock.
inline constexpr int AUDIO_RATE_44100 = 0;
inline constexpr int AUDIO_RATE_48000 = 1;
inline constexpr int AUDIO_RATE_32000 = 2;

// Video decoder.
class IVideoInterface {
  public:
    virtual void setBrightness(int percent) = 0;
    virtual void setSharpness(int percent) = 0;
    virtual void setSaturation(int percent) = 0;
    virtual void setContrast(int percent) = 0;
    virtual void setHue(int percent) = 0;
    virtual bool setExtendedMode(int a, int b, int c) = 0;
    // resolutionCode = width * 1000 + lines.
    virtual void setScaler(int portType, int resolutionCode) = 0;
    virtual bool selectInput(int inputCode, int source) = 0;
    virtual void refreshLumaMode() = 0;
    // -1: the source type stored for the current input.
    virtual bool setSyncMode(int signalType) = 0;
    virtual void setGamma(int level) = 0;
    virtual int getChipType() = 0;
    virtual void setAudioClock(int is625Lines, int rateType) = 0;
    virtual void setWhitePeakControl(int on) = 0;
    // An output that the caller presets to -1 is not asked for.
    virtual bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) = 0;
    virtual bool waitHorizontalLock() = 0;
    virtual void refreshSyncMode(int unused1, int unused2) = 0;
    virtual void disableOutputPort() = 0;
    virtual void enableOutputPort() = 0;

  protected:
    ~IVideoInterface() = default;
};

// TV-sound (MTS) decoder.
class IMtsInterface {
  public:
    virtual void init() = 0;
    virtual bool setAudioMode(int modeFlags) = 0;
    virtual void setMute(int mute) = 0;
    virtual int getStatus(int* stereo, int* sap, int* other) = 0;
    virtual void reset(int arg) = 0;
    virtual void setSampleRate(int code) = 0;

  protected:
    ~IMtsInterface() = default;
};

// TV-out video encoder.
class IVideoEncoderChip {
  public:
    virtual int enableOutput() = 0;
    virtual int disableOutput() = 0;
    virtual int setStandard(int standard) = 0;

  protected:
    ~IVideoEncoderChip() = default;
};

// Audio ADC.
class IKAudioCodec {
  public:
    virtual int selectAudioInput(int source) = 0;
    virtual int setParameters(int a, int b, int c) = 0;
    virtual int setParameter(int a) = 0;

  protected:
    ~IKAudioCodec() = default;
};

// Audio processor: no chip driver implements it; the bag's member stays null.
class IAudioInterface {
  public:
    virtual void init() = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setBalance(int balance) = 0;
    virtual void setBass(int level) = 0;
    virtual void setTreble(int level) = 0;
    virtual void setMute(int mute) = 0;

  protected:
    ~IAudioInterface() = default;
};

// The bag of one bus; callers never delete it (busDevs_closeI2cDeviceBag does).
class IDeviceI2cBag {
  public:
    virtual void createVideoDecoder(int chipType, int registerMode, int crystal, int init) = 0;
    virtual int detectVideoDecoderType() = 0;
    virtual void createVideoEncoder() = 0;
    virtual void createAudioCodec(int initialSource, int init) = 0;
    virtual void createMtsDevice(int chipType, int soundSystem, int audioMode, int init) = 0;

  protected:
    ~IDeviceI2cBag() = default;
};

KIVO_DECLARE_EXPORT_TWICE(void, busDevs_createI2cDeviceBag, (I2C_Interface * i2c))
KIVO_DECLARE_EXPORT_TWICE(void, busDevs_closeI2cDeviceBag, ())
KIVO_DECLARE_EXPORT_TWICE(IVideoInterface*, busDevs_getVideoDevice, ())
KIVO_DECLARE_EXPORT_TWICE(IMtsInterface*, busDevs_getMtsDevice, ())
KIVO_DECLARE_EXPORT_TWICE(IAudioInterface*, busDevs_getAudioDevice, ())
KIVO_DECLARE_EXPORT_TWICE(IVideoEncoderChip*, busDevs_getVideoEncoder, ())
KIVO_DECLARE_EXPORT_TWICE(IKAudioCodec*, busDevs_getAudioCodec, ())
KIVO_DECLARE_EXPORT_TWICE(int, busDevs_getVideoDecoderType, ())
KIVO_DECLARE_EXPORT_TWICE(IDeviceI2cBag*, busDevs_getI2cDeviceBag, ())
// Exported with the leading underscore only.
extern "C" void _busDevs_getHardwareIC(I2C_Interface* i2c, int* decoderType, int* grPresent,
                                       int* threeDPresent);

// Signatures for callers that resolve the exports at run time.
using BusDevsCreateBagFn = void (*)(I2C_Interface*);
using BusDevsCloseBagFn = void (*)();
using BusDevsGetVideoDeviceFn = IVideoInterface* (*)();
using BusDevsGetMtsDeviceFn = IMtsInterface* (*)();
using BusDevsGetAudioDeviceFn = IAudioInterface* (*)();
using BusDevsGetVideoEncoderFn = IVideoEncoderChip* (*)();
using BusDevsGetAudioCodecFn = IKAudioCodec* (*)();
using BusDevsGetVideoDecoderTypeFn = int (*)();
using BusDevsGetHardwareIcFn = void (*)(I2C_Interface*, int*, int*, int*);
using BusDevsGetBagFn = IDeviceI2cBag* (*)();
