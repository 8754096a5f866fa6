// Driver access of the iTVC12 boards: the board's capture filter, its property set for I2C, GPIO,
// versions and encoder settings, the firmware ROM file check and the four status bytes the control
// object shares. The USB box's filter is created by class id, the PCI card's found by friendly name.
#pragma once

#include <memory>
#include <string>

#include <dshow.h>

#include "BoardDescription.h"
#include "I2C_Interface.h"
#include "MyDebug.h"
#include "MyFilterPropBag.h"
#include "RegData.h"
#include "com/comptr.h"

class IKivoProp;

// The status bytes: indexes into the four bytes the control object owns.
enum KSrcStatus {
    STATUS_ROM_FILE = 0,
    STATUS_HARDWARE_ERROR = 1,
    STATUS_FILTER_ACTIVE = 2,
    STATUS_READY = 3
};

inline constexpr int KSRC_NAME_BYTES = 80;

class KSrcObject : public I2C_Interface {
  public:
    KSrcObject(int hardwareKind, IKivoProp* prop, unsigned char* status);
    ~KSrcObject() override;
    KSrcObject(const KSrcObject&) = delete;
    KSrcObject& operator=(const KSrcObject&) = delete;

    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int pin, int output) override;
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    // False for a module of the IF-demodulator kind: on these boards that address holds the sound
    // decoder, so nothing is written.
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    bool setOption(int option) override;
    void setGpioByte(int value) override;
    int getGpioByte() override;
    int getGpioInput() override;
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;

    // The status test: 0 when usable, else the device status code (35, 34, 36, 37).
    int statusCode() const;
    bool applyEncoderSettings(int graphKind);
    bool refreshVersions();
    IBaseFilter* getFilter() const;
    const char* driverVersion() const { return driverVersion_.c_str(); }
    const char* firmwareVersion() const { return firmwareVersion_.c_str(); }
    const std::string& friendlyName() const { return friendlyName_; }

  protected:
    virtual bool createFilter() = 0;
    // Runs the open and reports the versions; called by the concrete classes' constructors.
    void openAndReport();

    kivo::com::ComPtr<IBaseFilter> filter_;
    std::string friendlyName_;

  private:
    bool open();
    bool readVersions();
    bool ready() const { return statusCode() == 0; }
    // One request of the property set; a rejected one marks the hardware error.
    bool setProperty(unsigned long id, void* instance, unsigned long instanceSize, void* data,
                     unsigned long size);
    bool getProperty(unsigned long id, void* instance, unsigned long instanceSize, void* data,
                     unsigned long size);
    bool setInt(unsigned long id, int value) { return setProperty(id, nullptr, 0, &value, 4); }
    bool checkRomFile(StringRegData& setting, HKLM_RegDataRW* key);

    std::string driverVersion_;
    std::string firmwareVersion_;
    int hardwareKind_;
    std::unique_ptr<MyFilterPropBag> settings_;
    unsigned char* status_;
    IKivoProp* prop_;
    kivo::com::ComPtr<IKsPropertySet> props_;
    StringRegData usbFriendlyName_;
    StringRegData pciFriendlyName_;
    IntRegData lastPlatformType_{"LastPlatformType", 1};
    StringRegData usbRomFile_;
    StringRegData pciRomFile_;
    std::unique_ptr<Board_Description> board_;
    MyDebug debug_{"KSrcObject", "KSrcObject"};
};

// The USB box: the box's source filter by class id.
class UsbSrcObject : public KSrcObject {
  public:
    UsbSrcObject(int hardwareKind, IKivoProp* prop, unsigned char* status);

  protected:
    bool createFilter() override;
};

// The PCI card: the first video input device whose friendly name equals the setting exactly.
class PciSrcObject : public KSrcObject {
  public:
    PciSrcObject(int hardwareKind, IKivoProp* prop, unsigned char* status);

  protected:
    bool createFilter() override;
};
