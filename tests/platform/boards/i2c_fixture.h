// A board's I2C bus on a fresh state folder, with surroundings the test lays out.
#pragma once

#include <memory>
#include <string>

#include "boards/Machine.h"
#include "boards/i2c/Bus.h"
#include "boards/i2c/ChipMap.h"
#include "boards/i2c/Surroundings.h"
#include "boards/i2c/TransferFormat.h"
#include "kivotest/TestEnv.h"

namespace i2ctest {

using namespace kivo::boards;
using namespace kivo::boards::i2c;

// Builds the pieces of an I2C test: programmes and channels for the surroundings, chip specs for
// the map, and a board that joins them. A test fills a ChipMap through mapOf, gives it to
// TestBoard, lays out channels in world, and then reads and writes registers over the bus.
inline Programme programme(const char* standard, unsigned sound = kSoundMono) {
    Programme p;
    p.label = standard;
    p.standard = findVideoStandard(standard);
    p.sound = sound;
    return p;
}

inline AnalogChannel channel(uint32_t hz, const char* standard = "NTSC_M", unsigned sound = kSoundMono) {
    return AnalogChannel{hz, programme(standard, sound)};
}

// The bus is built on state and world, so it is declared last and destroyed first.
struct TestBoard {
    std::string folder;
    std::unique_ptr<BoardState> state;
    std::shared_ptr<FixedSurroundings> world = std::make_shared<FixedSurroundings>();
    std::shared_ptr<Bus> bus;

    // Passing the folder of another TestBoard puts this one on the same stored state; the default
    // is a fresh folder.
    explicit TestBoard(ChipMap map, std::string stateFolder = kivo::test::freshDir("i2c"))
        : folder(std::move(stateFolder)), state(std::make_unique<BoardState>(folder)) {
        bus = makeBus(*state, world, map);
    }

    bool write(int address, int format, uint32_t reg, uint32_t value) {
        return writeRegister(*bus, address, format, reg, value);
    }
    // The value read, or -1 when the transfer failed.
    long long read(int address, int format, uint32_t reg) {
        uint32_t v = 0;
        // long long keeps -1 apart from every register value: 0xFFFFFFFF comes back as 4294967295.
        return readRegister(*bus, address, format, reg, &v) ? static_cast<long long>(v) : -1;
    }
};

inline ChipSpec chipAt(ChipKind kind, int address) {
    ChipSpec s;
    s.kind = kind;
    s.address = address;
    return s;
}

inline ChipMap mapOf(std::initializer_list<ChipSpec> chips) {
    return ChipMap{std::vector<ChipSpec>(chips)};
}

// The default address 96 is 0x60.
inline ChipSpec tunerAt(int module, int address = 96, bool switchedPower = false) {
    ChipSpec s = chipAt(ChipKind::Tuner, address);
    s.module = module;
    s.switchedPower = switchedPower;
    return s;
}

}  // namespace i2ctest
