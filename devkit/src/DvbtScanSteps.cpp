// What the DVB-T channel scans share.
#include "DvbtScanSteps.h"

#include <cstring>

#include "IChannelProp.h"
#include "IHwControlBase.h"

// Holds the steps DVB-T scans have in common: a shared record buffer, its preparation for one
// frequency, a check for known frequencies, storing found services, and the begin and end markers.
// The buffer is one static array, so each scan step overwrites the last one's records.
DVBT_PID_Data* dvbtScanRecords() {
    static DVBT_PID_Data records[DVBT_SCAN_MAX_SERVICES];
    return records;
}

void prepareDvbtScanRecords(DVBT_PID_Data* records, int count, int planValue) {
    for (int i = 0; i < count; ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        // A plan value packs the bandwidth into its last decimal digit: 474000008 gives frequency
        // 474000000 and bandwidth 8.
        records[i].theFreq = planValue / 10 * 10;
        records[i].BW = planValue % 10;
    }
}

bool isDvbtFrequencyKnown(IChannelProp* table, int freqHz) {
    if (!table) return false;
    constexpr int kNear = 3000000;
    for (int i = table->getMinChannel(); i < table->getMaxChannel(); ++i) {
        const DVBT_PID_Data* s = table->getDvbtChannelData(i);
        // Both limits are exclusive: beside a stored 474000000, 476999999 is known and 477000000
        // is new.
        if (s && s->theFreq - kNear < freqHz && freqHz < s->theFreq + kNear) return true;
    }
    return false;
}

void addDvbtScanServices(IChannelProp* table, const DVBT_PID_Data* records, int count, int foundSoFar) {
    if (!table) return;
    for (int j = 0; j < count; ++j) {
        // Channel numbers start at 1 and follow those already found: with foundSoFar 4, the first
        // record becomes channel 5. The last one added stays current.
        const int n = foundSoFar + j + 1;
        table->addDvbtChannel(-1, &records[j]);
        table->setChannelEnabled(n, true);
        table->setChannelOk(n, true);
        table->setCurrentChannel(n);
        table->setFreqOffset(n, 0);
        table->setChannelName(n, records[j].chName);
    }
}

// False means that the step is no marker and the caller must scan it as a channel.
bool dvbtScanMarkerStep(int step, IChannelProp* table, DvbtScanPosition* position, intptr_t* result,
                        const std::function<void()>& open, const std::function<void()>& close) {
    if (step == SCAN_CHANNEL_BEGIN) {
        position->next = table ? table->getPlanMinChannel() : 0;
        position->end = table ? table->getPlanMaxChannel() : 0;
        position->found = 0;
        if (table) table->clearDvbtChannels();
        open();
    } else if (step == SCAN_CHANNEL_END) {
        close();
    } else {
        return false;
    }
    if (result) *result = step;
    return true;
}
