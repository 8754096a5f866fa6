// The Texas Instruments TVP5150 decoder (address 92): every access is retried until the chip answers.
#pragma once

#include "DecoderTables.h"
#include "VideoDecoder.h"

namespace busdevs {

class Ti5150 : public VideoDecoder {
  public:
    Ti5150(I2C_Interface* bus, int registerMode, int portMode);
    void initChip() override;

    void setBrightness(int percent) override;
    void setSaturation(int percent) override;
    void setContrast(int percent) override;
    void setHue(int percent) override;
    bool selectInput(int inputCode, int source) override;
    int getChipType() override { return DECODER_TVP5150; }
    bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) override;
    bool waitHorizontalLock() override;

    // The last status word whose bits 3..1 were all set, shared by every TVP5150 of the process.
    static int lastLockedStatus();
    static void resetLastLockedStatus();

  private:
    bool writeRetry(int reg, int value);
    bool readRetry(int reg, int* value);
    void readStatus();
    int lineStandard() const;

    int status_ = 0;
    int id82_ = 0;
};

}  // namespace busdevs
