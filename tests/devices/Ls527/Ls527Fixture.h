// The PCI DVB-T card's module as the engine loads it, on the DVB-T test air.
#pragma once

#include <cstring>

#include "HwID.h"
#include "boards/cx2388x/Cx2388xCard.h"
#include "boards/i2c/Bus.h"
#include "boards/i2c/Eeprom.h"
#include "kivotest/DvbtModuleScan.h"
#include "kivotest/SrcDllFixture.h"

inline constexpr const char* kOneCard = "[card]\nkind=3001\nbus=4\n[soundcard]\n";

class Ls527Fixture : public kivo::test::SrcDllFixture {
  protected:
    Ls527Fixture() : SrcDllFixture("Ls527.dll") {}
    void SetUp() override {
        SrcDllFixture::SetUp();
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/dvbt527/kivoAirDvbt.xml").c_str(), 1);
    }
    void TearDown() override {
        unload();
        scanClock.reset();
        SrcDllFixture::TearDown();
    }
    // The card on the air, and a clock that moves on exactly as far as the module's and the
    // streaming threads' waits: the card's multiplex is paced by the same clock as the table reads.
    void plugForScan(const std::string& boards = kOneCard) {
        scanClock.reset();
        plug(boards, HW_LS527, false);
        scanClock = std::make_unique<kivo::test::ScanClock>(2, true);
    }
    static std::shared_ptr<kivo::boards::Board> board(const char* name = "card") {
        return kivo::boards::Machine::instance().board(name);
    }
    static long long tunedKhz() { return board()->state().getInt("bda.tunedKhz", 0); }
    static long long tunedBandwidth() { return board()->state().getInt("bda.bandwidthMHz", 0); }

    std::unique_ptr<kivo::test::ScanClock> scanClock;
};
