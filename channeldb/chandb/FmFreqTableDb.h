// The FM plan database: the 87.1 to 108.9 MHz raster in 100 kHz steps; the channel number is the
// frequency in units of 100 kHz.
#pragma once

#include <cstdint>
#include <memory>

#include "ITunerFreqTableDb.h"

class FmFreqTableDb : public ITunerFreqTableDb {
  public:
    static constexpr int ENTRY_COUNT = 219;
    static constexpr int FIRST_CHANNEL = 871;

    FmFreqTableDb();
    ~FmFreqTableDb() override = default;

    int getChannelRange(int planId, int* minCh, int* maxChExclusive) override;
    int getChannelFreq(int planId, int ch) override;
    ISettingData* getChannelSystemList(int kind) override;
    ISettingData* getMtsSystemList() override;

    // The process's "last FM plan built" back to none (-1), for tests.
    static void forgetLastPlan();

  private:
    void buildPlan(int planId);

    std::unique_ptr<int32_t[]> entries_;
    int32_t maxChannel_ = 1;
    int32_t minChannel_ = 0;
};
