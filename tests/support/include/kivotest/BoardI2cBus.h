// Test support: the I2C_Interface a device module would hand out, over a simulated board's own I2C
// bus, through the boards' transfer-format rule (a chip in its write cycle is polled as the drivers
// do). The board has no GPIO behind this bus: pins and bytes are only remembered.
#pragma once

#include <memory>
#include <string>

#include "I2C_Interface.h"

namespace kivo::boards::i2c {
class Bus;
}

namespace kivo::test {

class BoardI2cBus : public I2C_Interface {
  public:
    explicit BoardI2cBus(std::shared_ptr<kivo::boards::i2c::Bus> bus) : bus_(std::move(bus)) {}
    // The bus of the named board of the current boards file (null when there is none).
    static std::shared_ptr<kivo::boards::i2c::Bus> busOf(const std::string& boardName);

    kivo::boards::i2c::Bus& bus() const { return *bus_; }

    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int pin, int output) override;
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int) override { return true; }
    void setGpioByte(int value) override { gpioByte_ = value & 0xFF; }
    int getGpioByte() override { return gpioByte_; }
    int getGpioInput() override { return 0; }
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;

  private:
    std::shared_ptr<kivo::boards::i2c::Bus> bus_;
    int gpioByte_ = 0;
    int gpioPins_ = 0;
};

}  // namespace kivo::test
