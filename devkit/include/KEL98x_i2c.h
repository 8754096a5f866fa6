// The I2C bus of the CX2388x cards over the driver's private property set of the video capture
// filter, the bridge's register reads, and the card's configuration EEPROM record at 0x50.
#pragma once

#include <cstdint>

#include <dshow.h>

#include "I2C_Interface.h"

KIVO_DEFINE_GUID_TEXT(PROPSETID_CX2388X_PRIVATE, "{C44A1A10-0A37-11D2-8328-006097BA83AB}");
inline constexpr DWORD CX2388X_PROPERTY_I2C = 4;
inline constexpr DWORD CX2388X_PROPERTY_REGISTER = 6;
inline constexpr uint32_t CX2388X_I2C_WRITE = 0x1100000a;
inline constexpr uint32_t CX2388X_I2C_READ = 0x11000007;
inline constexpr uint32_t CX2388X_REGISTER_READ = 0x30000003;
// Data bytes one request carries at most.
inline constexpr int CX2388X_I2C_MAX_BYTES = 64;
// The card's configuration EEPROM.
inline constexpr int KEL98X_EEPROM_ADDRESS = 0x50;

// The raw tuner programming of the buses that write the tuner directly: for an IF-demodulator module
// (with the IF block asked for) the record's IF bytes 19, 18, 17, then the PLL bytes 6, 5, 4, 3, each a
// plain write to the record's tuner address through the bus's writeBytes.
void writeTunerPllRaw(I2C_Interface* bus, const TunerCodeRecord* code, bool withIfBlock);

class KEL98x_i2c : public I2C_Interface {
  public:
    // The card's video capture filter; not owned, no reference kept.
    explicit KEL98x_i2c(IBaseFilter* captureFilter);

    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int pin, int output) override;
    // Format 0: one byte; format 24: four bytes from reg, little-endian; others: false.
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
    ~KEL98x_i2c() override = default;

    bool i2cWrite(int address7, const uchar* data, int len);
    // The bytes received are copied to data also when the request failed.
    bool i2cRead(int address7, int subAddress, uchar* data, int len);
    // The sub-address bytes go last byte first, then the data; at most 64 bytes in all.
    bool writeWithSubAddress(int address7, const uchar* subAddress, int subLen, const uchar* data, int len);
    // A bridge register; true only when the driver answered S_OK.
    bool readChipRegister(uint32_t reg, int* value);

    // The EEPROM record: feature flags in bits 1-4 of byte 0, 0xFF in bytes 1-3 and 8, the PCI
    // subsystem vendor and subsystem ids in bytes 4-7, the programming stamp in bytes 16-19. Both
    // report whether every transfer went through.
    static bool writeEepromRecord(I2C_Interface* bus, int flag1, int flag2, int flag3, int flag4,
                                  unsigned short subVendorId, unsigned short subSystemId, unsigned stamp);
    static bool readEepromInfo(I2C_Interface* bus, char* flag1, char* flag2, char* flag3, char* flag4,
                               int* subVendorId, int* subSystemId, int* notBlank, int* stamp);

  private:
    bool transfer(bool write, int address7, int subAddress, const uchar* data, int len, uchar* received);

    IBaseFilter* capture_;
};
