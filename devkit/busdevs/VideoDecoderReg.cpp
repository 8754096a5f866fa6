// The register-table sets of the SAA7114 and SAA7115 drivers.
#include "VideoDecoderReg.h"

namespace busdevs {

namespace {

// Holds the register programs for two decoder chips and sends them over the bus, one set class per
// chip and table mode. The factory picks the set from chip and mode; its methods then load
// defaults, the line standard, the scaler size and line control values. Tables come in two forms,
// pairs ended by reg -1 and counted records with a skip flag, and both end in the same byte write.
// The methods write registers and keep no record of what was sent, so a later call overrides an
// earlier one where their registers overlap.
constexpr int kAddress = 33;
// Stops writePairs after this many entries even when no terminator has been met.
constexpr int kMaxPairs = 300;

struct ScalerRow {
    int width;
    RegPair regs[11];
};

}  // namespace

void VideoDecoderReg::write(int reg, int value) {
    // The result of the bus write is dropped, so a failed write does not stop the rest of a table.
    if (bus_) bus_->writeByte(kAddress, reg, value & 0xFF);
}

void VideoDecoderReg::writePairs(const RegPair* table) {
    // Entries go out in table order, and the entry with reg -1 ends the list without being sent. A
    // new pair table needs that last entry.
    for (int i = 0; i < kMaxPairs && table[i].reg != -1; ++i) write(table[i].reg, table[i].value);
}

void VideoDecoderReg::writeRecords(const RegRecord* table, size_t count) {
    // Record tables have no end marker, so the count must match the array. Entries with a non-zero
    // skip are passed over.
    for (size_t i = 0; i < count; ++i)
        if (table[i].skip == 0) write(table[i].reg, table[i].value);
}

// ---- SAA7114, the 1740 set ----

void SAA7114Reg_1740::loadDefaults() {
    writePairs(kSaa7114_1740Defaults);
}

void SAA7114Reg_1740::set625Lines(int flag) {
    // Exactly 1 selects 625 lines; other values load the 525-line table.
    writePairs(flag == 1 ? kSaa7114_1740Lines625 : kSaa7114_1740Lines525);
}

void SAA7114Reg_1740::setScaler(int width, int) {
    // 0xCC and 0xCD hold the output width, low byte first: 0xE0 and 0x01 make 0x1E0 = 480. 0xD8
    // and 0xD9 hold the horizontal step, here 0x600 = 720 * 1024 / 480, and 0xDC and 0xDD hold
    // half of it, 0x300. Change these pairs together.
    static const RegPair k480[] = {{0xCC, 0xE0}, {0xCD, 0x01}, {0xD0, 0x01}, {0xD1, 0x00},
                                   {0xD2, 0x00}, {0xD8, 0x00}, {0xD9, 0x06}, {0xDC, 0x00},
                                   {0xDD, 0x03}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k720[] = {{0xCC, 0xD0}, {0xCD, 0x02}, {0xD0, 0x01}, {0xD1, 0x00},
                                   {0xD2, 0x00}, {0xD8, 0x00}, {0xD9, 0x04}, {0xDC, 0x00},
                                   {0xDD, 0x02}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k640[] = {{0xCC, 0x80}, {0xCD, 0x02}, {0xD0, 0x01}, {0xD1, 0x00},
                                   {0xD2, 0x00}, {0xD8, 0x80}, {0xD9, 0x04}, {0xDC, 0x40},
                                   {0xDD, 0x02}, {0x88, 0xF0}, {-1, 0}};
    // With 2 in 0xD0 the step stays near 1024: 720 * 1024 / 352 / 2 is about 1047, stored as
    // 0x418.
    static const RegPair k352[] = {{0xCC, 0x60}, {0xCD, 0x01}, {0xD0, 0x02}, {0xD1, 0x02}, {0xD2, 0xAA},
                                   {0xD4, 0x80}, {0xD5, 0x40}, {0xD6, 0x40}, {0xD8, 0x18}, {0xD9, 0x04},
                                   {0xDC, 0x0C}, {0xDD, 0x02}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k320[] = {{0xCC, 0x40}, {0xCD, 0x01}, {0xD0, 0x02}, {0xD1, 0x00},
                                   {0xD2, 0x00}, {0xD8, 0x18}, {0xD9, 0x04}, {0xDC, 0x0C},
                                   {0xDD, 0x02}, {0x88, 0xF0}, {-1, 0}};
    switch (width) {
        case 480:
            writePairs(k480);
            break;
        case 720:
            writePairs(k720);
            break;
        case 640:
            writePairs(k640);
            break;
        case 352:
            writePairs(k352);
            break;
        case 320:
            writePairs(k320);
            break;
        // An unlisted width sends nothing, so the previous size stays active.
        default:
            break;
    }
}

void SAA7114Reg_1740::loadLineControlTable() {
    writePairs(kSaa7114_1740LineControl);
}

void SAA7114Reg_1740::loadLineControlTableFor(int) {
    // This set has one line control table for both line standards, so the argument has no effect.
    writePairs(kSaa7114_1740LineControl);
}

// ---- SAA7114, the mode sets ----

void SAA7114Reg_Mode1::loadDefaults() {
    writeRecords(kSaa7114Mode1Defaults);
}

void SAA7114Reg_Mode2::loadDefaults() {
    writeRecords(kSaa7114Mode2Defaults);
}

void SAA7114Reg_Mode1::set625Lines(int flag) {
    const bool lines625 = flag == 1;
    // A vertical window of 288 or 240 lines.
    write(0xC4, lines625 ? 0 : 2);
    write(0xC5, 0);
    write(0xC8, 0x14);
    write(0xC9, 0);
    // The line count is split into two bytes: 288 = 0x120 goes out as 0x20 and 1, 240 as 0xF0 and
    // 0. 0xCE and 0xCF below get the same count, so the two must change together.
    write(0xCA, lines625 ? 0x20 : 0xF0);
    write(0xCB, lines625 ? 1 : 0);
    write(0xCE, lines625 ? 0x20 : 0xF0);
    write(0xCF, lines625 ? 1 : 0);
}

void SAA7114Reg_Mode1::setScaler(int width, int lines) {
    // Below 480 lines the output is 352 wide (0x160) whatever width was passed; width and lines
    // only affect 0x5B, which is 0x03 for 352 by 288 and 0x83 otherwise.
    if (lines < 480) {
        write(0xCC, 0x60);
        write(0xCD, 0x01);
        write(0xD0, 0x02);
        write(0xD1, 0x02);
        write(0x5A, 0x06);
        write(0x5B, width == 352 && lines == 288 ? 0x03 : 0x83);
        write(0xD2, 0xAA);
        write(0xD8, 0x18);
        write(0xD9, 0x04);
        write(0xDC, 0x0C);
        return;
    }
    // From 480 lines up the width alone picks the row. Unlike the 1740 rows, these leave 0xD4 to
    // 0xD6, 0xDD and 0x88 untouched.
    static const RegPair k352[] = {{0xCC, 0x60}, {0xCD, 0x01}, {0xD0, 0x02}, {0xD1, 0x02}, {0xD2, 0xAA},
                                   {0xD8, 0x18}, {0xD9, 0x04}, {0xDC, 0x0C}, {-1, 0}};
    static const RegPair k480[] = {{0xCC, 0xE0}, {0xCD, 0x01}, {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00},
                                   {0xD8, 0xE6}, {0xD9, 0x05}, {0xDC, 0xF3}, {-1, 0}};
    static const RegPair k640[] = {{0xCC, 0x80}, {0xCD, 0x02}, {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00},
                                   {0xD8, 0x80}, {0xD9, 0x04}, {0xDC, 0x40}, {-1, 0}};
    static const RegPair k720[] = {{0xCC, 0xD0}, {0xCD, 0x02}, {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00},
                                   {0xD8, 0x00}, {0xD9, 0x04}, {0xDC, 0x00}, {-1, 0}};
    switch (width) {
        case 352:
            writePairs(k352);
            break;
        case 480:
            writePairs(k480);
            break;
        case 640:
            writePairs(k640);
            break;
        case 720:
            writePairs(k720);
            break;
        // No row fits, so the scaler keeps its last program.
        default:
            break;
    }
}

// ---- SAA7115, the 1740 set ----

void SAA7115Reg_1740::loadDefaults() {
    writePairs(kSaa7115_1740Defaults);
}

void SAA7115Reg_1740::set625Lines(int flag) {
    writePairs(flag == 1 ? kSaa7115_1740Lines625 : kSaa7115_1740Lines525);
}

void SAA7115Reg_1740::setScaler(int width, int) {
    // Same layout as the SAA7114 rows, with the width in 0xCC and 0xCD, plus chip-specific values
    // in front. The step here is 0x5E6 = 1510, and 0xDC gets the low byte of its half, 0x2F3.
    static const RegPair k480[] = {{0x91, 0x08}, {0x93, 0x84}, {0xCC, 0xE0}, {0xCD, 0x01},
                                   {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00}, {0xD8, 0xE6},
                                   {0xD9, 0x05}, {0xDC, 0xF3}, {0x88, 0xF0}, {-1, 0}};
    // 0x91 is 0x48 for this width, against 0x08 for 640, 480 and 352. The step 0x400 = 1024 means
    // no horizontal scaling.
    static const RegPair k720[] = {{0x91, 0x48}, {0x93, 0x84}, {0xCC, 0xD0}, {0xCD, 0x02},
                                   {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00}, {0xD8, 0x00},
                                   {0xD9, 0x04}, {0xDC, 0x00}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k640[] = {{0x91, 0x08}, {0x93, 0x84}, {0xCC, 0x80}, {0xCD, 0x02},
                                   {0xD0, 0x01}, {0xD1, 0x00}, {0xD2, 0x00}, {0xD8, 0x80},
                                   {0xD9, 0x04}, {0xDC, 0x40}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k352[] = {{0x91, 0x08}, {0x93, 0x84}, {0xCC, 0x60}, {0xCD, 0x01},
                                   {0xD0, 0x02}, {0xD1, 0x02}, {0xD2, 0xAA}, {0xD8, 0x18},
                                   {0xD9, 0x04}, {0xDC, 0x0C}, {0x88, 0xF0}, {-1, 0}};
    static const RegPair k320[] = {{0x9D, 0x05}, {0x93, 0x84}, {0xCC, 0x40}, {0xCD, 0x01},
                                   {0xD0, 0x02}, {0xD1, 0x02}, {0xD2, 0xAA}, {0xD8, 0x18},
                                   {0xD9, 0x04}, {0xDC, 0x0C}, {0x88, 0xF0}, {-1, 0}};
    switch (width) {
        case 480:
            writePairs(k480);
            break;
        case 720:
            writePairs(k720);
            break;
        case 640:
            writePairs(k640);
            break;
        case 352:
            writePairs(k352);
            break;
        case 320:
            writePairs(k320);
            break;
        // Widths outside the list leave the registers as they are.
        default:
            break;
    }
}

void SAA7115Reg_1740::loadLineControlTable() {
    writePairs(kSaa7115_1740LineControl);
}

void SAA7115Reg_1740::loadLineControlTableFor(int) {
    // Chosen by the set's own line standard, whatever the argument says.
    writePairs(is625Lines_ == 1 ? kSaa7115_1740LineControl625 : kSaa7115_1740LineControl);
}

void SAA7115Reg_1740::loadInputTable(int code) {
    // Values are chosen first and written together at the end, so an unknown code returns without
    // a partly switched input.
    int r02, r09, r0C, r0D;
    switch (code) {
        case 103:
        case 105:
        case 106:
            // The low nibble is the code minus 100: 103 gives 0xC3, 106 gives 0xC6. Codes 104 and
            // 108 below follow the same rule.
            r02 = code == 103 ? 0xC3 : code == 105 ? 0xC5 : 0xC6;
            r09 = 0x56, r0C = 0x42, r0D = 0x01;
            break;
        case 104:
            // Differs from the group above, apart from the input nibble, just in register 0x09.
            r02 = 0xC4, r09 = 0x53, r0C = 0x42, r0D = 0x01;
            break;
        case 108:
            // The one code here with 0x40 in 0x0C and 0 in 0x0D.
            r02 = 0xC8, r09 = 0xC6, r0C = 0x40, r0D = 0x00;
            break;
        default:
            return;
    }
    write(0x02, r02);
    write(0x09, r09);
    write(0x0B, 0x40);
    write(0x0C, r0C);
    write(0x0D, r0D);
}

// ---- SAA7115, the mode sets ----

void SAA7115Reg_Mode1::loadDefaults() {
    writeRecords(kSaa7115Mode1Defaults);
}

void SAA7115Reg_Mode2::loadDefaults() {
    writeRecords(kSaa7115Mode2Defaults);
}

void SAA7115Reg_Mode1::set625Lines(int flag) {
    // As in the 1740 set, just the value 1 means 625 lines.
    if (flag == 1)
        writeRecords(kSaa7115ModeLines625);
    else
        writeRecords(kSaa7115ModeLines525);
}

void SAA7115Reg_Mode1::setScaler(int width, int) {
    // Each case fills the variables and the writes below send them in one fixed order. r91 starts
    // at the value shared by 352, 480 and 640; 720 replaces it.
    int r91 = 0x08, cc, cd, d0, d1, d2, d8, d9, dc;
    switch (width) {
        case 352:
            // 0x160 is 352. d0 = 2 goes with the step 0x418, close to 1024, as in the 1740 row for
            // this width.
            cc = 0x60, cd = 0x01, d0 = 0x02, d1 = 0x02, d2 = 0xAA, d8 = 0x18, d9 = 0x04, dc = 0x0C;
            break;
        case 480:
            cc = 0xE0, cd = 0x01, d0 = 0x01, d1 = 0x00, d2 = 0x00, d8 = 0xE6, d9 = 0x05, dc = 0xF3;
            break;
        case 640:
            cc = 0x80, cd = 0x02, d0 = 0x01, d1 = 0x00, d2 = 0x00, d8 = 0x80, d9 = 0x04, dc = 0x40;
            break;
        case 720:
            r91 = 0x48, cc = 0xD0, cd = 0x02, d0 = 0x01, d1 = 0x00, d2 = 0x00, d8 = 0x00, d9 = 0x04,
            dc = 0x00;
            break;
        default:
            // Unlike the 1740 set, this one has no entry for 320, so that width also returns with
            // nothing written.
            return;
    }
    write(0x91, r91);
    write(0x93, 0x84);
    write(0xCC, cc);
    write(0xCD, cd);
    write(0xD0, d0);
    write(0xD1, d1);
    write(0xD2, d2);
    write(0xD8, d8);
    write(0xD9, d9);
    write(0xDC, dc);
    // Sent after the size and step registers, in the same last place as in the 1740 tables.
    write(0x88, 0xF0);
}

// ---- factory ----

VideoDecoderReg_Factory::VideoDecoderReg_Factory(int chip, int mode, I2C_Interface* bus, int is625Lines) {
    // Mode 1 and mode 2 have their own sets for both chips and mode 200 exists for 7114 alone;
    // other modes fall back to the 1740 set, so 7115 with mode 200 gets that one. A chip number
    // other than 7114 or 7115 creates no set. The set works on the bus passed in here and starts
    // with the given line standard.
    if (chip == 7114) {
        if (mode == 1)
            set_ = std::make_unique<SAA7114Reg_Mode1>(bus, is625Lines);
        else if (mode == 2)
            set_ = std::make_unique<SAA7114Reg_Mode2>(bus, is625Lines);
        else if (mode == 200)
            set_ = std::make_unique<SAA7114Reg_RDX418>(bus, is625Lines);
        else
            set_ = std::make_unique<SAA7114Reg_1740>(bus, is625Lines);
    } else if (chip == 7115) {
        if (mode == 1)
            set_ = std::make_unique<SAA7115Reg_Mode1>(bus, is625Lines);
        else if (mode == 2)
            set_ = std::make_unique<SAA7115Reg_Mode2>(bus, is625Lines);
        else
            set_ = std::make_unique<SAA7115Reg_1740>(bus, is625Lines);
    }
}

}  // namespace busdevs
