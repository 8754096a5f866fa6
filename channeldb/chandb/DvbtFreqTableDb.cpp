// The DVB-T plan database: channel rasters computed per plan id (100000 + dialling code).
#include "DvbtFreqTableDb.h"

#include <atomic>

namespace {

// Which plan the entries hold; one for the whole process.
std::atomic<int> g_lastDvbtPlanBuilt{-1};

// Computes the channel table of a DVB-T plan when it is first asked for. Both lookups call
// buildPlan before they read entries_ or count_, and a process-wide marker lets repeated calls for
// the same plan skip the work.
constexpr int32_t kMHz = 1000000;

// The centres are whole multiples of 1000 Hz, so the last three digits are free for the bandwidth:
// 177500000 and 7 give 177500007.
int32_t value(int32_t centreHz, int32_t bandwidthMHz) {
    return centreHz + bandwidthMHz;
}

}  // namespace

DvbtFreqTableDb::DvbtFreqTableDb() = default;

void DvbtFreqTableDb::forgetLastPlan() {
    g_lastDvbtPlanBuilt = -1;
}

void DvbtFreqTableDb::buildPlan(int planId) {
    if (planId == g_lastDvbtPlanBuilt) return;
    int highest = 0;
    switch (planId) {
        case 100049:  // Germany
        case 100358:  // Finland
            // VHF channels 1 to 8 end at 226.5 MHz; UHF follows from channel 9 at 474 MHz to
            // channel 57 at 474 + 8 * 48 = 858 MHz.
            for (int n = 1; n <= 8; ++n) entries_[n] = value(177500000 + 7 * kMHz * (n - 1), 7);
            for (int n = 9; n <= 57; ++n) entries_[n] = value(474 * kMHz + 8 * kMHz * (n - 9), 8);
            highest = 57;
            break;
        case 100061: {  // Australia
            // A table is needed because the fourth centre lies only 125 kHz above the third, which
            // breaks the 7 MHz step.
            static constexpr int32_t vhf[9] = {177500000, 184500000, 191500000, 191625000, 198500000,
                                               205500000, 212500000, 219500000, 226500000};
            for (int n = 1; n <= 9; ++n) entries_[n] = value(vhf[n - 1], 7);
            for (int n = 10; n <= 52; ++n) entries_[n] = value(522500000 + 7 * kMHz * (n - 10), 7);
            highest = 52;
            break;
        }
        case 100886:  // Taiwan
            for (int n = 1; n <= 65; ++n) entries_[n] = value(473 * kMHz + 6 * kMHz * (n - 1), 6);
            highest = 65;
            break;
        // Plan ids without a case of their own land here too.
        default:  // the UHF raster of most countries
            for (int n = 1; n <= 49; ++n) entries_[n] = value(474 * kMHz + 8 * kMHz * (n - 1), 8);
            highest = 49;
            break;
    }
    // Clears what a longer plan left behind, such as channels 50 to 65 after a change from Taiwan
    // to the default raster.
    for (int n = highest + 1; n < MAX_ENTRIES; ++n) entries_[n] = 0;
    // One past the last channel, which getChannelRange hands out as its exclusive end.
    count_ = highest + 1;
    g_lastDvbtPlanBuilt = planId;
}

int DvbtFreqTableDb::getChannelRange(int planId, int* minCh, int* maxChExclusive) {
    buildPlan(planId);
    if (minCh) *minCh = 1;
    if (maxChExclusive) *maxChExclusive = count_;
    return 1;
}

int DvbtFreqTableDb::getChannelFreq(int planId, int ch) {
    buildPlan(planId);
    if (ch < 1 || ch >= count_ || ch >= MAX_ENTRIES) return 0;
    return entries_[ch];
}

ISettingData* DvbtFreqTableDb::getChannelSystemList(int) {
    return nullptr;
}
ISettingData* DvbtFreqTableDb::getMtsSystemList() {
    return nullptr;
}
