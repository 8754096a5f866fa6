// The I2C bus of the USB 28xx boxes through the vendor's helper library.
#include "Emi2c.h"

#include "TunerCom.h"
#include "win/msgbox.h"

namespace {

// Loads the vendor's helper library, binds its exports and forwards bus calls to the I2C object it
// hands out. The constructor either binds every entry point or drops the library, so a non-null
// helper_ implies that the property and register functions can be called too. Without a helper,
// reads give 0 or false and writes do nothing. The destructor undoes the setup in reverse, with
// the library unloaded last.
template <class F>
F entry(HMODULE m, const char* name) {
    // A missing export comes back as null, which the constructor tests for all seven names
    // together.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

Emi2c::Emi2c(const std::string& deviceName, IBaseFilter* capture, unsigned char soundFromBox,
             int useBdaHelper)
    : capture_(capture), deviceName_(deviceName), useBdaHelper_(useBdaHelper) {
    module_ = LoadLibraryA(useBdaHelper == 1 ? "emi2c_Bda.dll" : "emi2c.dll");
    if (!module_) {
        MessageBoxA(nullptr, "Error", "Can't load emi2c.dll or emi2c_Bda.dll", MB_OK);
        return;
    }
    create_ = entry<CreateFn>(module_, "Empia_createI2C");
    close_ = entry<CloseFn>(module_, "Empia_closeI2C");
    getI2c_ = entry<GetI2cFn>(module_, "Empia_getI2cInterface");
    getProp_ = entry<GetPropFn>(module_, "Empia_getCustomProp");
    setProp_ = entry<SetPropFn>(module_, "Empia_setCustomProp");
    getReg_ = entry<GetRegFn>(module_, "Empia_getReg");
    setReg_ = entry<SetRegFn>(module_, "Empia_setReg");
    if (!create_ || !close_ || !getI2c_ || !getProp_ || !setProp_ || !getReg_ || !setReg_) {
        // An incomplete helper is no helper.
        FreeLibrary(module_);
        module_ = nullptr;
        return;
    }
    // The helper is bound to the box by its friendly name before its I2C object is requested.
    create_(deviceName_.c_str());
    helper_ = getI2c_();
    // Host application 7 always selects 2; otherwise sound from the box gives 0 and any other
    // sound source gives 1.
    const int audio = tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP) == 7 ? 2 : soundFromBox == 1 ? 0 : 1;
    setProp_(EMPIA_PROP_AUDIO, audio);
}

Emi2c::~Emi2c() {
    // The test is on module_, not helper_: a loaded library must be closed even if it returned no
    // I2C object.
    if (!module_) return;
    setProp_(EMPIA_PROP_AUDIO, 2);
    // close_ is code inside the library, so it has to run before FreeLibrary.
    close_();
    helper_ = nullptr;
    FreeLibrary(module_);
}

void Emi2c::setGpioPin(int pin, int level) {
    if (helper_) helper_->setGpioPin(pin, level);
}

bool Emi2c::readRegister(int address, int format, int reg, int* value) {
    if (!helper_) {
        // The output is zeroed as well, so a caller that ignores the result does not read an unset
        // value.
        if (value) *value = 0;
        return false;
    }
    return helper_->readRegister(address, format, reg, value);
}

bool Emi2c::writeRegister(int address, int format, int reg, int value) {
    return helper_ && helper_->writeRegister(address, format, reg, value);
}

bool Emi2c::writeByte(int address, int reg, int value) {
    return helper_ && helper_->writeByte(address, reg, value);
}

bool Emi2c::readByte(int address, int reg, int* value) {
    if (!helper_) {
        if (value) *value = 0;
        return false;
    }
    return helper_->readByte(address, reg, value);
}

bool Emi2c::writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) {
    // A null record means there is nothing to program and counts as success.
    if (!code) return true;
    // The first byte becomes the highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678. The unsigned
    // cast keeps a first byte of 0x80 or more from being shifted into the sign bit of an int.
    const int pll = static_cast<int>(static_cast<unsigned>(code->pll[0]) << 24 | code->pll[1] << 16 |
                                     code->pll[2] << 8 | code->pll[3]);
    // Records of other kinds need just the PLL word; an IF demodulator record may also carry three
    // bytes for a second address, sent before the PLL.
    if (code->kind != TUNER_CODE_KIND_IF_DEMOD) {
        writeRegister(code->address, 56, 0, pll);
        return true;
    }
    if (withIfBlock)
        writeRegister(code->ifAddress, 16, 0,
                      code->ifBytes[0] << 16 | code->ifBytes[1] << 8 | code->ifBytes[2]);
    writeRegister(code->address, 0x100038, 0, pll);
    return true;
}

void Emi2c::setGpioByte(int value) {
    if (helper_) helper_->setGpioByte(value);
}

int Emi2c::getGpioByte() {
    return helper_ ? helper_->getGpioByte() : 0;
}

bool Emi2c::writeBytes(int address, int count, const uchar* data) {
    return helper_ && helper_->writeBytes(address, count, data);
}

bool Emi2c::writeRegisterBytes(int address, int reg, int count, const uchar* data) {
    return helper_ && helper_->writeRegisterBytes(address, reg, count, data);
}

int Emi2c::getCustomProp(int id) {
    // A result of 0 can also mean that there is no helper, so callers for whom 0 is a valid value
    // must ask hasHelper first.
    return helper_ ? getProp_(id) : 0;
}

int Emi2c::getReg(int reg) {
    return helper_ ? getReg_(reg) : 0;
}

void Emi2c::setReg(int reg, int value) {
    if (helper_) setReg_(reg, value);
}
