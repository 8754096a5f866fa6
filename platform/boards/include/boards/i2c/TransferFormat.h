// The one transfer-format rule of every board driver: a format code says bit 0 write, bits 1-2
// sub-address bytes minus 1, bits 3-4 data bytes minus 1, bit 5 no sub-address; sub-address and
// data go most significant byte first. (address, format, register, value) becomes one transaction:
// a write is start, address+W, sub-address, data, stop; a read is start, address+W, sub-address,
// repeated start, address+R, data, stop (with no sub-address just address+R and the data).
#pragma once

#include <cstdint>

#include "boards/i2c/Bus.h"

namespace kivo::boards::i2c {

struct TransferFormat {
    bool write = false;
    int subAddressBytes = 1;  // 0 with bit 5 (no sub-address)
    int dataBytes = 1;

    // Bits above bit 5 carry nothing here.
    static TransferFormat decode(int code);
};

// The transaction for a format code (bit 0 decides the direction).
Transaction makeTransaction(int address, int format, uint32_t reg, uint32_t value = 0);

// Runs a transaction as the boards' drivers do: a chip in its write cycle (its address NACKed) is
// polled on the one clock until it answers, for a while.
TransferResult transferPolling(Bus& bus, Transaction& t);

// Runs (address, format, register, value) as the boards' drivers do: a chip in its write cycle is
// polled (on the one clock) until it answers. A write sends `value` (its low data bytes); a read
// fills *value (0 on failure). True when every address and byte was acknowledged.
bool registerAccess(Bus& bus, int address, int format, uint32_t reg, uint32_t* value);
// The same with the direction given: writeRegister sets bit 0, readRegister clears it.
bool writeRegister(Bus& bus, int address, int format, uint32_t reg, uint32_t value);
bool readRegister(Bus& bus, int address, int format, uint32_t reg, uint32_t* value);

// Driver interfaces whose requests carry a signed value (driver property 20, the box's digitizer
// commands, the helper libraries' I2C objects) call these.
bool registerAccess(Bus& bus, int address, int format, int reg, int* value);

}  // namespace kivo::boards::i2c
