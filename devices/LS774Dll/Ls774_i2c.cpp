// The NEC-bridge card's bus that transfers nothing.
#include "Ls774_i2c.h"

#include <dshow.h>

#include "KEL98x_i2c.h"

Ls774_i2c::Ls774_i2c(IBaseFilter* captureFilter) : capture_(captureFilter) {
    if (capture_)
        capture_->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(properties_.getAddressOf()));
}

bool Ls774_i2c::readRegister(int address, int format, int reg, int* value) {
    if (format == I2C_FORMAT_BYTE_READ) return readByte(address, reg, value);
    if (value) *value = 0;
    return false;
}

bool Ls774_i2c::readByte(int, int, int* value) {
    if (value) *value = 0;
    return false;
}

bool Ls774_i2c::writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) {
    // The same bytes as the CX2388x bus sends; writeBytes carries none of them.
    writeTunerPllRaw(this, code, withIfBlock);
    return true;
}
