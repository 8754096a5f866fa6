// The FM plan database: the 87.1 to 108.9 MHz raster in 100 kHz steps.
#include "FmFreqTableDb.h"

#include <atomic>

namespace {

std::atomic<int> g_lastFmPlanBuilt{-1};

}  // namespace

FmFreqTableDb::FmFreqTableDb() : entries_(new int32_t[ENTRY_COUNT]()) {}

void FmFreqTableDb::forgetLastPlan() {
    g_lastFmPlanBuilt = -1;
}

void FmFreqTableDb::buildPlan(int planId) {
    if (planId == g_lastFmPlanBuilt) return;
    for (int i = 0; i < ENTRY_COUNT; ++i) entries_[i] = 87100000 + 100000 * i;
    minChannel_ = FIRST_CHANNEL;
    maxChannel_ = 1089;
    g_lastFmPlanBuilt = planId;
}

int FmFreqTableDb::getChannelRange(int planId, int* minCh, int* maxChExclusive) {
    buildPlan(planId);
    if (minCh) *minCh = minChannel_;
    if (maxChExclusive) *maxChExclusive = maxChannel_;
    return 1;
}

int FmFreqTableDb::getChannelFreq(int planId, int ch) {
    buildPlan(planId);
    if (ch < minChannel_ || ch >= maxChannel_) return 0;
    // Before any plan is built the range is 0 to 1, which no entry backs.
    int index = ch - FIRST_CHANNEL;
    if (index < 0 || index >= ENTRY_COUNT) return 0;
    return entries_[index];
}

ISettingData* FmFreqTableDb::getChannelSystemList(int) {
    return nullptr;
}
ISettingData* FmFreqTableDb::getMtsSystemList() {
    return nullptr;
}
