// The IR receiver IC: the key held, its status, and the tuner power switch it carries.
#include "boards/i2c/IrReceiver.h"

#include <cstring>

#include "boards/Machine.h"
#include "win/clock.h"

namespace kivo::boards::i2c {

namespace {
const char kKeyState[] = "i2c.ir.key";  // {int code, int custom, uint64 until}
const char kBusyState[] = "i2c.ir.busy";
const char kPowerState[] = "i2c.tuner.power";
const char kReadsState[] = "i2c.ir.reads";  // reads of the held key since it was pressed

using HeldKey = IrReceiver::HeldKey;

HeldKey storedKey(BoardState& s) {
    HeldKey k;
    std::vector<uint8_t> b = s.get(kKeyState);
    if (b.size() == sizeof k) std::memcpy(&k, b.data(), sizeof k);
    return k;
}

HeldKey heldKey(BoardState& s) {
    HeldKey k = storedKey(s);
    if (kivo::win::clockNowMs() >= k.untilMs) k = HeldKey{};
    return k;
}
}  // namespace

IrReceiver::IrReceiver(int address, bool remoteRegisters)
    : RegisterChip(address, "IR receiver", 1, 256), remote_(remoteRegisters) {}

void IrReceiver::pressKey(Bus& bus, int code, int custom, uint64_t holdMs) {
    HeldKey k{code & 0xFF, custom & 0xFF, 0};
    uint64_t now = kivo::win::clockNowMs();
    k.untilMs = holdMs == UINT64_MAX || now + holdMs < now ? UINT64_MAX : now + holdMs;
    bus.state().set(kKeyState, &k, sizeof k);
    bus.state().setInt(kReadsState, 0);
}

IrReceiver::HeldKey IrReceiver::lastKey(Bus& bus) {
    return storedKey(bus.state());
}

void IrReceiver::releaseKey(Bus& bus) {
    bus.state().erase(kKeyState);
}

void IrReceiver::setBusy(Bus& bus, bool busy) {
    bus.state().setInt(kBusyState, busy ? 1 : 0);
}

// The remote's receiver marks a key it has already given as a repeat while the key is held.
uint8_t IrReceiver::remoteKey() {
    BoardState& s = bus().state();
    const int code = heldKey(s).code;
    if (code == 0) return 0;
    const long long reads = s.getInt(kReadsState, 0);
    s.setInt(kReadsState, reads + 1);
    return static_cast<uint8_t>(reads ? code | kRepeat : code);
}

uint8_t IrReceiver::readRegister(uint32_t r) {
    BoardState& s = bus().state();
    if (remote_ && r == kRemoteKey) return remoteKey();
    if (remote_ && r == kRemoteCustom) return static_cast<uint8_t>(heldKey(s).custom);
    switch (r) {
        case kStatus:
            return static_cast<uint8_t>(kReady | (s.getInt(kBusyState, 0) ? kBusy : 0));
        case kCode:
            return static_cast<uint8_t>(heldKey(s).code);
        case kCustom:
            return static_cast<uint8_t>(heldKey(s).custom);
        case kTunerOn:
            setTunerPower(bus(), true);
            return 0;
        case kTunerOff:
            setTunerPower(bus(), false);
            return 0;
        default:
            return stored(r);
    }
}

// A board comes up with its tuner powered; drivers switch it off and on again through the IC.
bool tunerPowered(Bus& bus) {
    return bus.state().getInt(kPowerState, 1) != 0;
}

void setTunerPower(Bus& bus, bool on) {
    Bus::Lock lock(bus);
    bool was = tunerPowered(bus);
    bus.state().setInt(kPowerState, on ? 1 : 0);
    // A module that comes up reports its power-on reset until its status is read.
    if (on && !was) bus.state().setInt("i2c.tuner.por", 1);
    // Without power the module forgets its programming.
    if (!on && was) {
        bus.state().erase("i2c.tuner.out");
        bus.state().setInt("i2c.tuner.reset", 1);
    }
}

}  // namespace kivo::boards::i2c
