// The channel table object that the tuner system manager hands out for one source kind.
#pragma once

#include <memory>

#include "IChannelProp.h"
#include "ThreadMutex.h"

// The user-interface thread and the engine's worker thread both hold the table they were given while the
// other may ask for another source kind, which replaces (saves and deletes) the manager's table. So the
// manager hands out one of these per kind instead: it lives as long as the manager and passes every call,
// under the manager's lock, to the manager's table while that table is of its kind. After a change of
// kind it answers as an empty table (-1, 0, "", false, null) instead of reaching a deleted object.
class GuardedChannelProp final : public IChannelProp {
  public:
    GuardedChannelProp(int kind, ThreadMutex* lock, std::unique_ptr<IChannelProp>* table);
    ~GuardedChannelProp() override;
    GuardedChannelProp(const GuardedChannelProp&) = delete;
    GuardedChannelProp& operator=(const GuardedChannelProp&) = delete;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
    int getPrevChannel() override;
    int getNextChannel() override;
    int getPrevChannelOf(int ch) override;
    int getNextChannelOf(int ch) override;
    int getMaxChannel() override;
    int getMinChannel() override;
    int getCurrentChannel() override;
    bool isChannelOk(int ch) override;
    bool isChannelEnabled(int ch) override;
    void setCurrentChannel(int ch) override;
    int getLastChannel() override;
    void setChannelOk(int ch, bool on) override;
    void setChannelEnabled(int ch, bool on) override;
    void setMts(int ch, int value) override;
    int getMts(int ch) override;
    void setFreqOffset(int ch, int steps) override;
    int getFreqOffset(int ch) override;
    void setChannelName(int ch, const char* name) override;
    void setChannelEpgStation(int ch, const char* text) override;
    const char* getChannelName(int ch) override;
    const char* getChannelEpgStation(int ch) override;
    void setColorAdj(int ch, int value) override;
    int getColorAdj(int ch) override;
    int getTunedFreq(int ch) override;
    int getFreqWithOffset(int ch, int steps) override;
    int getChannelFreq(int ch) override;
    int getPlanMaxChannel() override;
    int getPlanMinChannel() override;
    ITunerDevice* getTunerDevice(int* tvSystem) override;
    bool setTunerFreq(I2C_Interface* bus, int i2cAddress, int freqHz) override;
    bool setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int freqHz) override;
    int getTunerSource() override;
    ISettingData* getChScanTypeSetting() override;
    void addDvbtChannel(int ignored, const DVBT_PID_Data* service) override;
    void clearDvbtChannels() override;
    DVBT_PID_Data* getDvbtChannelData(int index) override;
    void setFmChannel(int ignored, const FM_Data* station) override;
    void clearFmChannels() override;
    FM_Data* getFmChannelData(int ch) override;
    const char* getRegistryKey() override;

    // The manager's table while it is of this kind, else null; only with the lock held.
    IChannelProp* target();

  private:
    int kind_;
    ThreadMutex* lock_;
    std::unique_ptr<IChannelProp>* table_;
};
