// A test bus that answers every transfer as a bridge that refuses it; test buses override what
// they record.
#pragma once

#include "I2C_Interface.h"

namespace kivo::test {

class NullI2cBus : public I2C_Interface {
  public:
    void setGpioPin(int, int) override {}
    bool setGpioDirection(int, int) override { return false; }
    bool readRegister(int, int, int, int* value) override {
        if (value) *value = 0;
        return false;
    }
    bool writeRegister(int, int, int, int) override { return false; }
    bool writeByte(int, int, int) override { return false; }
    bool readByte(int, int, int* value) override {
        if (value) *value = 0;
        return false;
    }
    bool writeTunerPll(const TunerCodeRecord*, bool) override { return false; }
    bool setOption(int) override { return false; }
    void setGpioByte(int) override {}
    int getGpioByte() override { return 0; }
    int getGpioInput() override { return 0; }
    bool writeBytes(int, int, const uchar*) override { return false; }
    bool writeRegisterBytes(int, int, int, const uchar*) override { return false; }
};

}  // namespace kivo::test
