// Tuner modules and the IF demodulator. A module decodes its PLL bytes by the public divider rule
// (f + IF = divider x step, the step from the control byte's ratio bits, the band byte checked against
// f), reports power-on reset, PLL lock and an AFC window from its error to the air's carrier; double-
// conversion modules take two 4-byte writes and have a status register. The module data is the
// simulator's own table, so tuning is checked independently of the tuner library.
#pragma once

#include <optional>

#include "boards/i2c/Chip.h"

namespace kivo::boards::i2c {

enum class TunerDesign { Pll, PllIfDemodulator, DoubleConversion };

// A band: the band byte bits that select it and the picture carriers it reaches.
struct TunerBand {
    uint8_t mask = 0, value = 0;
    uint32_t fromHz = 0, toHz = 0;
};

struct TunerModuleData {
    int id = 0;
    const char* name = "";
    TunerDesign design = TunerDesign::Pll;
    uint32_t ifHz = 0;   // picture IF
    TunerBand bands[3];  // low, mid, high
    bool fm = false;     // has an FM radio band
    uint8_t fmBand = 0;  // band byte that selects it
    uint32_t fmIfHz = 10700000;
};
const TunerModuleData* findTunerModule(int id);
const std::vector<TunerModuleData>& tunerModules();

// The reference step of a TSA5522-style control byte: ratio bits RSA (bit 2) and RSB (bit 1).
uint32_t stepOfControlByte(uint8_t control);
// The four PLL bytes for a picture carrier by the public rule (62.5 kHz step, control byte 0x8E),
// or the two 4-byte writes of a double-conversion module (8 bytes).
std::vector<uint8_t> pllBytesFor(const TunerModuleData& module, uint32_t visionHz);

// What the board's tuner hands on (board state "i2c.tuner.out"): power, lock and the frequency it
// receives (the picture carrier it is tuned to, or the FM frequency).
struct TunerOutput {
    bool powered = false;
    bool locked = false;
    bool fm = false;
    uint32_t hz = 0;
};
TunerOutput tunerOutput(Bus& bus);

// The AFC windows of the status byte of a plain PLL module (bits 2-0): 2 in tune, 0 and 4 far off.
int pllAfcWindow(int errorHz);
// The 4-bit AFC of the IF demodulator (bits 1-4 of its status), signed -8..7, 25 kHz a step.
int demodulatorAfc(int errorHz);

class TunerChip : public Chip {
  public:
    static constexpr uint8_t kPor = 0x80, kLock = 0x40;

    TunerChip(int address, const TunerModuleData& module, bool switchedPower);
    const TunerModuleData& module() const { return module_; }

    // The status byte the module answers now.
    uint8_t status(Bus& bus);

    void begin(Bus& bus) override;
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

  private:
    struct Regs;
    void load();
    void save();
    void applyWrite();
    void decode();
    uint8_t statusNow();

    const TunerModuleData& module_;
    bool switchedPower_;
    std::vector<uint8_t> written_;  // this segment's bytes
    bool reading_ = false;
    bool readDone_ = false;
    std::vector<uint8_t> regs_;  // board state "i2c.<a>.pll"
};

// The IF demodulator: three bytes at sub-addresses 0-2; its status byte (address-only read) holds
// power-on reset (bit 0), the 4-bit AFC (bits 1-4), FM IF level (bit 5), vision IF level (bit 6,
// the vision lock) and the AFC window (bit 7).
class IfDemodulator : public RegisterChip {
  public:
    explicit IfDemodulator(int address);
    uint8_t status(Bus& bus);

  protected:
    uint8_t readRegister(uint32_t r) override;
    bool writeRegister(uint32_t r, uint8_t v) override;
    uint8_t readCurrent() override;
    void powerOn(std::vector<uint8_t>& regs) override;
};

}  // namespace kivo::boards::i2c
