// The IR receiver IC: status 119 (bit 6 ready, bit 1 busy), the code of the key held at 51 (0 once it
// is let go) and its custom code at 52; reading 105 switches the tuner's power on, reading 150 off.
// An address-only read gives the code. On the cards that read a remote through it (remoteRegisters)
// register 0 and the address-only read give the held key, with bit 7 on every read after the first,
// and 0x77 the custom code.
#pragma once

#include "boards/i2c/Chip.h"

namespace kivo::boards::i2c {

class IrReceiver : public RegisterChip {
  public:
    static constexpr uint32_t kStatus = 119, kCode = 51, kCustom = 52, kTunerOn = 105, kTunerOff = 150;
    static constexpr uint32_t kRemoteKey = 0x00, kRemoteCustom = 0x77;
    static constexpr uint8_t kReady = 0x40, kBusy = 0x02, kRepeat = 0x80;

    explicit IrReceiver(int address, bool remoteRegisters = false);

    // A key held for holdMs on the one clock (UINT64_MAX: until releaseKey). Any process may press.
    static void pressKey(Bus& bus, int code, int custom = 0, uint64_t holdMs = 300);
    static void releaseKey(Bus& bus);
    // The last key pressed and when (on the one clock) it is let go, whether or not that has passed.
    struct HeldKey {
        int32_t code = 0;
        int32_t custom = 0;
        uint64_t untilMs = 0;
    };
    static HeldKey lastKey(Bus& bus);
    // The IC reports busy (bit 1) while set.
    static void setBusy(Bus& bus, bool busy);

  protected:
    uint8_t readRegister(uint32_t r) override;
    uint8_t readCurrent() override { return remote_ ? remoteKey() : readRegister(kCode); }

  private:
    uint8_t remoteKey();
    bool remote_;
};

// Whether the board's switched tuner has power (kept in the board state; on when the board comes up).
bool tunerPowered(Bus& bus);
void setTunerPower(Bus& bus, bool on);

}  // namespace kivo::boards::i2c
