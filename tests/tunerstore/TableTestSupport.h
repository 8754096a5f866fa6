// Test pieces for the channel tables: a tuner system manager with set plans, and an I2C bus that logs writes.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kivotest/NullI2cBus.h"
#include "ITunerSysManager.h"
#include "TvSystem.h"

// Answers the plan of each source kind, the tuner module and its TV systems, and logs the plans stored.
class PlanTunerSystem : public ITunerSysManager {
  public:
    int save() override { return 1; }
    int readRegistry(I_HKLM_RegDataRW*) override { return 1; }
    int writeRegistry(I_HKLM_RegDataRW*) override { return 1; }
    int setTunerModal(int, int, int) override { return 0; }
    int getTunerModal(int* manufacturerId, int* tunerId, int* cableTunerSys, int* airTunerSys) override {
        *manufacturerId = 0;
        *tunerId = tunerModule;
        *cableTunerSys = cableSystem;
        *airTunerSys = airSystem;
        return 1;
    }
    int setLocalTunerSys(int, int) override { return 1; }
    int getLocalTunerSys(int) override { return 0; }
    int getChSys(int source) override { return plans.count(source) ? plans[source] : -1; }
    int setChSys(int source, int planId) override {
        stored.emplace_back(source, planId);
        plans[source] = planId;
        return 1;
    }
    int getTunerSource() override { return source; }
    void setTunerSource(int s) override { source = s; }
    void setHwCountryId(int) override {}
    int getHwCountryId() override { return 0; }
    IChannelProp* getChannelProp(int) override { return nullptr; }
    int getMtsSystem(int) override { return 0; }
    void setMtsSystem(int, int) override {}
    ISettingData* getChScanTypeSetting() override { return nullptr; }

    std::map<int, int> plans;
    std::vector<std::pair<int, int>> stored;
    int tunerModule = 1236;
    int cableSystem = TV_SYS_NTSC_M;
    int airSystem = TV_SYS_NTSC_M;
    int source = TUNER_SOURCE_AIR;
};

// Keeps every write as (address, bytes); a register write's sub-address comes first in its bytes.
class WriteLogBus : public kivo::test::NullI2cBus {
  public:
    struct Write {
        int address;
        std::vector<unsigned char> bytes;
    };
    bool readRegister(int, int, int, int* value) override {
        *value = 0;
        return false;
    }
    bool readByte(int, int, int* value) override {
        *value = 0;
        return false;
    }
    bool writeBytes(int address, int count, const uchar* data) override {
        writes.push_back({address, std::vector<unsigned char>(data, data + count)});
        return true;
    }
    bool writeRegisterBytes(int address, int reg, int count, const uchar* data) override {
        std::vector<unsigned char> bytes{static_cast<unsigned char>(reg)};
        bytes.insert(bytes.end(), data, data + count);
        writes.push_back({address, bytes});
        return true;
    }
    std::vector<Write> writes;
};
