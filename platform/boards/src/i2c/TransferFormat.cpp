// The transfer-format rule shared by every board driver.
#include "boards/i2c/TransferFormat.h"

#include "boards/i2c/Chip.h"
#include "win/clock.h"

namespace kivo::boards::i2c {

// Turns a compact format code plus a register number into bus segments, runs them and packs the
// answer into an integer. makeTransaction decodes the code and lays out the bytes, transferPolling
// sends them and waits out a busy chip, and registerAccess joins both for the read and write
// wrappers.
TransferFormat TransferFormat::decode(int code) {
    TransferFormat f;
    f.write = (code & 0x01) != 0;
    // Bit 5 means no sub-address and overrides the count in bits 1-2. Code 0x0B is a write with
    // two sub-address and two data bytes.
    f.subAddressBytes = (code & 0x20) ? 0 : ((code >> 1) & 0x03) + 1;
    f.dataBytes = ((code >> 3) & 0x03) + 1;
    return f;
}

namespace {
void putMsbFirst(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

Transaction makeTransaction(int address, int format, uint32_t reg, uint32_t value) {
    TransferFormat f = TransferFormat::decode(format);
    Transaction t;
    t.address = address & 0x7F;
    std::vector<uint8_t> sub;
    putMsbFirst(sub, reg, f.subAddressBytes);
    if (f.write) {
        // Written data follows the sub-address in one segment, whereas a read needs a second
        // segment after it.
        putMsbFirst(sub, value, f.dataBytes);
        t.segments.push_back(Segment::write(std::move(sub)));
    } else {
        if (f.subAddressBytes > 0) t.segments.push_back(Segment::write(std::move(sub)));
        t.segments.push_back(Segment::readBytes(static_cast<size_t>(f.dataBytes)));
    }
    return t;
}

TransferResult transferPolling(Bus& bus, Transaction& t) {
    constexpr uint64_t kPollLimitMs = 50;
    uint64_t waited = 0;
    for (;;) {
        TransferResult r = bus.transfer(t);
        // Just a refusal of the first address is retried; a later failure may come after bytes
        // were already taken.
        if (r.outcome != Outcome::AddressNack || r.segment != 0) return r;
        Chip* c = bus.chip(t.address);
        uint64_t busy = c ? c->busyForMs() : 0;
        // The limit is checked before sleeping, so the wait can pass it: with 30 ms per turn it
        // stops at 60.
        if (busy == 0 || waited >= kPollLimitMs) return r;
        Sleep(static_cast<DWORD>(busy));
        waited += busy;
    }
}

bool registerAccess(Bus& bus, int address, int format, uint32_t reg, uint32_t* value) {
    bool write = (format & 0x01) != 0;
    Transaction t = makeTransaction(address, format, reg, value && write ? *value : 0);
    TransferResult r = transferPolling(bus, t);
    if (!write && value) {
        uint32_t v = 0;
        // A failed read leaves zero in *value, not the caller's old number.
        if (r.ok())
            for (uint8_t b : t.segments.back().bytes) v = (v << 8) | b;
        *value = v;
    }
    return r.ok();
}

bool writeRegister(Bus& bus, int address, int format, uint32_t reg, uint32_t value) {
    return registerAccess(bus, address, format | 0x01, reg, &value);
}

bool readRegister(Bus& bus, int address, int format, uint32_t reg, uint32_t* value) {
    return registerAccess(bus, address, format & ~0x01, reg, value);
}

bool registerAccess(Bus& bus, int address, int format, int reg, int* value) {
    uint32_t v = value ? static_cast<uint32_t>(*value) : 0;
    bool ok = registerAccess(bus, address, format, static_cast<uint32_t>(reg), &v);
    if (value && (format & 0x01) == 0) *value = static_cast<int>(v);
    return ok;
}

}  // namespace kivo::boards::i2c
