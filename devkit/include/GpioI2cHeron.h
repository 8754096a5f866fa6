// The bus of the heron PCI cards: I2C transfers as requests of the heron GPIO set on the capture
// filter. Register writes and the GPIO operations send nothing and report success, as the cards'
// driver expects no requests for them.
#pragma once

#include <dshow.h>

#include "I2C_Interface.h"

class GpioI2cHeron : public I2C_Interface {
  public:
    // The capture filter is not owned; its property set is held until the end.
    explicit GpioI2cHeron(IBaseFilter* capture);
    ~GpioI2cHeron() override;
    GpioI2cHeron(const GpioI2cHeron&) = delete;
    GpioI2cHeron& operator=(const GpioI2cHeron&) = delete;

    void setGpioPin(int, int) override {}
    bool setGpioDirection(int, int) override { return true; }
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int, int, int, int) override { return true; }
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int) override { return true; }
    void setGpioByte(int) override {}
    int getGpioByte() override { return 0; }
    int getGpioInput() override { return 0; }
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;

  private:
    // One request with the buffer as instance and data; get support is required for every property.
    bool request(bool set, int property, uchar* buffer, int size);

    IBaseFilter* capture_;
    IKsPropertySet* props_ = nullptr;
};
