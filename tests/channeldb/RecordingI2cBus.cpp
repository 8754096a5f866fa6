// An I2C bus for tests: logs every transfer and answers status reads from a script.
#include "RecordingI2cBus.h"

#include <algorithm>
#include <cstdio>

// Simulates an I2C bridge in memory. Reads take the next scripted byte for their address, block
// writes are accepted or refused by the refusal switch and the list of allowed lengths, and the
// remaining kinds of write are always refused. Each transfer is logged with its outcome, accepted
// or not, so that tests can check attempts as well as successes.
bool RecordingI2cBus::nextRead(int address, int* value) {
    auto it = script_.find(address);
    // The switch is tested before the queue is touched, so a refused read uses up no scripted
    // byte. The value is set to zero even then, because the callers log it.
    if (refuseAll_ || it == script_.end() || it->second.empty()) {
        *value = 0;
        return false;
    }
    *value = it->second.front() & 0xFF;
    it->second.pop_front();
    return true;
}

// An empty list accepts any length; with a list of just 4, a write of 5 bytes is refused.
bool RecordingI2cBus::countAccepted(int count) const {
    return writeCounts_.empty() ||
           std::find(writeCounts_.begin(), writeCounts_.end(), count) != writeCounts_.end();
}

bool RecordingI2cBus::readRegister(int address, int format, int reg, int* value) {
    bool ok = nextRead(address, value);
    // Logged after the read, so the entry holds the byte delivered, or a single zero with a false
    // outcome if the read failed.
    log_.push_back({Kind::ReadRegister, address, reg, format, {static_cast<unsigned char>(*value)}, ok});
    return ok;
}

bool RecordingI2cBus::readByte(int address, int reg, int* value) {
    bool ok = nextRead(address, value);
    log_.push_back({Kind::ReadByte, address, reg, 0, {static_cast<unsigned char>(*value)}, ok});
    return ok;
}

bool RecordingI2cBus::writeBytes(int address, int count, const uchar* data) {
    bool ok = !refuseAll_ && count > 0 && data != nullptr && countAccepted(count);
    std::vector<unsigned char> bytes;
    // The bytes are copied even if the write is refused, so the log shows what was attempted. The
    // guard keeps a null pointer or a negative count out of the copy.
    if (count > 0 && data) bytes.assign(data, data + count);
    log_.push_back({Kind::WriteBytes, address, -1, 0, std::move(bytes), ok});
    return ok;
}

bool RecordingI2cBus::writeRegisterBytes(int address, int reg, int count, const uchar* data) {
    bool ok = !refuseAll_ && count > 0 && data != nullptr && countAccepted(count);
    std::vector<unsigned char> bytes;
    if (count > 0 && data) bytes.assign(data, data + count);
    log_.push_back({Kind::WriteRegisterBytes, address, reg, 0, std::move(bytes), ok});
    return ok;
}

bool RecordingI2cBus::writeRegister(int address, int format, int reg, int value) {
    // The value is split with its highest byte first: 0x12345678 is logged as 12 34 56 78.
    log_.push_back({Kind::WriteRegister,
                    address,
                    reg,
                    format,
                    {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                     static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)},
                    false});
    return false;
}

bool RecordingI2cBus::writeByte(int address, int reg, int value) {
    log_.push_back({Kind::WriteByte, address, reg, 0, {static_cast<unsigned char>(value)}, false});
    return false;
}

bool RecordingI2cBus::writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) {
    std::vector<unsigned char> bytes;
    // Only the first four PLL bytes are kept. A null record is still logged, with address -1 and
    // no data.
    if (code) bytes.assign(code->pll, code->pll + 4);
    log_.push_back(
        {Kind::TunerPll, code ? code->address : -1, -1, withIfBlock ? 1 : 0, std::move(bytes), false});
    return false;
}

// Returns copies in log order, which stay valid after the log is cleared.
std::vector<RecordingI2cBus::Transfer> RecordingI2cBus::writes() const {
    std::vector<Transfer> out;
    for (const Transfer& t : log_)
        if (t.kind != Kind::ReadRegister && t.kind != Kind::ReadByte) out.push_back(t);
    return out;
}

std::string hexBytes(const std::vector<unsigned char>& bytes) {
    std::string out;
    // Two hex digits and the terminator need three characters; an unsigned byte can never print
    // more digits.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof(buf), "%02X", bytes[i]);
        if (i) out += ' ';
        out += buf;
    }
    return out;
}
