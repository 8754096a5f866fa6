// The USB DVB-T box's module as the engine loads it, on the DVB-T test air.
#pragma once

#include "HwID.h"
#include "boards/dvbt527/Vn527Box.h"
#include "kivotest/DvbtModuleScan.h"
#include "kivotest/SrcDllFixture.h"

class Vn527Fixture : public kivo::test::SrcDllFixture {
  protected:
    Vn527Fixture() : SrcDllFixture("Vn527.dll") {}
    void SetUp() override {
        SrcDllFixture::SetUp();
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/dvbt527/kivoAirDvbt.xml").c_str(), 1);
    }
    // The box on the air, and a clock that moves on exactly as far as the module's and the streaming
    // threads' waits: the box's multiplex is paced by the same clock as the table reads.
    void plugForScan(const std::string& boards) {
        scanClock.reset();
        plug(boards, HW_VN527, false);
        scanClock = std::make_unique<kivo::test::ScanClock>(2, true);
    }
    void TearDown() override {
        unload();
        scanClock.reset();
        SrcDllFixture::TearDown();
    }
    std::unique_ptr<kivo::test::ScanClock> scanClock;

    static std::shared_ptr<kivo::boards::Board> board(const char* name = "box") {
        return kivo::boards::Machine::instance().board(name);
    }
    static std::vector<std::vector<uint8_t>> messages(const char* name = "box") {
        return kivo::boards::vn527::messageLog(*board(name));
    }
};
