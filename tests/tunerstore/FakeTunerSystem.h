// A tuner system manager that records what the hardware property rules ask of it.
#pragma once

#include <vector>

#include "ITunerSysManager.h"
#include "TvSystem.h"

// The defaulted comparison lets a test compare a whole list of recorded calls with the expected
// one in a single check.
struct TunerModalCall {
    int tunerId, cableSystem, airSystem;
    bool operator==(const TunerModalCall&) const = default;
};

// Keeps only the module, the two TV systems and the source. The other setters accept their values
// and drop them, so for example getChSys() stays 990 after setChSys().
class FakeTunerSystem : public ITunerSysManager {
  public:
    int save() override { return 1; }
    int readRegistry(I_HKLM_RegDataRW*) override { return 1; }
    int writeRegistry(I_HKLM_RegDataRW*) override { return 1; }
    // The call is logged with its raw arguments, -1 included, before any state changes.
    int setTunerModal(int tunerId, int cableTunerSys, int airTunerSys) override {
        calls.push_back({tunerId, cableTunerSys, airTunerSys});
        // A tuner id of -1 keeps the current module, while both TV systems are still replaced.
        if (tunerId != -1) module = tunerId;
        cable = cableTunerSys;
        air = airTunerSys;
        return 1;
    }
    // Gives back the state left by setTunerModal(). All four pointers are written without a check
    // and must be valid.
    int getTunerModal(int* manufacturerId, int* tunerId, int* cableTunerSys, int* airTunerSys) override {
        *manufacturerId = maker;
        *tunerId = module;
        *cableTunerSys = cable;
        *airTunerSys = air;
        return 1;
    }
    int setLocalTunerSys(int, int) override { return 1; }
    int getLocalTunerSys(int) override { return 0; }
    int getChSys(int) override { return 990; }
    int setChSys(int, int) override { return 1; }
    int getTunerSource() override { return source; }
    void setTunerSource(int s) override { source = s; }
    void setHwCountryId(int) override {}
    int getHwCountryId() override { return 244; }
    IChannelProp* getChannelProp(int) override { return nullptr; }
    int getMtsSystem(int) override { return 0; }
    void setMtsSystem(int, int) override {}
    ISettingData* getChScanTypeSetting() override { return nullptr; }

    int maker = 0;
    int module = 1236;
    int cable = TV_SYS_NTSC_M;
    int air = TV_SYS_NTSC_M;
    int source = TUNER_SOURCE_CABLE;
    std::vector<TunerModalCall> calls;
};
