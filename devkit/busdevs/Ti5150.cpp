// The TVP5150 decoder driver.
#include "Ti5150.h"

#include "win/clock.h"

namespace busdevs {

namespace {

// Drives a video decoder whose register accesses are repeated until one succeeds or the attempts
// run out. Reads and writes go through readRetry and writeRetry, which also space them in time.
// readStatus refreshes status_ and copies it to a process-wide value when the sync bits are all
// set; lineStandard falls back on that value while the current status is not fully synced.
// detectVideoSignal polls for lock first, so the line standard it reports rests on a fresh status.
constexpr int kAddress = 92;
// With the 5 ms pause after each attempt, a chip that does not answer holds the caller for at
// least 505 ms per access.
constexpr int kAttempts = 101;
constexpr int kAllSync = 0x0E;  // status bits 3..1
// The starting value has the sync bits and bit 5 set, so lineStandard reports 625 lines until a
// synced status has been seen.
int g_lastLockedStatus = 0xFF;

}  // namespace

int Ti5150::lastLockedStatus() {
    return g_lastLockedStatus;
}

void Ti5150::resetLastLockedStatus() {
    g_lastLockedStatus = 0xFF;
}

Ti5150::Ti5150(I2C_Interface* bus, int registerMode, int portMode)
    : VideoDecoder(bus, kAddress, registerMode, portMode) {
    // Construction already uses the bus and can block for the full run of attempts.
    readRetry(0x82, &id82_);
}

bool Ti5150::writeRetry(int reg, int value) {
    for (int i = 0; i < kAttempts; ++i) {
        bool ok = bus_ && bus_->writeByte(address_, reg, value & 0xFF);
        // The pause follows successful accesses too, so consecutive accesses are at least 5 ms
        // apart.
        Sleep(5);
        if (ok) return true;
    }
    return false;
}

bool Ti5150::readRetry(int reg, int* value) {
    for (int i = 0; i < kAttempts; ++i) {
        int v = 0;
        bool ok = bus_ && bus_->readByte(address_, reg, &v);
        Sleep(5);
        if (ok) {
            *value = v;
            return true;
        }
    }
    return false;
}

void Ti5150::initChip() {
    // Mode 3 keeps the chip's current registers and just reads the status.
    if (registerMode_ != 3) {
        static const RegPair kInit[] = {{0x7F, 0x00}, {0x03, 0x2F}, {0x07, 0x08}, {0x02, 0x00}, {0x15, 0x04},
                                        {0x04, 0x00}, {0x08, 0x00}, {0x0F, 0x02}, {0x11, 0x00}, {0x12, 0x00},
                                        {0x13, 0x00}, {0x14, 0x00}, {0x18, 0x00}, {0x19, 0x00}, {0x0D, 0x47},
                                        {0x89, 0x80}, {0x01, 0x05}, {0x8C, 0x00}, {0xC2, 0x04}, {0x1A, 0x0C},
                                        {0x1B, 0x14}, {0x16, 0x80}, {0x28, 0x00}};
        for (const RegPair& p : kInit) writeRetry(p.reg, p.value);
    }
    readStatus();
}

void Ti5150::setBrightness(int percent) {
    writeRetry(0x09, scaled(percent, 255));
}
void Ti5150::setSaturation(int percent) {
    writeRetry(0x0A, scaled(percent, 255));
}
void Ti5150::setContrast(int percent) {
    writeRetry(0x0C, scaled(percent, 255));
}
void Ti5150::setHue(int percent) {
    // Signed byte around zero: 0 percent gives -128, sent as 0x80, and 100 percent gives 127.
    writeRetry(0x0B, scaled(percent, 255) - 128);
}

bool Ti5150::selectInput(int code, int) {
    int r00, r1A;
    switch (code) {
        case 120:
            r00 = 0x00, r1A = 0x0C;
            break;
        case 121:
            r00 = 0x02, r1A = 0x0C;
            break;
        case 122:
            r00 = 0x01, r1A = 0x00;
            break;
        default:
            // Leaves before the first write, so an unknown code does not disturb the current
            // input.
            return false;
    }
    writeRetry(0x00, r00);
    writeRetry(0x1A, r1A);
    writeRetry(0x1A, 0x1C);
    writeRetry(0x28, 0x00);
    Sleep(100);
    return true;
}

void Ti5150::readStatus() {
    // A read that fails every attempt leaves the status as it was.
    readRetry(0x88, &status_);
    if ((status_ & kAllSync) == kAllSync) g_lastLockedStatus = status_;
}

int Ti5150::lineStandard() const {
    // Status 0x2E has the three sync bits and bit 5 set, giving 1 for 625 lines; 0x26 lacks bit 3,
    // so the shared value decides.
    const int s = (status_ & kAllSync) == kAllSync ? status_ : g_lastLockedStatus;
    return (s & 0x20) ? 1 : 0;
}

bool Ti5150::waitHorizontalLock() {
    for (int i = 0; i < 3; ++i) {
        readStatus();
        // Lock needs bits 2 and 1, not bit 3, so a locked signal can still take its line standard
        // from the shared value.
        if ((status_ & 0x06) == 0x06) return true;
        if (i + 1 < 3) Sleep(100);
    }
    return false;
}

bool Ti5150::detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) {
    const bool lock = waitHorizontalLock();
    if (locked) *locked = lock ? 1 : 0;
    if (is625Lines && *is625Lines != -1) *is625Lines = lineStandard();
    if (videoStandard && *videoStandard != -1) {
        int v = 0;
        readRetry(0x8C, &v);
        // The low nibble selects the standard: 0x83 gives 3, a PAL code. Values 12 to 15 return
        // early, leaving the caller's value, standard_ and the registers as they were.
        const int n = v & 0x0F;
        int standard, r1B;
        if (n == 0 || n == 1 || n == 8 || n == 9)
            standard = TV_SYS_NTSC_M, r1B = 0x14;
        else if (n >= 2 && n <= 7)
            standard = TV_SYS_PAL_BG, r1B = 0x54;
        else if (n == 10 || n == 11)
            standard = TV_SYS_SECAM_L, r1B = 0x54;
        else
            return true;
        *videoStandard = standard;
        standard_ = standard;
        writeRetry(0x1B, r1B);
        writeRetry(0x08, 0x08);
        writeRetry(0x07, 0x20);
    }
    return true;
}

}  // namespace busdevs
