// The store object of the process: which hardware is selected and one HardwareManager per hardware selected.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HardwareManager.h"
#include "HwID.h"
#include "IRegistry_RWCtl.h"
#include "ITunerFreqTableDb.h"
#include "RegData.h"

// Called from the user-interface thread and the engine's worker thread: the map and the current ids are
// guarded by one lock. Managers are never removed before the store is deleted, so a manager pointer
// handed out stays valid.
class TunerDllProp : public IRegistry_RWCtl {
  public:
    // Takes the three plan databases of the channel database and reads the stored selection.
    explicit TunerDllProp(const char* rootKey);
    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    // Deletes every manager in map order; saves nothing.
    virtual ~TunerDllProp();
    TunerDllProp(const TunerDllProp&) = delete;
    TunerDllProp& operator=(const TunerDllProp&) = delete;

    bool selectHardware(int hardwareId, int subHardwareId);
    bool createHardwareManager(int hardwareId, int subHardwareId);
    HardwareManager* getCurrentHardwareManager();
    bool saveHardware(int hardwareId, int subHardwareId);
    bool saveHardwareProp(int hardwareId, int subHardwareId, int mode);

    void getSelectHardwareId(int* hardwareId, int* subHardwareId);
    int getAutoRecordFileName();
    void setAutoRecordFileName(int value);

  private:
    HardwareManager* findManager(int hardwareId, int subHardwareId);
    void makeCurrent(int hardwareId, int subHardwareId);

    std::string rootKey_;
    std::map<HwID, std::unique_ptr<HardwareManager>, HwIDLess> hardwareMap_;
    IntRegData currentHardwareId_;
    IntRegData currentSubHardwareId_;
    IntRegData autoRecordFileName_;
    ITunerFreqTableDb* analogDb_;
    ITunerFreqTableDb* dvbtDb_;
    ITunerFreqTableDb* fmDb_;
    std::recursive_mutex lock_;
};
