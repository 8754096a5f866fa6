// The Bt835 decoder driver.
#include "Bt835.h"

#include "win/clock.h"

namespace busdevs {

namespace {

// Status register 00: horizontal lock (bit 6) and the colour/video present bit (bit 3).
constexpr int kLockBits = 0x48;

}  // namespace

Bt835::Bt835(I2C_Interface* bus, int registerMode, int portMode)
    : VideoDecoder(bus, 68, registerMode, portMode) {}

bool Bt835::detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) {
    int status = 0;
    const bool read = read8(0x00, &status);
    int lock = 0, lines625 = 0, standard = TV_SYS_NTSC_M;
    // Without both bits (or without an answer) there is no signal: reported as unlocked, 525 lines.
    if (read && (status & kLockBits) == kLockBits) {
        lock = 1;
        if (status & 0x10) lines625 = 1, standard = TV_SYS_PAL_BG;
    }
    if (locked) *locked = lock;
    if (is625Lines) *is625Lines = lines625;
    if (videoStandard) *videoStandard = standard;
    return true;
}

bool Bt835::waitHorizontalLock() {
    for (int i = 0; i < 4; ++i) {
        int status = 0;
        if (read8(0x00, &status) && (status & kLockBits) == kLockBits) return true;
        if (i + 1 < 4) Sleep(40);
    }
    return false;
}

}  // namespace busdevs
