// The DVB-T plan database: channel rasters computed per plan id (100000 + dialling code).
#pragma once

#include <cstdint>

#include "ITunerFreqTableDb.h"

class DvbtFreqTableDb : public ITunerFreqTableDb {
  public:
    // Room for channel values; entry 0 is never a channel.
    static constexpr int MAX_ENTRIES = 200;

    DvbtFreqTableDb();
    ~DvbtFreqTableDb() override = default;

    int getChannelRange(int planId, int* minCh, int* maxChExclusive) override;
    // Value of a channel: centre frequency in Hz plus the bandwidth in MHz (474 MHz, 8 MHz: 474000008).
    int getChannelFreq(int planId, int ch) override;
    ISettingData* getChannelSystemList(int kind) override;
    ISettingData* getMtsSystemList() override;

    // The process's "last DVB-T plan built" back to none (-1), for tests.
    static void forgetLastPlan();

  private:
    void buildPlan(int planId);

    int32_t entries_[MAX_ENTRIES] = {};
    int32_t count_ = 1;
};
