// The base of the video decoder drivers: the bus, the register-table mode, the port mode, the
// current standard, the line standard and the input code; and the Philips chips' crystal.
#pragma once

#include "BusDevs.h"
#include "IVideoProp.h"
#include "TvSystem.h"

namespace busdevs {

// Standard groups the drivers program by.
bool isNtsc(int standard);
bool isPal(int standard);
bool isSecam(int standard);

// The source type stored for the current input (the configuration store's video property); 150
// when there is none.
int storedSourceType();

// The low nibble of the Philips chips' aperture register for a sharpness percent.
int apertureNibble(int percent);

// Bits 4:3 of the Philips chips' sync register for a signal type (150 fast locking, 151 and 152 TV
// mode, 153 VCR mode); -1 for any other type (the bits stay).
int philipsSyncBits(int signalType);

// The output width of a scaler resolution code (width * 1000 + lines, 480 or 576 lines); 0 for a
// code outside the list.
int scalerWidthOf(int resolutionCode);

// percent * scale / 100, truncated toward zero.
inline int scaled(int percent, int scale) {
    return percent * scale / 100;
}

class VideoDecoder : public IVideoInterface {
  public:
    VideoDecoder(I2C_Interface* bus, int address, int registerMode, int portMode);
    virtual ~VideoDecoder() = default;
    // Programs the chip's initial registers.
    virtual void initChip() {}

    // What a driver does not override does nothing (picture controls, gamma …) or answers true.
    void setBrightness(int) override {}
    void setSharpness(int) override {}
    void setSaturation(int) override {}
    void setContrast(int) override {}
    void setHue(int) override {}
    bool setExtendedMode(int, int, int) override { return true; }
    void setScaler(int, int) override {}
    bool selectInput(int, int) override { return true; }
    void refreshLumaMode() override {}
    bool setSyncMode(int) override { return true; }
    void setGamma(int) override {}
    void setAudioClock(int, int) override {}
    void setWhitePeakControl(int) override {}
    bool detectVideoSignal(int*, int*, int*) override { return true; }
    bool waitHorizontalLock() override { return true; }
    void refreshSyncMode(int, int) override {}
    void disableOutputPort() override {}
    void enableOutputPort() override {}

    int currentStandard() const { return standard_; }
    int inputCode() const { return inputCode_; }

  protected:
    // 8-bit register access (format 0 / 1).
    void write8(int reg, int value);
    bool read8(int reg, int* value);
    // 16-bit register numbers (format 2).
    void write16(int reg, int value);
    bool read16(int reg, int* value);

    I2C_Interface* bus_;
    int address_;
    int registerMode_;
    int portMode_;
    int standard_ = TV_SYS_NTSC_M;
    int is625Lines_ = 0;
    int inputCode_ = -1;
};

// The Philips decoders: a crystal code of 0x6000 or 3211 (anything else is warned about and taken as
// 0x6000) and the line standard last reported.
class PhilipsDecoder : public VideoDecoder {
  public:
    PhilipsDecoder(I2C_Interface* bus, int registerMode, int portMode, int crystal,
                   const char* invalidCrystalText);
    int crystal() const { return crystal_; }

  protected:
    // Sets bit 7 of the sync register (8-bit register 08 or 16-bit 108) when it is clear, then waits
    // 150 ms for the chip to settle.
    void ensureSyncBit7(bool wide);
    // 00, NTSC_M, PAL_BG or SECAM_L by the standard bits of a status value.
    static int standardFromBits(int bits);

    int crystal_;
    int lastReported_ = -1;
};

}  // namespace busdevs
