// The hardware monitor's GPIO pins and sensors.
#include "W83L785.h"

#include "I2C_Interface.h"

namespace {
// Each pin has one direction bit and one data bit, which may sit in different registers: pin 7 has
// its direction in register 74 and its level in register 72, while pin 5 has both in 75.
struct PinBits {
    int pin;
    int directionReg, directionMask;
    int dataReg, dataMask;
};
constexpr PinBits kPins[] = {
    {5, 75, 0x02, 75, 0x01},  {6, 75, 0x08, 75, 0x04},  {7, 74, 0x04, 72, 0x20},
    {8, 74, 0x08, 72, 0x80},  {11, 74, 0x10, 73, 0x02}, {13, 75, 0x20, 75, 0x10},
    {14, 74, 0x20, 73, 0x08}, {15, 74, 0x40, 73, 0x20}, {16, 74, 0x80, 73, 0x80},
};
// Returns null for pins outside the table, such as 9, 10 and 12; the setters turn that into false.
const PinBits* pinBits(int pin) {
    for (const PinBits& p : kPins)
        if (p.pin == pin) return &p;
    return nullptr;
}
constexpr int kTemperatureReg = 39, kFanCountReg = 40;
// The fan's count clock: 1350000 counts per minute over two pulses per turn.
constexpr int kFanClock = 1350000;
}  // namespace

W83L785::W83L785(I2C_Interface* i2c) : i2c_(i2c) {
    if (!i2c_) return;
    // These two values leave the data bits of pins 7, 8, 11, 14, 15 and 16 at 0.
    i2c_->writeByte(W83L785_ADDRESS, 72, 0x50);
    i2c_->writeByte(W83L785_ADDRESS, 73, 0x55);
}

// Registers are shared by several pins, so the other bits are read and written back unchanged. If
// the read fails nothing is written.
bool W83L785::readModifyWrite(int reg, int mask, bool set) {
    if (!i2c_) return false;
    int v = 0;
    if (!i2c_->readByte(W83L785_ADDRESS, reg, &v)) return false;
    v = set ? (v | mask) : (v & ~mask);
    return i2c_->writeByte(W83L785_ADDRESS, reg, v & 0xFF);
}

bool W83L785::setPinDirection(int pin, int output) {
    const PinBits* p = pinBits(pin);
    return p && readModifyWrite(p->directionReg, p->directionMask, output != 0);
}

bool W83L785::setPin(int pin, int level) {
    const PinBits* p = pinBits(pin);
    if (!p) return false;
    // The pin is made an output before its level is written. The return value reflects the level
    // write alone.
    setPinDirection(pin, 1);
    return readModifyWrite(p->dataReg, p->dataMask, level != 0);
}

// A failed read also gives 0, so 0 cannot be told from a real reading.
int W83L785::getTemperature() {
    int v = 0;
    return i2c_ && i2c_->readByte(W83L785_ADDRESS, kTemperatureReg, &v) ? v & 0xFF : 0;
}

int W83L785::getFanSpeed() {
    int count = 0;
    if (!i2c_ || !i2c_->readByte(W83L785_ADDRESS, kFanCountReg, &count)) return 0;
    count &= 0xFF;
    // Zero would divide by zero below, and 255 is likewise reported as no speed. A count of 135
    // gives 1350000 / 270 = 5000 turns per minute.
    if (count == 0 || count == 255) return 0;
    return kFanClock / (2 * count);
}
