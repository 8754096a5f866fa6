// The tuner system manager of one hardware: tuner source, module, TV systems, plans, scan type, channel
// table.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ITunerFreqTableDb.h"
#include "ITunerSysManager.h"
#include "RegData.h"
#include "GuardedChannelProp.h"
#include "SettingString.h"
#include "ThreadMutex.h"

class IChannelProp;

class TunerManager : public ITunerSysManager {
  public:
    // Reads the stored values from key and creates the table of the stored source.
    TunerManager(int hardwareId, const char* key, ITunerFreqTableDb* analogDb, ITunerFreqTableDb* dvbtDb,
                 ITunerFreqTableDb* fmDb);
    // Deletes the table without saving (the DVB-T and FM tables write their files as they go).
    ~TunerManager() override;
    TunerManager(const TunerManager&) = delete;
    TunerManager& operator=(const TunerManager&) = delete;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    int setTunerModal(int tunerId, int cableTunerSys, int airTunerSys) override;
    int getTunerModal(int* manufacturerId, int* tunerId, int* cableTunerSys, int* airTunerSys) override;
    int setLocalTunerSys(int source, int value) override;
    int getLocalTunerSys(int source) override;
    int getChSys(int source) override;
    int setChSys(int source, int planId) override;
    int getTunerSource() override;
    void setTunerSource(int source) override;
    void setHwCountryId(int countryId) override;
    int getHwCountryId() override;
    // The table object of the resolved source's kind; it stays valid while the manager lives (a request
    // for another kind replaces the table behind it, see GuardedChannelProp).
    IChannelProp* getChannelProp(int source) override;
    int getMtsSystem(int source) override;
    void setMtsSystem(int source, int value) override;
    ISettingData* getChScanTypeSetting() override;

    // The source a source argument stands for.
    int resolveSource(int source);
    // The table itself (null before the first one); replaced by the next request for another kind.
    IChannelProp* getCurrentTable();

  private:
    IntRegData* localTunerSysOf(int kind);
    IntRegData* chSysOf(int kind);
    IntRegData* mtsSystemOf(int kind);
    std::unique_ptr<IChannelProp> createTable(int kind);

    std::string key_;
    IntRegData tunerSource_;
    IntRegData airCable_;
    IntRegData tunerModalCableSys_;
    IntRegData tunerModalAirSys_;
    IntRegData tunerModal_;
    IntRegData hwCountryId_;
    IntRegData localAirTunerSys_;
    IntRegData localCableTunerSys_;
    IntRegData localDvbtTunerSys_;
    IntRegData localFmTunerSys_;
    IntRegData airChSys_;
    IntRegData catvChSys_;
    IntRegData dvbtChSys_;
    IntRegData fmChSys_;
    IntRegData cableMtsSystem_;
    IntRegData airMtsSystem_;
    IntRegData dvbtMtsSystem_;
    ITunerFreqTableDb* analogDb_;
    ITunerFreqTableDb* dvbtDb_;
    ITunerFreqTableDb* fmDb_;
    std::unique_ptr<IChannelProp> table_;
    int hardwareId_;
    SettingString scanType_;
    ThreadMutex lock_;
    std::map<int, std::unique_ptr<GuardedChannelProp>> handedOut_;
};
