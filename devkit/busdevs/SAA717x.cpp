// The SAA7173 and SAA7174 decoder drivers.
#include "SAA717x.h"

#include "DecoderTables.h"
#include "win/clock.h"

namespace busdevs {

namespace {

// Drives a video decoder through 16-bit register numbers: picture controls, input routing,
// scaling, gamma and signal detection. The methods share inputCode_, standard_ and is625Lines_.
// selectInput stores the input code and then calls refreshLumaMode, which chooses its register
// values from that code and standard_. readLineStandard sets is625Lines_, which programScaler
// needs for its window, so the line standard has to be read before the scaler is set. A standard
// found by detectVideoSignal reaches the luminance registers at the next refreshLumaMode.
constexpr int kStatus = 0x11F;
constexpr int kStandardStatus = 0x11E;
// Upper bound on the walk through the mode table, which normally ends at the entry whose reg is
// -1.
constexpr int kMaxModePairs = 1000;

// Gamma curves of levels 1..10, 16 points each.
constexpr uint8_t kGamma[10][16] = {
    {16, 41, 62, 81, 99, 116, 132, 148, 163, 177, 191, 205, 218, 231, 244, 255},
    {26, 53, 75, 94, 112, 128, 143, 158, 172, 185, 198, 210, 222, 234, 245, 255},
    {35, 63, 85, 104, 121, 137, 152, 165, 178, 191, 203, 214, 225, 236, 246, 255},
    {42, 71, 93, 112, 128, 144, 158, 171, 183, 195, 206, 217, 227, 237, 247, 255},
    {50, 79, 101, 119, 136, 150, 164, 176, 188, 199, 210, 220, 229, 238, 247, 255},
    {56, 85, 107, 126, 141, 156, 169, 181, 192, 202, 212, 222, 231, 239, 248, 255},
    {61, 90, 112, 130, 145, 159, 172, 183, 194, 204, 214, 223, 232, 240, 248, 255},
    {66, 95, 117, 134, 149, 163, 175, 186, 197, 207, 216, 225, 233, 241, 248, 255},
    {71, 100, 121, 139, 153, 167, 178, 189, 199, 209, 218, 226, 234, 242, 249, 255},
    {76, 105, 126, 143, 158, 170, 182, 192, 202, 211, 219, 227, 235, 242, 249, 255},
};

// {p, accumulation length, DC gain, FIR control, coefficient control}.
struct Prescale {
    // dcGain and fir share one register as dcGain * 8 + fir. coefficients is multiplied by 5,
    // which repeats a two-bit value in bits 1:0 and 3:2: 2 becomes 0x0A, 3 becomes 0x0F.
    int p, accumulation, dcGain, fir, coefficients;
};
// Looked up by p, not by position. The widths that setScaler passes reach just the first two rows:
// 352 gives p 2; 480, 640 and 720 give p 1.
constexpr Prescale kPrescale[] = {{1, 0, 0, 0, 0},  {2, 2, 1, 2, 2},  {3, 4, 1, 3, 2}, {4, 8, 1, 4, 2},
                                  {5, 8, 1, 4, 2},  {6, 8, 1, 4, 3},  {7, 8, 1, 4, 3}, {8, 15, 0, 4, 3},
                                  {9, 15, 0, 4, 3}, {10, 16, 1, 5, 3}};

// Input codes: the mux nibble of 102 and the analog control value of 2A9.
struct InputRoute {
    char code;
    int mux;
    int control;
};
// Code 'V' has no row here; selectInput handles it after the search.
constexpr InputRoute kRoutes[] = {{'N', 0, 0xF5}, {'O', 1, 0xF5}, {'Q', 2, 0xED},
                                  {'S', 3, 0xED}, {'U', 4, 0xED}, {'W', 6, 0xFD},
                                  {'X', 7, 0xFD}, {'Y', 8, 0xFD}, {'[', 9, 0xFD}};

bool isYc(int code) {
    return code == 'W' || code == 'X' || code == 'Y' || code == '[';
}
// 'V' counts as composite for the luminance mode although it has no route of its own.
bool isComposite(int code) {
    return code == 'N' || code == 'O' || code == 'Q' || code == 'S' || code == 'U' || code == 'V';
}

}  // namespace

SAA7173::SAA7173(I2C_Interface* bus, int registerMode, int portMode, int crystal)
    : PhilipsDecoder(bus, registerMode, portMode, crystal, "Invalid SAA7173 Crystal Freq") {}

SAA7173::~SAA7173() {
    // This still goes over the bus, so the bus object must outlive the driver.
    write16(0x193, 0x00);
}

void SAA7173::readLineStandard() {
    int status = 0;
    // Bit 5 set means 525 lines, clear means 625. A failed read keeps the previous value.
    if (read16(kStatus, &status)) is625Lines_ = (status & 0x20) ? 0 : 1;
}

void SAA7173::initChip() {
    // Modes other than 1 and 2, including the 3 that SAA7174 passes, load no table here; the line
    // standard is read in either case.
    if (registerMode_ == 1 || registerMode_ == 2) {
        for (int i = 0; i < kMaxModePairs && kSaa7173ModeTable[i].reg != -1; ++i)
            write16(kSaa7173ModeTable[i].reg, kSaa7173ModeTable[i].value);
    }
    readLineStandard();
}

void SAA7173::setBrightness(int percent) {
    // 50 percent gives 50 * 255 / 100 = 127.
    write16(0x10A, scaled(percent, 255));
}
void SAA7173::setContrast(int percent) {
    write16(0x10B, scaled(percent, 127));
}
void SAA7173::setSaturation(int percent) {
    write16(0x10C, scaled(percent, 127));
}
void SAA7173::setHue(int percent) {
    // The register takes a signed byte centred on zero: 0 percent gives -128, sent as 0x80 after
    // write16 masks it, and 100 percent gives 127.
    write16(0x10D, scaled(percent, 255) - 128);
}

void SAA7173::setSharpness(int percent) {
    int v = 0;
    // The high nibble belongs to selectInput and refreshLumaMode, so it is read back and kept;
    // sharpness owns the low nibble.
    read16(0x109, &v);
    write16(0x109, (v & 0xF0) | apertureNibble(percent));
}

bool SAA7173::setSyncMode(int type) {
    // -1 stands for the source type stored in the settings, which is how refreshSyncMode calls
    // this.
    if (type == -1) type = storedSourceType();
    int v = 0;
    read16(0x108, &v);
    const int bits = philipsSyncBits(type);
    // Replaces bits 4:3 and keeps the rest, including bit 7, which ensureSyncBit7 sets. A VCR
    // source gives 1, written as 0x08; an unknown type writes the value back unchanged.
    if (bits >= 0) v = (v & ~0x18) | (bits << 3);
    write16(0x108, v);
    return true;
}

bool SAA7173::selectInput(int code, int) {
    int v = 0;
    read16(0x109, &v);
    // Keeps the sharpness nibble and puts 8 in the high nibble before the input is switched;
    // refreshLumaMode later sets the final mode for the new input.
    write16(0x109, (v & 0x0F) | 0x80);
    int mux = 0;
    read16(0x102, &mux);
    for (const InputRoute& r : kRoutes) {
        if (r.code != code) continue;
        write16(0x2A9, r.control);
        // Has to be stored before refreshLumaMode runs, because that method branches on it.
        inputCode_ = code;
        write16(0x102, (mux & 0xF0) | r.mux);
        refreshLumaMode();
        return true;
    }
    // Accepted without touching the mux or 0x2A9: the code is remembered and the luminance mode
    // follows it as a composite input.
    if (code == 'V') {
        inputCode_ = code;
        refreshLumaMode();
        return true;
    }
    return false;
}

void SAA7173::refreshLumaMode() {
    int v = 0;
    read16(0x109, &v);
    // The sharpness nibble, carried over for NTSC and PAL. Other standards get a fixed value for
    // the whole register, so their low nibble becomes 0x0B.
    const int a = v & 0x0F;
    const bool ntsc = isNtsc(standard_), pal = isPal(standard_);
    int r109, r111, r10E;
    if (isYc(inputCode_)) {
        r109 = ntsc || pal ? (a | 0x80) : 0x9B;
        r111 = 0x00;
        r10E = ntsc ? 0x0A : 0x03;
    } else if (isComposite(inputCode_)) {
        r109 = ntsc || pal ? (a | 0x40) : 0x1B;
        r111 = ntsc ? 0x03 : 0x07;
        r10E = ntsc ? 0x8B : pal ? 0x83 : 0x03;
    } else {
        // An input code in neither group, such as the initial -1, leaves before the writes, since
        // no values were chosen for it.
        return;
    }
    write16(0x109, r109);
    write16(0x111, r111);
    write16(0x10E, r10E);
}

void SAA7173::setScaler(int portType, int code) {
    // Lines are counted per field, so a 480-line code gives 240 and a 576-line code gives 288.
    // Port types other than 1, 3 and 5 keep the width at 352 and choose just the line count.
    int width = 352, lines = 288;
    if (portType == 1 || portType == 3 || portType == 5) {
        switch (code) {
            case 352480:
                width = 352, lines = 240;
                break;
            case 352576:
                width = 352, lines = 288;
                break;
            case 480480:
                width = 480, lines = 240;
                break;
            case 480576:
                width = 480, lines = 288;
                break;
            case 640480:
                width = 640, lines = 240;
                break;
            case 640576:
                width = 640, lines = 288;
                break;
            case 720480:
                width = 720, lines = 240;
                break;
            case 720576:
                width = 720, lines = 288;
                break;
            default:
                // An unlisted code leaves the current scaler program in place.
                return;
        }
    } else {
        lines = code == 352240 ? 240 : 288;
    }
    programScaler(width, lines);
}

void SAA7173::programScaler(int w, int l) {
    const bool lines625 = is625Lines_ == 1;
    // Window positions for the line standard, split below into low and high bytes: c = 0x135
    // becomes 0x35 and 0x01. Registers 0x40 apart, such as 0x04A and 0x08A, get the same value, so
    // both register blocks stay alike.
    const int a = lines625 ? 0x12 : 0x11;
    const int b = lines625 ? 0x13 : 0x12;
    const int c = lines625 ? 0x135 : 0x103;
    const RegPair window[] = {
        {0x300, 0x00},     {0x301, 0x06},     {0x302, 0x00},     {0x303, 0x06},     {0x308, 0x40},
        {0x309, 0x00},     {0x30A, 0x00},     {0x30B, 0x00},     {0x000, 0x02},     {0x001, 0x00},
        {0x002, 0x00},     {0x003, 0x00},     {0x004, 0x33},     {0x040, 0x1D},     {0x041, 0x01},
        {0x042, 0x04},     {0x043, 0x00},     {0x080, 0x1E},     {0x081, 0x01},     {0x082, 0x04},
        {0x083, 0x00},     {0x190, 0x18},     {0x115, 0x00},     {0x116, 0x00},     {0x117, b},
        {0x04A, a & 0xFF}, {0x08A, a & 0xFF}, {0x04B, a >> 8},   {0x08B, a >> 8},   {0x048, 0},
        {0x088, 0},        {0x04E, a + 1},    {0x08E, a + 1},    {0x058, b & 0xFF}, {0x098, b & 0xFF},
        {0x059, b >> 8},   {0x099, b >> 8},   {0x05A, c & 0xFF}, {0x09A, c & 0xFF}, {0x05B, c >> 8},
        {0x09B, c >> 8},   {0x054, 0x08},     {0x094, 0x08},     {0x055, 0x00},     {0x095, 0x00},
        {0x056, 0xC7},     {0x096, 0xC7},     {0x057, 0x02},     {0x097, 0x02},     {-1, 0}};
    for (const RegPair* p = window; p->reg != -1; ++p) write16(p->reg, p->value);

    // Whole-number horizontal reduction: 704 / 352 = 2, 704 / 480 = 1, and 704 / 720 = 0 is raised
    // to 1.
    int p = w > 0 ? 704 / w : 1;
    if (p < 1) p = 1;
    for (const Prescale& row : kPrescale) {
        if (row.p != p) continue;
        write16(0x060, p);
        write16(0x0A0, p);
        write16(0x061, row.accumulation);
        write16(0x0A1, row.accumulation);
        // For p 2 this is 1 * 8 + 2 = 0x0A.
        write16(0x062, row.dcGain * 8 + row.fir);
        write16(0x0A2, row.dcGain * 8 + row.fir);
        write16(0x063, row.coefficients * 5);
        write16(0x0A3, row.coefficients * 5);
        break;
    }
    // The vertical step, where 1024 means no scaling: 0x48000 / 288 and 0x3C000 / 240 both give
    // 1024. A 625-line source with 240 output lines gives 1228.
    const int v = (lines625 ? 0x48000 : 0x3C000) / l;
    write16(0x070, v & 0xFF);
    write16(0x0B0, v & 0xFF);
    write16(0x071, v >> 8);
    write16(0x0B1, v >> 8);

    // The horizontal step left after the reduction by p; 0xB0000 is 704 * 1024. Width 352 gives
    // 720896 / 352 / 2 = 1024, width 480 gives 1501.
    const int h = 0xB0000 / w / p;
    const RegPair scale[] = {{0x06C, h & 0xFF},
                             {0x0AC, h & 0xFF},
                             {0x06D, h >> 8},
                             {0x0AD, h >> 8},
                             {0x05C, w & 0xFF},
                             {0x09C, w & 0xFF},
                             {0x05D, w >> 8},
                             {0x09D, w >> 8},
                             {0x05E, (l + 2) & 0xFF},
                             {0x09E, (l + 2) & 0xFF},
                             {0x05F, (l + 2) >> 8},
                             {0x09F, (l + 2) >> 8},
                             {0x074, 0},
                             {0x0B4, 0},
                             {0x075, 0},
                             {0x0B5, 0},
                             {0x076, 0},
                             {0x0B6, 0},
                             {0x077, 0},
                             {0x0B7, 0},
                             {0x195, 0x08}};
    for (const RegPair& s : scale) write16(s.reg, s.value);
}

void SAA7173::setGamma(int level) {
    if (level == 0) {
        // Level 0 leaves the curve registers alone. programScaler writes 0x04 to these same two
        // registers, so level 0 holds until the next scaler change.
        write16(0x042, 0x03);
        write16(0x082, 0x03);
        return;
    }
    if (level < 1 || level > 10) return;
    write16(0x042, 0x04);
    write16(0x082, 0x04);
    // The same 16 points go to three register groups starting at 0x010, 0x020 and 0x030. Level 1
    // is row 0 of the table.
    for (int i = 0; i < 16; ++i) {
        write16(0x010 + i, kGamma[level - 1][i]);
        write16(0x020 + i, kGamma[level - 1][i]);
        write16(0x030 + i, kGamma[level - 1][i]);
    }
}

bool SAA7173::waitHorizontalLock() {
    // Up to eight reads with 100 ms between them and no wait after the last, so a missing signal
    // costs at least 700 ms.
    for (int i = 0; i < 8; ++i) {
        int status = 0;
        // A failed read is no lock: the cleared value would read as locked.
        if (read16(kStatus, &status) && (!(status & 0x40) || (status & 0x01))) return true;
        if (i + 1 < 8) Sleep(100);
    }
    return false;
}

bool SAA7173::detectVideoSignal(int* is625Lines, int* locked, int* videoStandard) {
    const bool lock = waitHorizontalLock();
    if (locked) *locked = lock ? 1 : 0;
    // The caller's value is also an input: -1, like a null pointer, means the result is not wanted
    // and its reads are skipped.
    if (is625Lines && *is625Lines != -1) {
        readLineStandard();
        *is625Lines = is625Lines_;
    }
    if (videoStandard && *videoStandard != -1) {
        // May pause 150 ms when the bit was clear, so that the status read below comes after the
        // chip has settled.
        ensureSyncBit7(true);
        int status = 0;
        read16(kStandardStatus, &status);
        *videoStandard = standardFromBits(status);
        // 0 means no standard was recognised. The caller sees it, but the driver keeps its last
        // known standard.
        if (*videoStandard != 0) standard_ = *videoStandard;
    }
    lastReported_ = is625Lines_;
    return true;
}

void SAA7173::refreshSyncMode(int, int) {
    setSyncMode(-1);
}

// ---- SAA7174 ----

SAA7174::SAA7174(I2C_Interface* bus, int, int portMode, int crystal) : SAA7173(bus, 3, portMode, crystal) {}

void SAA7174::initChip() {
    // Records with a non-zero skip stay in the table but are not sent.
    for (const RegRecord& r : kSaa7174Table)
        if (r.skip == 0) write16(r.reg, r.value);
    readLineStandard();
}

}  // namespace busdevs
