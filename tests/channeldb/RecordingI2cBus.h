// An I2C bus for tests: logs every transfer and answers status reads from a script.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kivotest/NullI2cBus.h"

// The tuner library reaches the bus through its four calls; the others are logged too, so that a
// test sees any transfer the library was not meant to make.
class RecordingI2cBus : public kivo::test::NullI2cBus {
  public:
    enum class Kind {
        ReadRegister,
        ReadByte,
        WriteBytes,
        WriteRegisterBytes,
        WriteRegister,
        WriteByte,
        TunerPll
    };

    struct Transfer {
        Kind kind;
        int address;
        int reg;                          // register or sub-address; -1 for plain writes
        int format;                       // readRegister's format; 0 otherwise
        std::vector<unsigned char> data;  // bytes written, or the one byte read
        bool accepted;
    };

    // Status bytes answered by reads of an address, in order; an address without script fails its reads.
    void scriptRead(int address, int value) { script_[address].push_back(value); }
    // Refuses every transfer from now on (as a bridge that refuses the transfer).
    void refuseAll(bool refuse) { refuseAll_ = refuse; }
    // Write counts accepted; others are refused (empty: any count).
    void acceptWriteCounts(std::vector<int> counts) { writeCounts_ = std::move(counts); }

    bool readRegister(int address, int format, int reg, int* value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeBytes(int address, int count, const uchar* data) override;
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override;
    // Logged and refused: the tuner library never makes these transfers.
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;

    const std::vector<Transfer>& log() const { return log_; }
    std::vector<Transfer> writes() const;
    void clear() { log_.clear(); }

  private:
    bool nextRead(int address, int* value);
    bool countAccepted(int count) const;

    std::map<int, std::deque<int>> script_;
    std::vector<Transfer> log_;
    std::vector<int> writeCounts_;
    bool refuseAll_ = false;
};

// "06 50 8E A0": bytes as text, for readable failures.
std::string hexBytes(const std::vector<unsigned char>& bytes);
