// The other chips of the boards: the SAA7121 TV-out encoder, the CS53L32 audio ADC, the comb-filter
// chips and the register pair at 91 (plain registers), the W83L785 GPIO expander and hardware monitor,
// and the USB box's Micronas video decoder and audio processor.
#pragma once

#include "boards/i2c/Chip.h"

namespace kivo::boards::i2c {

// Registers only: what is written reads back.
class PlainRegisters : public RegisterChip {
  public:
    PlainRegisters(int address, std::string kind, uint8_t reset = 0);

  protected:
    void powerOn(std::vector<uint8_t>& regs) override;

  private:
    uint8_t reset_;
};

class Saa7121 : public RegisterChip {
  public:
    static constexpr uint8_t kStatus = 0x20;  // what every read gives (version 1)

    explicit Saa7121(int address);
    // The colour subcarrier of FSC0..FSC3 (0x63-0x66): FSC x 27 MHz / 2^32.
    double subcarrierHz(Bus& bus);
    // The encoder drives its output (register 0x61 bit 6 clear).
    bool outputOn(Bus& bus);

  protected:
    uint8_t readRegister(uint32_t) override { return kStatus; }
    uint8_t readCurrent() override { return kStatus; }
};

class Cs53l32 : public RegisterChip {
  public:
    explicit Cs53l32(int address);
    // The input selection word (register 1 high byte, register 3 low byte).
    int inputCode(Bus& bus);
};

// GPIO 72-75 (data 72/73, direction and data 74/75), temperature 39 and fan count 40 from the board's
// `temperature` (degrees) and `fan` (rpm) keys; count = 1350000 / (2 x rpm), 255 when the fan stands.
class W83l785 : public RegisterChip {
  public:
    explicit W83l785(int address);
    static int fanCount(int rpm);
    // A GPIO pin's line level as the board sees it (pins 5-8, 11, 13-16; -1 for others).
    int pinLevel(Bus& bus, int pin);

  protected:
    uint8_t readRegister(uint32_t r) override;
    void powerOn(std::vector<uint8_t>& regs) override;
};

// Direct byte registers (identity 0 and 2, status 0x35 with bit 2 busy) and 16-bit registers reached
// through the address words 0x36 (read) and 0x37 (write) and the data word 0x38; 0x13 bit 0 is the
// picture lock.
class MicronasDecoder : public Chip {
  public:
    static constexpr uint8_t kIdentity2 = 0x72;
    explicit MicronasDecoder(int address);

    uint16_t reg(Bus& bus, uint16_t r);
    static void setBusy(Bus& bus, bool busy);

    void begin(Bus& bus) override;
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

  private:
    void load();
    void save();
    uint16_t word(uint16_t r) const;

    std::vector<uint8_t> state_;  // direct registers (256) then 512 words, then the read latch
    bool reading_ = false;
    bool subGiven_ = false;
    uint8_t sub_ = 0;
    std::vector<uint8_t> bytes_;
    size_t readIndex_ = 0;
};

// Words at 3-byte sub-addresses 0x120000 to 0x120013.
class AudioProcessor : public Chip {
  public:
    static constexpr uint32_t kBase = 0x120000, kCount = 0x14;
    explicit AudioProcessor(int address);
    uint16_t reg(Bus& bus, uint32_t r);

    void begin(Bus& bus) override;
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

  private:
    std::vector<uint8_t> words_;
    bool reading_ = false;
    int subCount_ = 0;
    uint32_t sub_ = 0;
    std::vector<uint8_t> bytes_;
    size_t readIndex_ = 0;
    bool dirty_ = false;
};

}  // namespace kivo::boards::i2c
