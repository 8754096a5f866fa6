// Serial EEPROMs: 256 bytes with 8-bit offsets, or 8 KiB with 16-bit offsets. Byte and page writes
// (the page wraps), sequential reads that run on from the offset, a write cycle during which the chip
// does not acknowledge its address, and a write-protect pin that makes written bytes NACK.
#pragma once

#include "boards/i2c/Chip.h"

namespace kivo::boards::i2c {

class Eeprom : public Chip {
  public:
    static constexpr uint64_t kWriteCycleMs = 5;

    // `initial` is the image used while the board state has none (0xFF beyond it).
    Eeprom(int address, int offsetBytes, std::vector<uint8_t> initial, bool writeProtected);

    // The USB boxes' programming request: a 2-byte read at a model code as the offset. A code the box
    // programs writes that code's USB id word and UTF-16 name into the name block and answers 0x5678;
    // a code it does not program, or a box that cannot write, answers 0x1234 and writes nothing.
    static constexpr uint16_t kProgrammed = 0x5678, kNotProgrammed = 0x1234;
    static constexpr uint32_t kNameBlock = 0x1100, kNameBlockSize = 0x400;
    struct Program {
        uint16_t code = 0;
        bool programs = false;
        uint32_t idWord = 0;
        std::string name;
    };
    void setPrograms(std::vector<Program> programs) { programs_ = std::move(programs); }

    size_t size() const { return offsetBytes_ == 1 ? 256 : 8192; }
    size_t pageSize() const { return offsetBytes_ == 1 ? 8 : 32; }

    // The contents as kept in the board state (take the bus's lock themselves).
    std::vector<uint8_t> contents(Bus& bus);
    void setContents(Bus& bus, const std::vector<uint8_t>& bytes);

    void begin(Bus& bus) override;
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;
    uint64_t busyForMs() const override;

  private:
    std::vector<uint8_t>& data();
    void program(const Program& p);

    int offsetBytes_;
    std::vector<uint8_t> initial_;
    bool writeProtected_;
    std::vector<uint8_t> data_;
    bool loaded_ = false;
    int offsetCount_ = 0;
    uint32_t offset_ = 0;
    uint32_t pageStart_ = 0;
    std::vector<std::pair<uint32_t, uint8_t>> pending_;  // page buffer, written at the stop
    std::vector<Program> programs_;
    bool offsetGiven_ = false;  // a whole offset came in this transaction
    int answerLeft_ = 0;        // bytes of a programming answer still to read
    uint16_t answer_ = 0;
    bool programmed_ = false;
    uint64_t readyAtMs_ = 0;
};

}  // namespace kivo::boards::i2c
