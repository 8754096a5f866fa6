// Video decoders: their status registers follow the signal on the input their mux selects.
#include "boards/i2c/VideoDecoders.h"

#include <cstdlib>

#include "boards/i2c/Tuners.h"

namespace kivo::boards::i2c {

namespace {
// A decoder keeps lock while the tuner is this close to the picture carrier.
constexpr int kLockRangeHz = 1000000;

uint8_t colourCode(Colour c) {
    switch (c) {
        case Colour::Ntsc:
            return 1;
        case Colour::Pal:
            return 2;
        case Colour::Secam:
            return 3;
        case Colour::None:
            return 0;
    }
    return 0;
}

// Status byte of the Philips decoders: bit 6 no horizontal lock, bit 5 60 Hz, bit 0 ready for capture
// (colour decoding matches: a decoder forced to SECAM takes only SECAM).
uint8_t philipsStatus(const Picture& p, bool forcedSecam) {
    if (!p.present) return 0x40;
    uint8_t s = p.lines625 ? 0x00 : 0x20;
    if (forcedSecam == (p.colour == Colour::Secam)) s |= 0x01;
    return s;
}
}  // namespace

Picture pictureAt(Bus& bus, DecoderInput input) {
    switch (input) {
        case DecoderInput::Tuner: {
            TunerOutput out = tunerOutput(bus);
            if (!out.locked || out.fm) return {};
            auto rec = bus.world().analogAt(out.hz);
            if (!rec || std::abs(rec->offsetHz) > kLockRangeHz) return {};
            return pictureOf(&rec->channel->programme);
        }
        case DecoderInput::Composite:
            return pictureOf(bus.world().line(LineInput::Composite));
        case DecoderInput::SVideo:
            return pictureOf(bus.world().line(LineInput::SVideo));
        case DecoderInput::None:
            return {};
    }
    return {};
}

VideoDecoderChip::VideoDecoderChip(int address, std::string kind, int subAddressBytes, uint32_t size)
    : RegisterChip(address, std::move(kind), subAddressBytes, size) {}

DecoderInput VideoDecoderChip::selectedInput() {
    int mux = muxValue();
    return mux >= 0 && static_cast<size_t>(mux) < wiring_.size() ? wiring_[static_cast<size_t>(mux)]
                                                                 : DecoderInput::None;
}

Picture VideoDecoderChip::picture() {
    return pictureAt(bus(), selectedInput());
}

// ---- SAA7114 / SAA7115 ----

Saa711x::Saa711x(int address, bool saa7115)
    : VideoDecoderChip(address, saa7115 ? "SAA7115" : "SAA7114", 1, 256), saa7115_(saa7115) {
    // Modes 0-3 composite, 4-5 the tuner's composite, 6-9 Y/C.
    setWiring({DecoderInput::Composite, DecoderInput::Composite, DecoderInput::Composite,
               DecoderInput::Composite, DecoderInput::Tuner, DecoderInput::Tuner, DecoderInput::SVideo,
               DecoderInput::SVideo, DecoderInput::SVideo, DecoderInput::SVideo});
}

void Saa711x::powerOn(std::vector<uint8_t>& regs) {
    regs[0x02] = 0xC4;  // the tuner input
    regs[0x08] = 0x98;  // automatic field detection
}

uint8_t Saa711x::readRegister(uint32_t r) {
    switch (r) {
        case 0x00: {
            // Writing i selects the i-th nibble of the chip id; the high nibble is the version.
            const auto& id = saa7115_ ? kSaa7115Id : kSaa7114Id;
            uint8_t i = stored(0x00);
            return static_cast<uint8_t>(0x10 | (i < id.size() ? id[i] : 0));
        }
        case 0x1E: {
            Picture p = picture();
            return p.present ? colourCode(p.colour) : 0;
        }
        case 0x1F:
            return philipsStatus(picture(), ((stored(0x0E) >> 4) & 0x07) == 5);
        default:
            return stored(r);
    }
}

// ---- SAA7173 / SAA7174 ----

Saa717x::Saa717x(int address, bool saa7173)
    : VideoDecoderChip(address, saa7173 ? "SAA7173" : "SAA7174", 2, 0x600), saa7173_(saa7173) {
    // Mux 0-1 the tuner, 2-5 composite, 6-9 Y/C.
    setWiring({DecoderInput::Tuner, DecoderInput::Tuner, DecoderInput::Composite, DecoderInput::Composite,
               DecoderInput::Composite, DecoderInput::Composite, DecoderInput::SVideo, DecoderInput::SVideo,
               DecoderInput::SVideo, DecoderInput::SVideo});
}

void Saa717x::powerOn(std::vector<uint8_t>& regs) {
    regs[0x102] = 0xC0;
    regs[0x108] = 0x98;
}

uint8_t Saa717x::readRegister(uint32_t r) {
    switch (r) {
        case 0x580:
            return static_cast<uint8_t>((stored(r) & 0xFE) | (saa7173_ ? 0x01 : 0x00));
        case 0x11E: {
            Picture p = picture();
            return p.present ? colourCode(p.colour) : 0;
        }
        case 0x11F:
            return philipsStatus(picture(), ((stored(0x10E) >> 4) & 0x07) == 5);
        case 0x142:
        case 0x145:
        case 0x404:
        case 0x405:
        case 0x406: {
            // The TV-sound block hears the tuner whatever the video mux selects.
            Picture p = pictureAt(bus(), DecoderInput::Tuner);
            if (!p.carrier) return 0;
            bool pilot = (p.sound & (kSoundStereo | kSoundSap)) != 0;
            if (r == 0x142) return pilot ? 0x09 : 0x0A;
            if (r == 0x145) return pilot ? 0x60 : 0xA0;
            uint32_t v = 0xA00000 | 0x1F0000;  // level and signal bits
            if (p.sound & kSoundStereo) v |= 1u << 11;
            if (p.sound & kSoundSap) v |= 1u << 12;
            if (pilot) v |= 1u << 8;
            return static_cast<uint8_t>(v >> (8 * (0x406 - r)));
        }
        default:
            return stored(r);
    }
}

// ---- TVP5150 ----

Tvp5150::Tvp5150(int address) : VideoDecoderChip(address, "TVP5150", 1, 256) {
    // Register 00: 00 AIP1A, 01 S-Video, 02 AIP1B.
    setWiring({DecoderInput::Tuner, DecoderInput::SVideo, DecoderInput::Composite, DecoderInput::SVideo});
}

void Tvp5150::powerOn(std::vector<uint8_t>& regs) {
    regs[0x00] = 0x00;
}

uint8_t Tvp5150::readRegister(uint32_t r) {
    switch (r) {
        case 0x80:
            return 0x51;
        case 0x81:
            return 0x50;
        case 0x88: {
            // Bit 1 horizontal, bit 2 vertical, bit 3 colour subcarrier lock; bit 5 50 Hz.
            Picture p = picture();
            if (!p.present) return 0x10;
            return static_cast<uint8_t>(0x0E | (p.lines625 ? 0x20 : 0x00));
        }
        case 0x8C: {
            Picture p = picture();
            if (!p.present) return 0x00;
            switch (p.colour) {
                case Colour::Pal:
                    return 0x03;
                case Colour::Secam:
                    return 0x0B;
                default:
                    return 0x01;
            }
        }
        default:
            return stored(r);
    }
}

// ---- Bt835 / Bt837 / Bt843 ----

Bt8xx::Bt8xx(int address, int chip)
    : VideoDecoderChip(address, "Bt" + std::to_string(chip), chip == 835 ? 1 : 2, chip == 835 ? 256 : 0x200),
      chip_(chip) {
    setWiring({DecoderInput::Tuner});
}

void Bt8xx::powerOn(std::vector<uint8_t>& regs) {
    (void)regs;
}

uint8_t Bt8xx::readRegister(uint32_t r) {
    if (chip_ == 835) {
        if (r == 0xFE) return 0xA2;  // part id in the high nibble, revision below
        if (r == 0x00) {
            // Bit 6 horizontal lock, bit 3 video present, bit 4 625 lines.
            Picture p = picture();
            if (!p.present) return 0x00;
            return static_cast<uint8_t>(0x48 | (p.lines625 ? 0x10 : 0x00));
        }
        return stored(r);
    }
    if (r == 0x100) return 0x73;
    if (r == 0x101) return chip_ == 843 ? 0x84 : 0x83;
    return stored(r);
}

}  // namespace kivo::boards::i2c
