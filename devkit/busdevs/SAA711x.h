// The Philips SAA7114 and SAA7115 decoders (address 33, 8-bit registers), with their register-table
// sets and the audio master clock.
#pragma once

#include "VideoDecoder.h"

namespace busdevs {

class SAA7114 : public PhilipsDecoder {
  public:
    SAA7114(I2C_Interface* bus, int registerMode, int portMode, int crystal);
    void initChip() override;

    void setBrightness(int percent) override;
    void setSharpness(int percent) override;
    void setSaturation(int percent) override;
    void setContrast(int percent) override;
    void setHue(int percent) override;
    void setScaler(int portType, int resolutionCode) override;
    bool selectInput(int inputCode, int source) override;
    void refreshLumaMode() override;
    bool setSyncMode(int signalType) override;
    int getChipType() override { return chip_; }
    void setAudioClock(int is625Lines, int rateType) override;
    void setWhitePeakControl(int on) override;
    bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) override;
    bool waitHorizontalLock() override;
    void refreshSyncMode(int, int) override;
    void disableOutputPort() override;
    void enableOutputPort() override;

  protected:
    SAA7114(I2C_Interface* bus, int registerMode, int portMode, int crystal, int chip,
            const char* crystalText);
    // Bits 4:3 of register 08 for a signal type; -1 leaves them.
    virtual int syncBits(int signalType) const;
    // Stores the standard, refreshes the luminance mode and writes the standard's chroma settings.
    void applyStandard(int standard);
    // Up to `tries` reads of status 1F, 40 ms apart, until bit 6 is clear; false on a failed read.
    bool lockWithin(int tries);

    int chip_;
};

class SAA7115 : public SAA7114 {
  public:
    SAA7115(I2C_Interface* bus, int registerMode, int portMode, int crystal);

    void setScaler(int portType, int resolutionCode) override;
    void refreshLumaMode() override;
    bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) override;
    bool waitHorizontalLock() override;
    void refreshSyncMode(int, int) override;

  protected:
    int syncBits(int signalType) const override;
};

}  // namespace busdevs
