// Tuner modules (the simulator's own table of their datasheet data), their PLL decoding and status,
// and the IF demodulator beside the IF-demodulator modules.
#include "boards/i2c/Tuners.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "boards/Machine.h"
#include "boards/i2c/IrReceiver.h"
#include "boards/i2c/Surroundings.h"

namespace kivo::boards::i2c {

namespace {

// Simulates tuner modules and the IF demodulator from the bytes a driver sends. TunerChip collects
// written bytes, applyWrite sorts them into PllRegs, and decode works out the tuned frequency and
// lock from the module table. The result goes into the board state, where tunerOutput fetches it
// for the tuner's status, the demodulator and the video decoders. pllBytesFor goes the other way,
// from a picture frequency to the bytes that decode would accept.
constexpr uint32_t MHz(double v) {
    return static_cast<uint32_t>(v * 1000000.0 + 0.5);
}

// Band bytes select a band by the bits under a mask.
TunerBand bit(uint8_t mask, uint8_t v, double from, double to) {
    return {mask, v, MHz(from), MHz(to)};
}

// The three bands share their edges l1 and l2 and start at 44 MHz. The same mask serves all three,
// so lo, mid and hi must differ under it.
TunerModuleData plainBits(int id, const char* name, double ifMHz, uint8_t mask, uint8_t lo, uint8_t mid,
                          uint8_t hi, double l1, double l2, double l3) {
    TunerModuleData m;
    m.id = id;
    m.name = name;
    m.ifHz = MHz(ifMHz);
    m.bands[0] = bit(mask, lo, 44, l1);
    m.bands[1] = bit(mask, mid, l1, l2);
    m.bands[2] = bit(mask, hi, l2, l3);
    return m;
}
// The older modules select the band with the high nibble: A low, 9 mid, 3 high.
TunerModuleData plainNibble(int id, const char* name, double ifMHz, double l1, double l2, double l3) {
    return plainBits(id, name, ifMHz, 0xF0, 0xA0, 0x90, 0x30, l1, l2, l3);
}
TunerModuleData withDemodulator(TunerModuleData m) {
    m.design = TunerDesign::PllIfDemodulator;
    m.fm = true;
    m.fmBand = 0x19;
    return m;
}
TunerModuleData doubleConversion(int id, const char* name, double ifMHz) {
    TunerModuleData m;
    m.id = id;
    m.name = name;
    m.design = TunerDesign::DoubleConversion;
    m.ifHz = MHz(ifMHz);
    // A zero mask marks a band that no band byte selects; decode uses just its frequency limits.
    m.bands[0] = {0, 0, MHz(44), MHz(870)};
    return m;
}

std::vector<TunerModuleData> buildModules() {
    std::vector<TunerModuleData> v;
    v.push_back(doubleConversion(48, "BTF_ZK48X", 58.75));
    v.push_back(doubleConversion(49, "BTF_ZB48X", 45.75));
    v.push_back(plainNibble(1216, "FI1216", 38.9, 172, 467, 860));
    v.push_back(plainNibble(1236, "FI1236", 45.75, 160, 454, 810));
    v.push_back(plainNibble(1246, "FI1246", 38.9, 172, 451, 860));
    v.push_back(plainNibble(1256, "FI1256", 38.9, 170, 450, 960));
    v.push_back(plainBits(3262, "SAMSUNG_NTSC", 45.75, 0x0F, 0x01, 0x02, 0x08, 130, 364, 810));
    v.push_back(plainNibble(3263, "SAMSUNG_PALBG", 38.9, 172, 467, 860));
    v.push_back(plainNibble(3265, "SAMSUNG_PALI", 38.9, 172, 451, 860));
    v.push_back(plainNibble(3267, "SAMSUNG_PALDK", 38.9, 172, 467, 960));
    v.push_back(plainNibble(5262, "TEMIC_NTSC", 45.75, 160, 454, 810));
    v.push_back(plainBits(5263, "TEMIC_PALBG", 38.9, 0x07, 0x02, 0x04, 0x01, 144, 467, 860));
    v.push_back(plainBits(5265, "TEMIC_PALI", 38.9, 0x07, 0x02, 0x04, 0x01, 144, 467, 860));
    v.push_back(plainNibble(5267, "TEMIC_PALDK", 38.9, 150, 460, 960));
    v.push_back(plainNibble(6262, "LG_NTSC", 45.75, 160, 454, 810));
    v.push_back(plainNibble(6263, "LG_PALBG", 38.9, 172, 467, 860));
    v.push_back(plainNibble(6265, "LG_PALI", 38.9, 172, 451, 860));
    v.push_back(plainNibble(6267, "LG_PALDK", 38.9, 150, 460, 960));
    v.push_back(plainBits(6269, "TCL2002MI_3", 38.9, 0x0F, 0x01, 0x02, 0x08, 170, 450, 856));
    v.push_back(plainBits(6270, "TCL2002N_5", 45.75, 0x0F, 0x01, 0x02, 0x08, 170, 450, 856));
    v.push_back(
        withDemodulator(plainBits(12363, "FQ1236/F H-3(MK3)", 45.75, 0x07, 0x01, 0x02, 0x04, 160, 442, 810)));
    v.push_back(
        withDemodulator(plainBits(12365, "FQ1236/F H-5(MK5)", 45.75, 0x07, 0x01, 0x02, 0x04, 160, 442, 810)));
    v.push_back(plainBits(12367, "BTF_PK46XZ", 58.75, 0x07, 0x01, 0x02, 0x04, 220, 470, 856));
    v.push_back(plainNibble(12560, "FI1256MP", 38.9, 170, 450, 960));
    v.push_back(
        withDemodulator(plainBits(12865, "FQ1286/F H-5(MK5)", 45.75, 0x07, 0x01, 0x02, 0x04, 160, 442, 810)));
    v.push_back(plainNibble(21160, "FI1216MF", 38.9, 170, 450, 856));
    v.push_back(plainNibble(21161, "FI1216MP", 38.9, 172, 467, 860));
    TunerModuleData me = plainNibble(21164, "FQ1216ME", 38.9, 170, 450, 856);
    // This module receives FM but keeps its plain design, so it is not marked as having a
    // demodulator.
    me.fm = true;
    me.fmBand = 0x19;
    v.push_back(me);
    v.push_back(withDemodulator(
        plainBits(21166, "FQ1216ME/I H-3(MK3)", 38.9, 0x07, 0x01, 0x02, 0x04, 160, 442, 863)));
    v.push_back(withDemodulator(
        plainBits(21167, "FQ1216ME/I H-5(MK5)", 38.9, 0x07, 0x01, 0x02, 0x04, 160, 442, 863)));
    return v;
}

// First local-oscillator bands of the double-conversion modules, by band code.
constexpr uint32_t kLo1Bands[6][2] = {{1274, 1360}, {1360, 1500}, {1500, 1610},
                                      {1610, 1740}, {1740, 1870}, {1870, 2022}};
// A VCO band reaches a little past the edges the modules are specified for.
constexpr uint32_t kBandSlackHz = 5000000;
constexpr uint32_t kFmLowHz = 87500000, kFmHighHz = 108000000;

// These keys carry no chip address, so the board has one tuner output, one power-on flag and one
// reset request.
const char kOutKey[] = "i2c.tuner.out";
const char kPorKey[] = "i2c.tuner.por";
const char kResetKey[] = "i2c.tuner.reset";

struct OutRecord {
    // The record is stored as raw bytes; pad fills the gap before hz so that no unset padding is
    // saved.
    uint8_t switched = 0, locked = 0, fm = 0, pad = 0;
    uint32_t hz = 0;
};

// The decoded programming of a module, kept in the board state.
struct PllRegs {
    // Copied to and from the board state as raw bytes. A layout of another size makes load start
    // afresh, but a reordering of the same size would be misread.
    uint16_t divider = 0;
    uint8_t control = 0, band = 0;
    // Lock needs both halves programmed, so these flags tell a value of zero from one not yet
    // written.
    uint8_t haveDivider = 0, haveControl = 0;
    uint8_t have1 = 0, have2 = 0;  // double conversion: the first and the second loop
    uint16_t n1 = 0, n2 = 0;
    uint8_t bandCode = 0, pointer = 0;
};

}  // namespace

// The table is built on the first call and then stays unchanged, so pointers from findTunerModule
// remain valid while the program runs.
const std::vector<TunerModuleData>& tunerModules() {
    static const std::vector<TunerModuleData> modules = buildModules();
    return modules;
}

const TunerModuleData* findTunerModule(int id) {
    for (const TunerModuleData& m : tunerModules())
        if (m.id == id) return &m;
    return nullptr;
}

// Bit 1 clear gives 50 kHz whatever bit 2 says. 0x8E has both set, hence 62.5 kHz.
uint32_t stepOfControlByte(uint8_t control) {
    bool rsa = (control & 0x04) != 0, rsb = (control & 0x02) != 0;
    if (!rsb) return 50000;      // reference divider 640
    return rsa ? 62500 : 31250;  // 512 : 1024
}

// For FI1216 at 175.25 MHz the sum with the 38.9 MHz IF is 214.15 MHz, and 214150000 / 62500 is
// cut to 3426. The bytes are 0D 62 8E 90, and decode gets 175.225 MHz back, 25 kHz low.
// Frequencies outside the bands take the high band.
std::vector<uint8_t> pllBytesFor(const TunerModuleData& m, uint32_t visionHz) {
    if (m.design == TunerDesign::DoubleConversion) {
        uint32_t lo2 = m.id == 48 ? MHz(1165) : (visionHz < MHz(797.25) ? MHz(1178) : MHz(1175));
        // Module 49 at 55.25 MHz gives 55.25 + 45.75 + 1178 = 1279 MHz, so band code 0, n1 = 1279
        // and n2 = 18848. A sum that is no whole megahertz is cut down, which decode later sees as
        // a tuning offset.
        uint32_t lo1 = visionHz + m.ifHz + lo2;
        uint8_t code = 5;
        for (uint8_t i = 0; i < 6; ++i)
            if (lo1 <= kLo1Bands[i][1] * 1000000u) {
                code = i;
                break;
            }
        uint32_t n1 = lo1 / 1000000, n2 = lo2 / 62500;
        // Two groups of four, one per loop, told apart by bit 7 of their first byte. applyWrite
        // looks at the first four bytes of a write, so the groups have to go out as separate
        // writes.
        return {static_cast<uint8_t>((n1 >> 8) & 0x7F),
                static_cast<uint8_t>(n1),
                0x33,
                static_cast<uint8_t>((code << 4) | 0x01),
                static_cast<uint8_t>(0x80 | ((n2 >> 8) & 0x7F)),
                static_cast<uint8_t>(n2),
                static_cast<uint8_t>(0x27 | ((n2 >> 15) << 7)),
                0x02};
    }
    uint32_t divider = (visionHz + m.ifHz) / 62500;
    uint8_t band = m.bands[2].value;
    for (const TunerBand& b : m.bands)
        if (visionHz >= b.fromHz && visionHz < b.toHz) {
            band = b.value;
            break;
        }
    return {static_cast<uint8_t>((divider >> 8) & 0x7F), static_cast<uint8_t>(divider), 0x8E, band};
}

// Sorts the offset in Hz into five windows, with 2 in the middle: 0 gives 2, -100000 gives 1 and
// 62500 already gives 3.
int pllAfcWindow(int e) {
    if (e <= -187500) return 0;
    if (e <= -62500) return 1;
    if (e < 62500) return 2;
    if (e < 187500) return 3;
    return 4;
}

// The sign is turned round and the result rounded down to 25 kHz steps: +30000 gives -2 and -30000
// gives 1. The clamp keeps it within four signed bits.
int demodulatorAfc(int e) {
    int v = static_cast<int>(std::floor(-static_cast<double>(e) / 25000.0));
    return v < -8 ? -8 : (v > 7 ? 7 : v);
}

TunerOutput tunerOutput(Bus& bus) {
    TunerOutput out;
    std::vector<uint8_t> b = bus.state().get(kOutKey);
    OutRecord r;
    if (b.size() == sizeof r) std::memcpy(&r, b.data(), sizeof r);
    out.powered = !r.switched || tunerPowered(bus);
    // Before the first programming there is no record, and that counts as unpowered. hz and fm are
    // filled in even without power, so callers check locked first.
    if (b.size() != sizeof r) out.powered = false;
    out.locked = out.powered && r.locked;
    out.fm = r.fm;
    out.hz = r.hz;
    return out;
}

// ---- the tuner module ----

TunerChip::TunerChip(int address, const TunerModuleData& module, bool switchedPower)
    : Chip(address, std::string("tuner ") + module.name), module_(module), switchedPower_(switchedPower) {}

void TunerChip::load() {
    BoardState& s = bus().state();
    regs_ = s.get(key("pll"));
    // A requested reset clears the registers once, as the key is erased below. It leaves the
    // power-on flag as it stands, while a missing or wrongly sized image raises it.
    if (regs_.size() != sizeof(PllRegs) || s.getInt(kResetKey, 0)) {
        regs_.assign(sizeof(PllRegs), 0);
        if (s.getInt(kResetKey, 0) == 0) s.setInt(kPorKey, 1);  // first power-up of the board
        s.erase(kResetKey);
        save();
    }
}

void TunerChip::save() {
    bus().state().set(key("pll"), regs_);
}

void TunerChip::begin(Bus& bus) {
    Chip::begin(bus);
    load();
    reading_ = false;
    readDone_ = false;
    written_.clear();
}

bool TunerChip::start(bool read) {
    // A module with switched supply refuses the transfer while off, so its registers keep their
    // old contents.
    if (switchedPower_ && !tunerPowered(bus())) return false;
    applyWrite();  // a repeated start ends the bytes written before it
    reading_ = read;
    return true;
}

bool TunerChip::write(uint8_t byte) {
    // Bytes are just gathered here, because their meaning depends on how many arrive; applyWrite
    // sorts them at the next start or at stop.
    written_.push_back(byte);
    return true;
}

uint8_t TunerChip::read() {
    readDone_ = true;
    PllRegs r;
    std::memcpy(&r, regs_.data(), sizeof r);
    // On these modules pointer 0 reads as zero, and any other pointer gives the status byte.
    if (module_.design == TunerDesign::DoubleConversion && r.pointer == 0) return 0;
    return statusNow();
}

void TunerChip::stop() {
    // Must come before save, since it changes the registers that save stores.
    applyWrite();
    save();
    if (readDone_) bus().state().setInt(kPorKey, 0);  // the flag goes at the end of a read
}

void TunerChip::applyWrite() {
    if (written_.empty()) return;
    PllRegs r;
    std::memcpy(&r, regs_.data(), sizeof r);
    const std::vector<uint8_t>& b = written_;
    if (module_.design == TunerDesign::DoubleConversion) {
        // A single byte sets the read pointer; two or three bytes match neither form and change
        // nothing.
        if (b.size() >= 4) {
            if ((b[0] & 0x80) == 0) {
                r.n1 = static_cast<uint16_t>(((b[0] & 0x7F) << 8) | b[1]);
                r.bandCode = static_cast<uint8_t>(b[3] >> 4);
                r.have1 = 1;
            } else {
                // The divider has 16 bits, but bit 7 of the first byte marks the loop, so its top
                // bit travels in bit 7 of the third.
                r.n2 = static_cast<uint16_t>(((b[0] & 0x7F) << 8) | b[1] | ((b[2] & 0x80) << 8));
                r.have2 = 1;
            }
        } else if (b.size() == 1) {
            r.pointer = b[0];  // the register a following read gives
        }
    } else {
        // Divider bytes begin with bit 7 clear, control and band bytes with bit 7 set; either pair may
        // come first and a write may carry just one pair.
        for (size_t i = 0; i + 1 < b.size(); i += 2) {
            if ((b[i] & 0x80) == 0) {
                r.divider = static_cast<uint16_t>(((b[i] & 0x7F) << 8) | b[i + 1]);
                r.haveDivider = 1;
            } else {
                r.control = b[i];
                r.band = b[i + 1];
                r.haveControl = 1;
            }
        }
    }
    std::memcpy(regs_.data(), &r, sizeof r);
    // One byte is a pointer or half a pair, so the tuned frequency stays as it was.
    if (b.size() > 1) decode();
    // Start and stop both call this method; clearing the bytes keeps them from being applied
    // twice.
    written_.clear();
}

void TunerChip::decode() {
    PllRegs r;
    std::memcpy(&r, regs_.data(), sizeof r);
    OutRecord out;
    out.switched = switchedPower_ ? 1 : 0;
    if (module_.design == TunerDesign::DoubleConversion) {
        long long lo1 = static_cast<long long>(r.n1) * 1000000, lo2 = static_cast<long long>(r.n2) * 62500;
        long long f = lo1 - module_.ifHz - lo2;
        // The 20 MHz of room below the band also takes in rounding: 1360.5 MHz gets band code 1
        // from pllBytesFor, but n1 is cut to 1360, right on that band's lower edge.
        bool bandOk = r.bandCode < 6 && lo1 > kLo1Bands[r.bandCode][0] * 1000000LL - 20000000 &&
                      lo1 <= kLo1Bands[r.bandCode][1] * 1000000LL;
        out.locked =
            r.have1 && r.have2 && bandOk && f >= module_.bands[0].fromHz && f <= module_.bands[0].toHz;
        out.hz = f > 0 ? static_cast<uint32_t>(f) : 0;
    } else {
        long long lo = static_cast<long long>(r.divider) * stepOfControlByte(r.control);
        bool complete = r.haveDivider && r.haveControl;
        // The whole byte is compared before the masked bands. Under mask 0x07 the FM byte 0x19 is
        // 0x01, the low band of the demodulator modules, and would otherwise be decoded as
        // television.
        if (module_.fm && r.band == module_.fmBand) {
            long long f = lo - module_.fmIfHz;
            out.fm = 1;
            out.hz = f > 0 ? static_cast<uint32_t>(f) : 0;
            out.locked = complete && f >= kFmLowHz - 1000000 && f <= kFmHighHz + 1000000;
        } else {
            long long f = lo - module_.ifHz;
            out.hz = f > 0 ? static_cast<uint32_t>(f) : 0;
            bool bandOk = false;
            for (const TunerBand& band : module_.bands)
                if (band.mask && (r.band & band.mask) == band.value)
                    bandOk = f + kBandSlackHz >= band.fromHz &&
                             f < static_cast<long long>(band.toHz) + kBandSlackHz;
            out.locked = complete && bandOk;
        }
    }
    bus().state().set(kOutKey, &out, sizeof out);
}

uint8_t TunerChip::statusNow() {
    TunerOutput out = tunerOutput(bus());
    bool por = bus().state().getInt(kPorKey, 0) != 0;
    int window = 0;  // no carrier: a steady reading
    // The window stays 0 without lock, in FM or with no channel in range, so 0 alone does not
    // prove a large negative offset.
    if (out.locked && !out.fm)
        if (auto rec = bus().world().analogAt(out.hz)) window = pllAfcWindow(rec->offsetHz);
    if (module_.design == TunerDesign::DoubleConversion)
        return static_cast<uint8_t>((out.locked ? 0xC0 : 0) | window);
    return static_cast<uint8_t>((por ? kPor : 0) | (out.locked ? kLock : 0) | window);
}

// Reads the state under the lock without a transfer. The power-on flag survives, as clearing it is
// left to stop after a real read.
uint8_t TunerChip::status(Bus& bus) {
    Bus::Lock lock(bus);
    Chip::begin(bus);
    load();
    return statusNow();
}

// ---- the IF demodulator ----

IfDemodulator::IfDemodulator(int address) : RegisterChip(address, "IF demodulator", 1, 4) {}

void IfDemodulator::powerOn(std::vector<uint8_t>& regs) {
    // Register 3 is out of reach for bus reads and writes, which stop at 2; it remembers that no
    // status has been read since power-on.
    regs[3] = 1;
}

uint8_t IfDemodulator::readRegister(uint32_t r) {
    return r < 3 ? stored(r) : 0;
}

// Three bytes (B, C, E) at sub-addresses 0-2; the power-on flag behind them is the chip's own.
bool IfDemodulator::writeRegister(uint32_t r, uint8_t v) {
    // Higher sub-addresses are acknowledged but dropped, which protects the flag in register 3.
    if (r < 3) store(r, v);
    return true;
}

uint8_t IfDemodulator::readCurrent() {
    TunerOutput out = tunerOutput(bus());
    uint8_t s = stored(3) ? 0x01 : 0x00;
    // The flag is taken into the answer first and then cleared, so one read reports it.
    store(3, 0);
    int afc = 7;  // no carrier: a steady reading
    // FM (tuned through the module or by the driver): bits 7 and 5 near a carrier, the signed offset
    // from it in 25 kHz steps in bits 4..1.
    const BoardState& st = bus().state();
    // In this mode the frequency comes from the board state and not from the decoded PLL, so tuner
    // lock plays no part.
    if (st.getInt(keys::kTunerMode, 1) == 2) {
        int offset = 0;
        const long long hz = st.getInt(keys::kTunedHz, 0);
        if (hz > 0 && bus().world().fmAt(static_cast<uint32_t>(hz), &offset)) {
            // Division cuts toward zero and keeps the sign, unlike demodulatorAfc: +60000 gives 2
            // and, with the power-on flag clear, the byte 0xA4.
            const int steps = std::clamp(offset / 25000, -8, 7);
            return static_cast<uint8_t>(s | 0x80 | 0x20 | ((steps & 0x0F) << 1));
        }
        return s;
    }
    if (out.locked && !out.fm) {
        if (auto rec = bus().world().analogAt(out.hz)) {
            afc = demodulatorAfc(rec->offsetHz);
            s |= 0x40 | 0x20;  // vision and sound IF levels
            if (std::abs(rec->offsetHz) < 1600000) s |= 0x80;
        }
    }
    // The signed value is cut to four bits and sits above the flag: +30000 Hz gives -2, so 0x1C,
    // and with the three level bits 0xFC.
    return static_cast<uint8_t>(s | ((afc & 0x0F) << 1));
}

// Makes a real one-byte read, so it also clears the power-on flag. If no byte comes back the
// status is 0.
uint8_t IfDemodulator::status(Bus& bus) {
    Bus::Lock lock(bus);
    Transaction t{address(), {Segment::readBytes(1)}};
    bus.transfer(t);
    return t.segments[0].bytes.empty() ? 0 : t.segments[0].bytes[0];
}

}  // namespace kivo::boards::i2c
