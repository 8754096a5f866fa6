// The I2C and GPIO bus of a board, as every device-control module hands it to whoever must talk to
// a chip on the board: the chip drivers, the tuner library, the scans, the IR receiver and the
// EEPROM reader. Addresses are 7-bit I2C addresses. The filter wrapper that creates the bus owns it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char uchar;

// Transfer-format codes of readRegister and writeRegister; a write always sets bit 0. The bridge's
// driver interprets them.
inline constexpr int I2C_FORMAT_BYTE_READ = 0;      // 8-bit register, 1 data byte
inline constexpr int I2C_FORMAT_BYTE_WRITE = 1;     // 8-bit register, 1 data byte
inline constexpr int I2C_FORMAT_WORD_REG = 2;       // 16-bit register, 1 data byte
inline constexpr int I2C_FORMAT_WORD_REG_WORD = 8;  // 16-bit register, 16-bit value
inline constexpr int I2C_FORMAT_PLL = 10;           // 16-bit register word and 16-bit value word
inline constexpr int I2C_FORMAT_THREE_BYTES = 16;   // 3 value bytes after the register
inline constexpr int I2C_FORMAT_FOUR_BYTES = 24;    // 4 value bytes after the register
inline constexpr int I2C_FORMAT_EEPROM_READ = 26;   // 16-bit offset, 4 data bytes
inline constexpr int I2C_FORMAT_ADDRESS_ONLY = 32;  // presence probe: address-only read

// Tuner kind of the code record whose module carries an IF demodulator.
inline constexpr int TUNER_CODE_KIND_IF_DEMOD = 16;

// The tuner code record that the tuner database builds for writeTunerPll.
struct TunerCodeRecord {
    uchar address;    // the tuner's I2C address
    uchar ifAddress;  // the IF demodulator's I2C address
    uchar reserved0;
    uchar pll[4];  // the four PLL bytes (record bytes 3 to 6)
    uchar reserved1[10];
    uchar ifBytes[3];  // the three IF bytes (record bytes 17 to 19)
    uchar reserved2[12];
    int32_t kind;  // tuner kind; TUNER_CODE_KIND_IF_DEMOD for an IF-demodulator module
};
static_assert(offsetof(TunerCodeRecord, pll) == 3);
static_assert(offsetof(TunerCodeRecord, ifBytes) == 17);
static_assert(offsetof(TunerCodeRecord, kind) == 32);
static_assert(sizeof(TunerCodeRecord) == 36);

class I2C_Interface {
  public:
    // Kept for the tuner library's callers, which spell the probe format this way.
    static constexpr int FORMAT_ADDRESS_ONLY = I2C_FORMAT_ADDRESS_ONLY;

    virtual void setGpioPin(int pin, int level) = 0;
    virtual bool setGpioDirection(int pin, int output) = 0;
    // On failure *value := 0 and false.
    virtual bool readRegister(int address, int format, int reg, int* value) = 0;
    virtual bool writeRegister(int address, int format, int reg, int value) = 0;
    virtual bool writeByte(int address, int reg, int value) = 0;
    // Reads the 8-bit register reg; *value := 0 and false on failure.
    virtual bool readByte(int address, int reg, int* value) = 0;
    virtual bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) = 0;
    virtual bool setOption(int option) = 0;
    virtual void setGpioByte(int value) = 0;
    virtual int getGpioByte() = 0;
    virtual int getGpioInput() = 0;
    // Plain write of count bytes (the tuner library writes 4 at a time).
    virtual bool writeBytes(int address, int count, const uchar* data) = 0;
    // Sub-address byte reg, then count data bytes.
    virtual bool writeRegisterBytes(int address, int reg, int count, const uchar* data) = 0;
    virtual ~I2C_Interface() = default;
};
