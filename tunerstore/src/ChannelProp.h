// The channel table base and the analog air and cable TV table.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "IChannelProp.h"
#include "ITunerFreqTableDb.h"
#include "ITunerSysManager.h"

// What every table kind shares: its owner's key and manager, its plan database and plan, the walking
// and the tuner module.
class ChannelPropBase : public IChannelProp {
  public:
    ChannelPropBase(int hardwareId, const char* hardwareKey, int sourceKind, ITunerSysManager* tunerSystem,
                    ITunerFreqTableDb* planDb);
    ChannelPropBase(const ChannelPropBase&) = delete;
    ChannelPropBase& operator=(const ChannelPropBase&) = delete;

    int getPrevChannel() override;
    int getNextChannel() override;
    int getPrevChannelOf(int ch) override;
    int getNextChannelOf(int ch) override;
    int getTunedFreq(int ch) override;
    int getFreqWithOffset(int ch, int steps) override;
    int getChannelFreq(int ch) override;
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

    int getPlanId() const { return planId_; }
    int getHardwareId() const { return hardwareId_; }
    const std::string& getHardwareKey() const { return hardwareKey_; }

  protected:
    // The folder of the running program followed by fileName.
    static std::string programFilePath(const char* fileName);

    std::string hardwareKey_;
    ITunerSysManager* tunerSystem_;
    ITunerFreqTableDb* planDb_;
    int sourceKind_;
    int planId_ = -1;
    int hardwareId_;
    std::string registryKey_;
};

// One analog channel.
struct TvChannelData {
    int number = 0;
    std::string name;
    std::string epgStation;
    int channelInfo = CHANNEL_FLAG_OK | CHANNEL_FLAG_ENABLED;
    int mts = 256;
    int freqOffset = 0;
    int colorAdj = 0;
};

// The analog table of the sources air and cable, persisted below the hardware's key.
class CChannelProp : public ChannelPropBase {
  public:
    // Channels the stored arrays restore at least (more when the plan has more), and the longest stored
    // name text read back.
    static constexpr int STORED_CHANNELS = 500;
    static constexpr int NAME_BUFFER_SIZE = 512;

    CChannelProp(int hardwareId, const char* hardwareKey, int sourceKind, ITunerSysManager* tunerSystem,
                 ITunerFreqTableDb* planDb);
    ~CChannelProp() override;

    int save() override;
    int readRegistry(I_HKLM_RegDataRW* key) override;
    int writeRegistry(I_HKLM_RegDataRW* key) override;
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
    int getPlanMaxChannel() override;
    int getPlanMinChannel() override;
    const char* getRegistryKey() override;

  private:
    bool inPlan(int ch) const { return ch >= minChannel_ && ch < maxChannel_ && hasRecord(ch); }
    bool hasRecord(int ch) const { return ch >= 0 && ch < static_cast<int>(rows_.size()); }

    std::vector<TvChannelData> rows_;
    // The viewer's and the engine's threads both read the current channel.
    std::atomic<int> currentChannel_{7};
    std::atomic<int> lastChannel_{7};
    int minChannel_ = 1;
    int maxChannel_ = 10;
};
