// TV-out encoder, audio ADC, comb filters, GPIO and monitor chip, and the USB box's decoder and audio
// processor.
#include "boards/i2c/SupportChips.h"

#include <cstdlib>

#include "boards/Machine.h"
#include "boards/i2c/Surroundings.h"
#include "boards/i2c/VideoDecoders.h"

namespace kivo::boards::i2c {

// Models small helper chips on the simulated I2C bus and lets the simulator ask what a driver has
// programmed into them. Simple chips rest on RegisterChip's flat register image and add their
// power-on values, live readings or a decoding query. MicronasDecoder and AudioProcessor parse the
// byte stream themselves: begin loads the image from the board state, start prepares a segment,
// read and write work on the loaded copy, and stop stores it. Their reg queries take the bus lock,
// because loading replaces the same members a transfer works on.
PlainRegisters::PlainRegisters(int address, std::string kind, uint8_t reset)
    : RegisterChip(address, std::move(kind), 1, 256), reset_(reset) {}

void PlainRegisters::powerOn(std::vector<uint8_t>& regs) {
    regs.assign(regs.size(), reset_);
}

// ---- SAA7121 ----

Saa7121::Saa7121(int address) : RegisterChip(address, "SAA7121", 1, 256) {}

// The four registers hold a 32-bit number, low byte first, that is a fraction of 27 MHz in units
// of 1/2^32. Bytes 1F 7C F0 21 make 0x21F07C1F, which comes to about 3.579545 MHz.
double Saa7121::subcarrierHz(Bus& bus) {
    std::vector<uint8_t> r = regs(bus);
    uint32_t fsc = static_cast<uint32_t>(r[0x63]) | (static_cast<uint32_t>(r[0x64]) << 8) |
                   (static_cast<uint32_t>(r[0x65]) << 16) | (static_cast<uint32_t>(r[0x66]) << 24);
    return static_cast<double>(fsc) * 27000000.0 / 4294967296.0;
}

// A zero register counts as not programmed, so it reads as off although bit 6 is clear: 0x01 is
// on, 0x41 and 0x00 are off.
bool Saa7121::outputOn(Bus& bus) {
    uint8_t v = reg(bus, 0x61);
    return v != 0 && (v & 0x40) == 0;
}

// ---- CS53L32 ----

Cs53l32::Cs53l32(int address) : RegisterChip(address, "CS53L32", 1, 256) {}

int Cs53l32::inputCode(Bus& bus) {
    std::vector<uint8_t> r = regs(bus);
    return (r[0x01] << 8) | r[0x03];
}

// ---- W83L785 ----

namespace {
// The direction and data bits of one pin may sit in different registers, so a row names both;
// register numbers are decimal.
struct PinBits {
    int pin;
    uint8_t dirReg, dirMask, dataReg, dataMask;
};
constexpr PinBits kPins[] = {{5, 75, 0x02, 75, 0x01},  {6, 75, 0x08, 75, 0x04},  {7, 74, 0x04, 72, 0x20},
                             {8, 74, 0x08, 72, 0x80},  {11, 74, 0x10, 73, 0x02}, {13, 75, 0x20, 75, 0x10},
                             {14, 74, 0x20, 73, 0x08}, {15, 74, 0x40, 73, 0x20}, {16, 74, 0x80, 73, 0x80}};
}  // namespace

W83l785::W83l785(int address) : RegisterChip(address, "W83L785", 1, 256) {}

// Rounds 675000 / rpm to the nearest whole count by adding half the divisor first: 3000 rpm gives
// 1353000 / 6000 = 225. A stopped fan and speeds too slow for a byte both give 255.
int W83l785::fanCount(int rpm) {
    if (rpm <= 0) return 255;
    int count = (1350000 + rpm) / (2 * rpm);
    return count > 255 ? 255 : (count < 1 ? 1 : count);
}

void W83l785::powerOn(std::vector<uint8_t>& regs) {
    // Registers 72 and 73 hold output data, so a pin with its data bit there reads high if it
    // becomes an output before a level is written.
    regs[72] = 0xFF;
    regs[73] = 0xFF;
}

// Temperature and fan speed are looked up at each read, so a changed setting shows without a
// register write. Text that is no number parses as 0, which for the fan means a count of 255.
uint8_t W83l785::readRegister(uint32_t r) {
    if (r == 39) {
        long t = std::strtol(bus().world().value("temperature", "40").c_str(), nullptr, 10);
        return static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
    if (r == 40) return static_cast<uint8_t>(fanCount(std::atoi(bus().world().value("fan", "3000").c_str())));
    return stored(r);
}

// Gives 1 or 0 for a pin in the table and -1 for others. Pin 7 is an output when register 74 has
// bit 0x04, and then follows bit 0x20 of register 72.
int W83l785::pinLevel(Bus& bus, int pin) {
    std::vector<uint8_t> r = regs(bus);
    for (const PinBits& p : kPins)
        if (p.pin == pin) {
            bool output = (r[p.dirReg] & p.dirMask) != 0;
            return output ? ((r[p.dataReg] & p.dataMask) ? 1 : 0) : 1;  // inputs are pulled up
        }
    return -1;
}

// ---- Micronas decoder ----

namespace {
// The image is 256 direct registers, 512 words stored high byte first, then two bytes each for
// read address, write address and read latch: 1286 bytes in all.
constexpr size_t kDirect = 256, kWords = 512;
constexpr size_t kReadAddr = kDirect + 2 * kWords, kWriteAddr = kReadAddr + 2, kLatch = kReadAddr + 4;
constexpr size_t kStateSize = kLatch + 2;
}  // namespace

MicronasDecoder::MicronasDecoder(int address) : Chip(address, "Micronas decoder") {}

void MicronasDecoder::load() {
    state_ = bus().state().get(key("regs"));
    // A missing or wrongly sized image is replaced by power-on values, so the fixed offsets used
    // elsewhere stay within the vector.
    if (state_.size() != kStateSize) {
        state_.assign(kStateSize, 0);
        state_[0] = 0xEC;
        state_[1] = 0x30;
        state_[2] = kIdentity2;
    }
}

void MicronasDecoder::save() {
    bus().state().set(key("regs"), state_);
}

uint16_t MicronasDecoder::word(uint16_t r) const {
    if (r == 0x13) {
        // Picture lock follows the box's tuner input.
        Picture p = pictureAt(bus(), DecoderInput::Tuner);
        uint16_t stored = static_cast<uint16_t>((state_[kDirect + 2 * r] << 8) | state_[kDirect + 2 * r + 1]);
        return static_cast<uint16_t>((stored & ~1) | (p.present ? 1 : 0));
    }
    if (r >= kWords) return 0;
    return static_cast<uint16_t>((state_[kDirect + 2 * r] << 8) | state_[kDirect + 2 * r + 1]);
}

void MicronasDecoder::begin(Bus& bus) {
    Chip::begin(bus);
    load();
    // Cleared here and not in start, so a sub-address written before a repeated start still holds
    // for the read after it.
    subGiven_ = false;
}

bool MicronasDecoder::start(bool read) {
    reading_ = read;
    bytes_.clear();
    readIndex_ = 0;
    return true;
}

bool MicronasDecoder::write(uint8_t byte) {
    if (!subGiven_) {
        sub_ = byte;
        subGiven_ = true;
        return true;
    }
    bytes_.push_back(byte);
    // These three sub-addresses are a window onto the word registers. Bytes are taken in pairs,
    // high byte first, and sub_ stays put, so another pair goes to the same sub-address.
    if (sub_ >= 0x36 && sub_ <= 0x38) {
        if (bytes_.size() == 2) {
            uint16_t w = static_cast<uint16_t>((bytes_[0] << 8) | bytes_[1]);
            auto put = [&](size_t at, uint16_t v) {
                state_[at] = static_cast<uint8_t>(v >> 8);
                state_[at + 1] = static_cast<uint8_t>(v);
            };
            if (sub_ == 0x36) {
                put(kReadAddr, w);
                // The word is latched when its address is written, so both bytes read at 0x38 come
                // from the same moment.
                put(kLatch, word(w & 0x1FF));
            } else if (sub_ == 0x37) {
                put(kWriteAddr, w);
            } else {
                uint16_t to =
                    static_cast<uint16_t>((state_[kWriteAddr] << 8) | state_[kWriteAddr + 1]) & 0x1FF;
                put(kDirect + 2 * to, w);
            }
            bytes_.clear();
        }
        return true;
    }
    if (sub_ != 0x35) state_[sub_] = byte;
    ++sub_;
    return true;
}

uint8_t MicronasDecoder::read() {
    if (sub_ == 0x38) return state_[kLatch + (readIndex_++ & 1)];
    if (sub_ == 0x35) return bus().state().getInt(key("busy"), 0) ? 0x04 : 0x00;
    return state_[sub_++];
}

void MicronasDecoder::stop() {
    save();
}

uint16_t MicronasDecoder::reg(Bus& bus, uint16_t r) {
    Bus::Lock lock(bus);
    Chip::begin(bus);
    load();
    return word(r);
}

void MicronasDecoder::setBusy(Bus& bus, bool busy) {
    // The name built here has to match the one read() gets from key("busy"), or the decoder would
    // not report the flag.
    for (int a : bus.addresses())
        if (dynamic_cast<MicronasDecoder*>(bus.chip(a)))
            bus.state().setInt("i2c." + std::to_string(a) + ".busy", busy);
}

// ---- audio processor ----

AudioProcessor::AudioProcessor(int address) : Chip(address, "audio processor") {}

void AudioProcessor::begin(Bus& bus) {
    Chip::begin(bus);
    words_ = bus.state().get(key("regs"));
    if (words_.size() != 2 * kCount) words_.assign(2 * kCount, 0);
    dirty_ = false;
}

bool AudioProcessor::start(bool read) {
    reading_ = read;
    // A read start keeps sub_, so it continues at the address just written; a write start expects
    // three new address bytes.
    if (!read) {
        subCount_ = 0;
        sub_ = 0;
    }
    bytes_.clear();
    readIndex_ = 0;
    return true;
}

bool AudioProcessor::write(uint8_t byte) {
    if (subCount_ < 3) {
        sub_ = (sub_ << 8) | byte;
        ++subCount_;
        return true;
    }
    bytes_.push_back(byte);
    if (bytes_.size() == 2) {
        // Words outside the window are accepted and dropped, and the address still moves on by one
        // per word.
        if (sub_ >= kBase && sub_ < kBase + kCount) {
            words_[2 * (sub_ - kBase)] = bytes_[0];
            words_[2 * (sub_ - kBase) + 1] = bytes_[1];
            dirty_ = true;
        }
        ++sub_;
        bytes_.clear();
    }
    return true;
}

uint8_t AudioProcessor::read() {
    uint8_t v = sub_ >= kBase && sub_ < kBase + kCount ? words_[2 * (sub_ - kBase) + (readIndex_ & 1)] : 0;
    // The address advances after the low byte, so a long read runs on through consecutive words.
    if (++readIndex_ % 2 == 0) ++sub_;
    return v;
}

void AudioProcessor::stop() {
    if (dirty_) bus().state().set(key("regs"), words_);
}

uint16_t AudioProcessor::reg(Bus& bus, uint32_t r) {
    Bus::Lock lock(bus);
    begin(bus);
    if (r < kBase || r >= kBase + kCount) return 0;
    return static_cast<uint16_t>((words_[2 * (r - kBase)] << 8) | words_[2 * (r - kBase) + 1]);
}

}  // namespace kivo::boards::i2c
