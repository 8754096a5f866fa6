// The base of the video decoder drivers.
#include "VideoDecoder.h"

#include "IVideoProp.h"
#include "TunerCom.h"
#include "win/clock.h"
#include "win/msgbox.h"

namespace busdevs {

// Supplies what the decoder drivers share: grouping of TV standards, conversion of settings to
// register bits, and register access with 8-bit or 16-bit register numbers. Drivers reach the chip
// through the read and write helpers, which do nothing without a bus. The Philips base adds a
// check of the crystal code and the decoding of status bits into a standard.
bool isNtsc(int s) {
    return s == TV_SYS_NTSC_M || s == TV_SYS_NTSC_M_J;
}
bool isPal(int s) {
    return s == TV_SYS_PAL_BG || s == TV_SYS_PAL_BH || s == TV_SYS_PAL_DK || s == TV_SYS_PAL_I;
}
bool isSecam(int s) {
    return s == TV_SYS_SECAM_L || s == TV_SYS_SECAM_L1 || s == TV_SYS_SECAM_BG || s == TV_SYS_SECAM_BH ||
           s == TV_SYS_SECAM_DK;
}

// The scale runs backwards: 100 percent gives 1 and 0 percent gives 100 / 16 = 6.
int apertureNibble(int percent) {
    const int a = 100 - percent;
    if (a < 43) return a / 16 + 1;
    if (a >= 50) return a / 16;
    return 0;
}

int philipsSyncBits(int type) {
    switch (type) {
        case SOURCE_TYPE_TV_DVD_LD:
            return 3;
        case SOURCE_TYPE_CAMCORDER:
        case SOURCE_TYPE_PC_CAMERA:
            return 0;
        case SOURCE_TYPE_VCR:
            return 1;
        default:
            return -1;
    }
}

int scalerWidthOf(int code) {
    switch (code) {
        case 352480:
        case 352576:
            return 352;
        case 480480:
        case 480576:
            return 480;
        case 640480:
        case 640576:
            return 640;
        case 720480:
        case 720576:
            return 720;
        default:
            return 0;
    }
}

int storedSourceType() {
    IVideoProp* video = tunerCom_getVideoProp();
    // Either the property object or its setting may be absent; both cases end in the TV type.
    ISettingData* type = video ? video->getSourceTypeSetting(VIDEO_SOURCE_SELECTED) : nullptr;
    return type ? type->getSelectedKey() : SOURCE_TYPE_TV_DVD_LD;
}

VideoDecoder::VideoDecoder(I2C_Interface* bus, int address, int registerMode, int portMode)
    : bus_(bus), address_(address), registerMode_(registerMode), portMode_(portMode) {}

void VideoDecoder::write8(int reg, int value) {
    // The mask lets callers pass negative values: -128 goes out as 0x80.
    if (bus_) bus_->writeByte(address_, reg, value & 0xFF);
}

bool VideoDecoder::read8(int reg, int* value) {
    // Without a bus this returns false and leaves *value untouched, so callers initialise their
    // variable first.
    return bus_ && bus_->readByte(address_, reg, value);
}

void VideoDecoder::write16(int reg, int value) {
    if (bus_) bus_->writeRegister(address_, I2C_FORMAT_WORD_REG, reg, value & 0xFF);
}

bool VideoDecoder::read16(int reg, int* value) {
    return bus_ && bus_->readRegister(address_, I2C_FORMAT_WORD_REG, reg, value);
}

PhilipsDecoder::PhilipsDecoder(I2C_Interface* bus, int registerMode, int portMode, int crystal,
                               const char* invalidCrystalText)
    : VideoDecoder(bus, 33, registerMode, portMode), crystal_(crystal) {
    if (crystal_ != DECODER_CRYSTAL_24576 && crystal_ != DECODER_CRYSTAL_3211) {
        // The message box holds up construction until it is dismissed; the driver then continues
        // with the default crystal.
        MessageBoxA(nullptr, invalidCrystalText, "Warn",
                    MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST);
        crystal_ = DECODER_CRYSTAL_24576;
    }
}

void PhilipsDecoder::ensureSyncBit7(bool wide) {
    const int reg = wide ? 0x108 : 0x08;
    int v = 0;
    bool ok = wide ? read16(reg, &v) : read8(reg, &v);
    // When the bit is already set, or the read fails, there is neither a write nor a wait.
    if (ok && (v & 0x80) == 0) {
        if (wide)
            write16(reg, v | 0x80);
        else
            write8(reg, v | 0x80);
        Sleep(150);
    }
}

int PhilipsDecoder::standardFromBits(int bits) {
    // Higher status bits are ignored: 0x1E & 3 = 2, which is PAL_BG. 0 tells the caller that no
    // standard was recognised.
    switch (bits & 3) {
        case 1:
            return TV_SYS_NTSC_M;
        case 2:
            return TV_SYS_PAL_BG;
        case 3:
            return TV_SYS_SECAM_L;
        default:
            return 0;
    }
}

}  // namespace busdevs
