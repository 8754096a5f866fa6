// The Brooktree Bt835 decoder (address 68): only lock and the line standard are read.
#pragma once

#include "VideoDecoder.h"

namespace busdevs {

class Bt835 : public VideoDecoder {
  public:
    Bt835(I2C_Interface* bus, int registerMode, int portMode);
    int getChipType() override { return DECODER_BT835; }
    bool detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) override;
    bool waitHorizontalLock() override;
};

}  // namespace busdevs
