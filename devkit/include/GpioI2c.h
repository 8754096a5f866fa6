// The bus of the Conexant encoder boards: every operation is one property request on the driver
// (the I2C transfer record of property 20, the GPIO properties 23, 25 and 53).
#pragma once

#include "I2C_Interface.h"

class IDriverInterface;

class GpioI2c : public I2C_Interface {
  public:
    // The driver access is not owned.
    explicit GpioI2c(IDriverInterface* driver) : driver_(driver) {}
    ~GpioI2c() override = default;

    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int pin, int output) override;
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int option) override;
    void setGpioByte(int value) override;
    int getGpioByte() override;
    int getGpioInput() override;
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;

  private:
    IDriverInterface* driver_;
};
