// A board's I2C bus: 7-bit addresses mapped to chip models, transactions of start, address with R/W,
// bytes, repeated starts and a stop, each byte acknowledged or not; a log of every transaction that
// tests read; faults that a test sets (an address that NACKs, a busy chip, a bus error after n
// transfers). Chip registers and faults live in the board's state, so every process of the user sees
// one bus; the log is this process's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::boards {
class BoardState;
}

namespace kivo::boards::i2c {

class Chip;
class Surroundings;

// One part of a transaction: after the start (the first) or a repeated start, the address with R/W,
// then bytes written or read.
struct Segment {
    bool read = false;
    std::vector<uint8_t> bytes;  // write: the bytes to send; read: the bytes read (filled by the bus)
    size_t count = 0;            // read: how many bytes to read

    static Segment write(std::vector<uint8_t> bytes) { return Segment{false, std::move(bytes), 0}; }
    static Segment readBytes(size_t count) { return Segment{true, {}, count}; }
};

// Start, segments (each further one after a repeated start), stop.
struct Transaction {
    int address = 0;  // 7-bit
    std::vector<Segment> segments;
};

enum class Outcome {
    Ack,          // every address and written byte acknowledged
    AddressNack,  // nobody (or a busy chip) answered the address
    DataNack,     // the chip refused a written byte
    BusError,     // the bus failed (a test's fault)
};

struct TransferResult {
    Outcome outcome = Outcome::Ack;
    size_t segment = 0;  // where a NACK or error happened
    size_t byte = 0;     // bytes of that segment that went through before it
    bool ok() const { return outcome == Outcome::Ack; }
};

// A transaction as it went over the wire: written bytes up to the NACK, bytes read.
struct LogEntry {
    Transaction transaction;
    TransferResult result;
};

const char* outcomeName(Outcome o);

class Bus {
  public:
    // `state` holds the chips' registers and the faults (the board's state); `world` is what the chips
    // receive (the air, the board's lines and keys). Both outlive the bus.
    Bus(BoardState& state, std::shared_ptr<const Surroundings> world);
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus();

    // Puts a chip at `address` (it may answer at several: attach it again there).
    void attach(int address, std::shared_ptr<Chip> chip);
    Chip* chip(int address) const;
    template <class T>
    T* chipAs(int address) const {
        return dynamic_cast<T*>(chip(address));
    }
    std::vector<int> addresses() const;

    // Runs one transaction; read segments get their bytes. Thread- and process-safe.
    TransferResult transfer(Transaction& t);
    // A start with the address and no byte (the scan of a bus): true when the address is acknowledged.
    bool probe(int address, bool read = false);

    // This process's transactions, oldest first (at most kLogLimit are kept).
    static constexpr size_t kLogLimit = 4096;
    std::vector<LogEntry> log() const;
    void clearLog();

    // Faults, kept in the board state so that other processes meet them too.
    void setNack(int address, bool nack);         // the address NACKs until cleared
    void setBusy(int address, int transactions);  // NACKs the next n transactions to it
    void setBusErrorAfter(int transfers);         // n more transfers work, then every one fails
    void clearFaults();

    BoardState& state() const { return state_; }
    const Surroundings& world() const { return *world_; }

    // Keeps several transfers and chip reads together against other threads and processes.
    class Lock {
      public:
        explicit Lock(const Bus& bus);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

  private:
    bool faultAddress(int address);
    bool faultBusError();

    BoardState& state_;
    std::shared_ptr<const Surroundings> world_;
    mutable std::mutex mutex_;  // the map and the log
    std::map<int, std::shared_ptr<Chip>> chips_;
    std::vector<LogEntry> log_;
};

}  // namespace kivo::boards::i2c
