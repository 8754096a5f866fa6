// The tuner system manager of one hardware: tuner source, module, TV systems, plans and its one channel
// table.
#pragma once

#include "IRegistry_RWCtl.h"
#include "SettingString.h"

class IChannelProp;

// Tuner sources, the kinds of channel table.
inline constexpr int TUNER_SOURCE_CABLE = 0;
inline constexpr int TUNER_SOURCE_AIR = 1;
inline constexpr int TUNER_SOURCE_DVBT = 5;
inline constexpr int TUNER_SOURCE_FM = 6;
// As an argument: the source in use.
inline constexpr int TUNER_SOURCE_CURRENT = 7;

// Keys of the "ChScanType" setting.
inline constexpr int CH_SCAN_BY_TABLE = 100;
inline constexpr int CH_SCAN_BY_FREQ = 200;

// Slot order is the contract between the deliverables. A source argument is a TUNER_SOURCE_* code;
// 7 means the source in use and any other value the stored source.
class ITunerSysManager : public IRegistry_RWCtl {
  public:
    // tunerId -1 keeps the module; 1 when the module and both systems were stored.
    virtual int setTunerModal(int tunerId, int cableTunerSys, int airTunerSys) = 0;
    virtual int getTunerModal(int* manufacturerId, int* tunerId, int* cableTunerSys, int* airTunerSys) = 0;
    virtual int setLocalTunerSys(int source, int value) = 0;
    virtual int getLocalTunerSys(int source) = 0;
    virtual int getChSys(int source) = 0;
    virtual int setChSys(int source, int planId) = 0;
    virtual int getTunerSource() = 0;
    virtual void setTunerSource(int source) = 0;
    virtual void setHwCountryId(int countryId) = 0;
    virtual int getHwCountryId() = 0;
    // Owned by the manager; a request for another source kind replaces it.
    virtual IChannelProp* getChannelProp(int source) = 0;
    virtual int getMtsSystem(int source) = 0;
    virtual void setMtsSystem(int source, int value) = 0;
    virtual ISettingData* getChScanTypeSetting() = 0;
    virtual ~ITunerSysManager() = default;
};
