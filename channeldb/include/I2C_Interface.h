// The I2C and GPIO bus of a board, as the tuner library uses it; made and owned by the device-control
// library.
#pragma once

typedef unsigned char uchar;

// Every operation answers false without touching the bus when the board's bridge refuses the transfer.
class I2C_Interface {
  public:
    // Format for readRegister: an address-only read of one byte (no register byte sent first).
    static constexpr int FORMAT_ADDRESS_ONLY = 32;

    // One read from the 7-bit address; on failure *value := 0 and false.
    virtual bool readRegister(int address, int format, int reg, int* value) = 0;
    // Reads the 8-bit register reg; *value := 0 and false on failure.
    virtual bool readByte(int address, int reg, int* value) = 0;
    // Plain write of count bytes (the tuner library writes 4 at a time).
    virtual bool writeBytes(int address, int count, const uchar* data) = 0;
    // Sub-address byte reg, then count data bytes.
    virtual bool writeRegisterBytes(int address, int reg, int count, const uchar* data) = 0;
    virtual ~I2C_Interface() = default;
};
