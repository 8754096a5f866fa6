// The Philips SAA7173 and SAA7174 decoders (address 33, 16-bit register numbers): picture, input,
// scaler, gamma and signal detection. Their TV-sound blocks are the MTS drivers.
#pragma once

#include "VideoDecoder.h"

namespace busdevs {

class SAA7173 : public PhilipsDecoder {
  public:
    SAA7173(I2C_Interface* bus, int registerMode, int portMode, int crystal);
    ~SAA7173() override;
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
    void setGamma(int level) override;
    int getChipType() override { return DECODER_SAA7173; }
    bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) override;
    bool waitHorizontalLock() override;
    void refreshSyncMode(int, int) override;

  protected:
    // Reads the line standard after the initial table.
    void readLineStandard();
    // The scaler program for an output width and field lines.
    void programScaler(int width, int lines);
};

class SAA7174 : public SAA7173 {
  public:
    // Always register mode 3, whatever the bag passes.
    SAA7174(I2C_Interface* bus, int registerMode, int portMode, int crystal);
    void initChip() override;
    int getChipType() override { return DECODER_SAA7174; }
};

}  // namespace busdevs
