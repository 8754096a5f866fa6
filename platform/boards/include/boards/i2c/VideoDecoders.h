// Video decoders: lock, 50/60 Hz and colour system follow the signal on the input the chip's mux
// selects (the tuner: the air at the tuned frequency; composite and S-Video: the board's lines).
// SAA7114/SAA7115 (ID nibbles through register 0, status 0x1F, standard 0x1E), SAA7173/SAA7174
// (16-bit registers, status 0x11F/0x11E, 0x580 bit 0, and the TV-sound block: status 0x404, pilots
// 0x142 and 0x145), TVP5150 (ids 0x80/0x81, status 0x88, standard 0x8C), Bt835 (status 0x00, id 0xFE)
// and the Bt837/Bt843 (ids at 16-bit 0x100/0x101).
#pragma once

#include <array>

#include "boards/i2c/Chip.h"
#include "boards/i2c/Surroundings.h"

namespace kivo::boards::i2c {

enum class DecoderInput { None, Tuner, Composite, SVideo };

// What reaches a decoder input: the tuner (its lock, the air at its frequency) or a line.
Picture pictureAt(Bus& bus, DecoderInput input);

class VideoDecoderChip : public RegisterChip {
  public:
    VideoDecoderChip(int address, std::string kind, int subAddressBytes, uint32_t size);
    // The board's wiring: which input a mux value routes.
    void setWiring(std::vector<DecoderInput> byMux) { wiring_ = std::move(byMux); }
    DecoderInput selectedInput();
    // The signal on the selected input.
    Picture picture();

  protected:
    virtual int muxValue() = 0;

  private:
    std::vector<DecoderInput> wiring_;
};

class Saa711x : public VideoDecoderChip {
  public:
    // The chip id nibbles register 0 spells after i is written to it.
    static constexpr std::array<uint8_t, 9> kSaa7115Id{1, 15, 7, 1, 1, 5, 13, 0, 14};
    static constexpr std::array<uint8_t, 9> kSaa7114Id{1, 15, 7, 1, 1, 4, 13, 0, 14};

    Saa711x(int address, bool saa7115);

  protected:
    uint8_t readRegister(uint32_t r) override;
    void powerOn(std::vector<uint8_t>& regs) override;
    int muxValue() override { return stored(0x02) & 0x0F; }

  private:
    bool saa7115_;
};

class Saa717x : public VideoDecoderChip {
  public:
    Saa717x(int address, bool saa7173);

  protected:
    uint8_t readRegister(uint32_t r) override;
    void powerOn(std::vector<uint8_t>& regs) override;
    int muxValue() override { return stored(0x102) & 0x0F; }

  private:
    bool saa7173_;
};

class Tvp5150 : public VideoDecoderChip {
  public:
    explicit Tvp5150(int address);

  protected:
    uint8_t readRegister(uint32_t r) override;
    void powerOn(std::vector<uint8_t>& regs) override;
    int muxValue() override { return stored(0x00) & 0x03; }
};

class Bt8xx : public VideoDecoderChip {
  public:
    // 835: 8-bit registers; 837 and 843: 16-bit registers.
    Bt8xx(int address, int chip);

  protected:
    uint8_t readRegister(uint32_t r) override;
    void powerOn(std::vector<uint8_t>& regs) override;
    int muxValue() override { return 0; }

  private:
    int chip_;
};

}  // namespace kivo::boards::i2c
