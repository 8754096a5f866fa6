// The NEC-bridge card's bus: the card's tuner is driven through its WDM tuner filter, so the bus
// transfers nothing (every read fails, writes of registers are accepted without a transfer).
#pragma once

#include "I2C_Interface.h"
#include "com/comptr.h"

struct IBaseFilter;
struct IKsPropertySet;

class Ls774_i2c : public I2C_Interface {
  public:
    // Asks the capture filter for its property set now and keeps it while it lives.
    explicit Ls774_i2c(IBaseFilter* captureFilter);

    void setGpioPin(int, int) override {}
    bool setGpioDirection(int, int) override { return true; }
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int, int, int, int) override { return true; }
    bool writeByte(int, int, int) override { return false; }
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int) override { return true; }
    void setGpioByte(int) override {}
    int getGpioByte() override { return 0; }
    int getGpioInput() override { return 0; }
    bool writeBytes(int, int, const uchar*) override { return false; }
    bool writeRegisterBytes(int, int, int, const uchar*) override { return false; }
    ~Ls774_i2c() override = default;

  private:
    IBaseFilter* capture_;
    kivo::com::ComPtr<IKsPropertySet> properties_;
};
