// The bus of the USB 28xx boxes: the vendor's I2C helper library ("emi2c.dll", or "emi2c_Bda.dll"
// for the boxes on the BDA driver), bound to the box's capture filter by its friendly name, with the
// helper's chip-id and audio properties and the bridge's registers.
#pragma once

#include <string>

#include "I2C_Interface.h"
#include "dshow.h"
#include "win/module.h"

// The helper's properties and registers used here.
inline constexpr int EMPIA_PROP_AUDIO = 4114;
inline constexpr int EMPIA_PROP_CHIP_ID = 4124;
inline constexpr int EMPIA_REG_BUTTON = 12;
inline constexpr int EMPIA_BUTTON_LATCH = 0x20;

class Emi2c : public I2C_Interface {
  public:
    Emi2c(const std::string& deviceName, IBaseFilter* capture, unsigned char soundFromBox, int useBdaHelper);
    ~Emi2c() override;
    Emi2c(const Emi2c&) = delete;
    Emi2c& operator=(const Emi2c&) = delete;

    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int, int) override { return true; }
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int) override { return true; }
    void setGpioByte(int value) override;
    int getGpioByte() override;
    int getGpioInput() override { return 0; }
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;

    bool hasHelper() const { return helper_ != nullptr; }
    // The helper's custom property (0 without the helper).
    int getCustomProp(int id);
    int getReg(int reg);
    void setReg(int reg, int value);

  private:
    using CreateFn = void (*)(const char*);
    using CloseFn = void (*)();
    using GetI2cFn = I2C_Interface* (*)();
    using GetPropFn = int (*)(int);
    using SetPropFn = void (*)(int, int);
    using GetRegFn = int (*)(int);
    using SetRegFn = void (*)(int, int);

    IBaseFilter* capture_;
    HMODULE module_ = nullptr;
    I2C_Interface* helper_ = nullptr;
    std::string deviceName_;
    int useBdaHelper_;
    // Entry points of this object's own binding: another Emi2c never repoints them.
    CreateFn create_ = nullptr;
    CloseFn close_ = nullptr;
    GetI2cFn getI2c_ = nullptr;
    GetPropFn getProp_ = nullptr;
    SetPropFn setProp_ = nullptr;
    GetRegFn getReg_ = nullptr;
    SetRegFn setReg_ = nullptr;
};
