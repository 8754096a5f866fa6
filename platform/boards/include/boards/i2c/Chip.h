// The chip model base: what a chip on a simulated I2C bus does with a start, its address, each byte
// and the stop; and the register chip that most models are, with a sub-address pointer that counts
// up and registers kept in the board state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boards/i2c/Bus.h"

namespace kivo::boards::i2c {

class Chip {
  public:
    Chip(int address, std::string kind) : address_(address), kind_(std::move(kind)) {}
    virtual ~Chip() = default;

    int address() const { return address_; }  // the address its state is kept under
    const std::string& kind() const { return kind_; }

    // The bus calls these under its lock, in wire order, for one transaction: begin, then for each
    // segment start (false NACKs the address), writes (false NACKs the byte) or reads, then stop.
    virtual void begin(Bus& bus) { bus_ = &bus; }
    virtual bool start(bool read) = 0;
    virtual bool write(uint8_t byte) = 0;
    virtual uint8_t read() = 0;
    virtual void stop() {}

    // Milliseconds the chip still needs before it answers again (an EEPROM's write cycle); drivers
    // poll it the way real drivers poll for the acknowledge.
    virtual uint64_t busyForMs() const { return 0; }

  protected:
    Bus& bus() const { return *bus_; }
    // Key in the board state for this chip's `what` ("i2c.<address>.<what>").
    std::string key(std::string_view what) const;

  private:
    int address_;
    std::string kind_;
    Bus* bus_ = nullptr;
};

// Registers at a sub-address of 1, 2 or 3 bytes, most significant first; writes and reads continue at
// the next register. The register file (size bytes from `base`) is board state; registers outside it
// read 0 and ignore writes.
class RegisterChip : public Chip {
  public:
    RegisterChip(int address, std::string kind, int subAddressBytes, uint32_t size, uint32_t base = 0);

    // Tests and the board read and set registers through these (they take the bus's lock).
    uint8_t reg(Bus& bus, uint32_t r);
    void setReg(Bus& bus, uint32_t r, uint8_t value);
    std::vector<uint8_t> regs(Bus& bus);

    void begin(Bus& bus) override;
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

  protected:
    // Hooks for the models. A read or write at a register; false NACKs a written byte.
    virtual uint8_t readRegister(uint32_t r) { return stored(r); }
    virtual bool writeRegister(uint32_t r, uint8_t v) {
        store(r, v);
        return true;
    }
    // A read with no sub-address in this transaction (an address-only read).
    virtual uint8_t readCurrent() { return readRegister(pointer_++); }
    // Power-on values, when the board state has none yet.
    virtual void powerOn(std::vector<uint8_t>& regs) { (void)regs; }
    // Called once a transaction ends, after the registers were written back.
    virtual void afterStop() {}
    // The address phase; false NACKs (a chip without power).
    virtual bool answers(bool read) {
        (void)read;
        return true;
    }

    uint8_t stored(uint32_t r) const;
    void store(uint32_t r, uint8_t v);
    uint32_t pointer() const { return pointer_; }
    bool subAddressGiven() const { return subGiven_; }
    int subAddressBytes() const { return subBytes_; }
    void markDirty() { dirty_ = true; }

  private:
    void load();
    void save();

    int subBytes_;
    uint32_t size_;
    uint32_t base_;
    std::vector<uint8_t> regs_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool reading_ = false;
    int subCount_ = 0;  // sub-address bytes received in this segment
    uint32_t subValue_ = 0;
    bool subGiven_ = false;  // a whole sub-address came in this transaction
    uint32_t pointer_ = 0;
};

}  // namespace kivo::boards::i2c
