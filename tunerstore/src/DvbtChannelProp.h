// The DVB-T service list, kept in dvbtFreq.frq beside the running program.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ChannelProp.h"

class DvbtChannelProp : public ChannelPropBase {
  public:
    // The most services the file holds; the list keeps to it too, so every stored service reads back.
    static constexpr int MAX_SERVICES = 252;
    static constexpr const char* FILE_NAME = "dvbtFreq.frq";

    DvbtChannelProp(int hardwareId, const char* hardwareKey, int sourceKind, ITunerSysManager* tunerSystem,
                    ITunerFreqTableDb* planDb);
    // Writes the file.
    ~DvbtChannelProp() override;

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
    int getTunedFreq(int ch) override;
    int getPlanMaxChannel() override;
    int getPlanMinChannel() override;
    void addDvbtChannel(int ignored, const DVBT_PID_Data* service) override;
    void clearDvbtChannels() override;
    DVBT_PID_Data* getDvbtChannelData(int index) override;
    const char* getRegistryKey() override;

    // Writes the file now (the destructor does it too); false when it was not written.
    bool writeFile();
    const std::string& getFilePath() const { return filePath_; }

  private:
    bool isService(int ch) const { return ch >= 1 && ch < static_cast<int>(services_.size()); }
    void readFile();

    std::vector<DVBT_PID_Data> services_;
    std::atomic<int> currentChannel_{7};
    std::atomic<int> lastChannel_{7};
    int minChannel_ = 1;
    int planMinChannel_ = 1;
    int planMaxChannel_ = 2;
    std::string filePath_;
};
