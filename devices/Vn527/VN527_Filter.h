// The USB DVB-T box's device filter: the DVB-T box base (capture filter, driver access, version
// texts, tuning and the PID filter), the box's own filter over its driver, its I2C stand-in (the box
// has no bus the host drives) and the search for the selected box's capture filter.
#pragma once

#include <memory>
#include <string>

#include <DvbtList.h>
#include <dshow.h>

#include "DriverInterfaceVn527.h"
#include "I2C_Interface.h"

class IKivoProp;

class DVBT_Base {
  public:
    DVBT_Base(IKivoProp* property, IBaseFilter* captureFilter);
    virtual ~DVBT_Base();
    virtual void openDevice() = 0;
    virtual void hook(int type) = 0;
    virtual const char* getDriverText() = 0;
    virtual const char* getFirmwareText() = 0;
    virtual void closeDevice() = 0;
    virtual void resetDevice() = 0;
    virtual void refreshDevice() = 0;
    virtual int getIrCode() = 0;
    virtual void setStandby(int on) = 0;
    virtual void setPower(int on) = 0;
    virtual bool tune(int bandwidth, int frequencyHz) = 0;
    virtual bool setPids(const DVBT_PID_Data* channel) = 0;

    IBaseFilter* getCaptureFilter() const { return capture_; }
    // 1 (scanning: every packet) or 0 (off); 0 without driver access.
    int setTransport(int on);
    int pollHook(int type);
    const char* driverVersion() const { return driverVersion_; }
    const char* firmwareVersion() const { return firmwareVersion_; }

  protected:
    IKivoProp* property_;
    I2C_Interface* i2c_ = nullptr;
    IBaseFilter* capture_;
    const char* driverVersion_ = "0";
    const char* firmwareVersion_ = "0";
    DriverInterfaceVn527* driver_ = nullptr;
};

class GpioI2c_VN527 : public I2C_Interface {
  public:
    explicit GpioI2c_VN527(IBaseFilter* captureFilter);
    void setGpioPin(int, int) override {}
    bool setGpioDirection(int, int) override { return true; }
    bool readRegister(int, int, int, int*) override { return false; }
    bool writeRegister(int, int, int, int) override { return true; }
    bool writeByte(int, int, int) override { return false; }
    bool readByte(int, int, int*) override { return false; }
    bool writeTunerPll(const TunerCodeRecord*, bool) override { return false; }
    bool setOption(int) override { return true; }
    void setGpioByte(int) override {}
    int getGpioByte() override { return 0; }
    int getGpioInput() override { return 0; }
    bool writeBytes(int, int, const uchar*) override { return false; }
    bool writeRegisterBytes(int, int, int, const uchar*) override { return false; }

  private:
    kivo::com::ComPtr<IKsPropertySet> ks_;
};

class VN527_Filter : public DVBT_Base {
  public:
    // instancePart: the selected box's device entry, whose interface the driver access opens.
    VN527_Filter(IKivoProp* property, IBaseFilter* captureFilter, const std::string& instancePart);
    ~VN527_Filter() override;
    void openDevice() override { refreshDevice(); }
    void hook(int) override {}
    const char* getDriverText() override { return "error"; }
    const char* getFirmwareText() override { return "error"; }
    void closeDevice() override {}
    void resetDevice() override {}
    void refreshDevice() override {}
    int getIrCode() override { return 0; }
    void setStandby(int) override {}
    void setPower(int) override {}
    bool tune(int bandwidth, int frequencyHz) override;
    bool setPids(const DVBT_PID_Data* channel) override;
};

class VN527FilterFactory {
  public:
    explicit VN527FilterFactory(IKivoProp* property) : property_(property) {}
    // The selected box's capture filter (the caller's reference) and its device entry's instance part.
    bool findFilter(IBaseFilter** out, int kind, std::string* instancePart);

  private:
    IKivoProp* property_;
};
