// What the DVB-T channel scans share: the step's record array (it lives for the process and holds
// every service the parser finds on a multiplex), the plan entry's frequency and bandwidth, and the
// services found written into the channel table.
#pragma once

#include <cstdint>
#include <functional>

#include <DvbtList.h>

class IChannelProp;

// Room for the services of one multiplex: more than a PAT of one section lists.
inline constexpr int DVBT_SCAN_MAX_SERVICES = 128;

// The process's record array of the scan steps (DVBT_SCAN_MAX_SERVICES records); its address is a
// plan step's result.
DVBT_PID_Data* dvbtScanRecords();

// Zero-fills the records and puts the plan value's frequency (value / 10 * 10) and bandwidth
// (value % 10, MHz) into each.
void prepareDvbtScanRecords(DVBT_PID_Data* records, int count, int planValue);

// True when a service of the table lies within 3 MHz of the frequency.
bool isDvbtFrequencyKnown(IChannelProp* table, int freqHz);

// Appends the records as services foundSoFar + 1 onward: enabled, OK, no fine-tune offset, named,
// the last one current.
void addDvbtScanServices(IChannelProp* table, const DVBT_PID_Data* records, int count, int foundSoFar);

// Where a DVB-T scan stands in the channel plan: the next plan entry, the end and the services found.
struct DvbtScanPosition {
    int next = 0;
    int end = 0;
    int found = 0;
};

// The begin and end steps of a scan. Begin puts the position at the plan's start, clears the table's
// DVB-T services and runs `open` (the scan's graph is built); end runs `close`. Each answers its own
// marker; false, with nothing done, for a channel step.
bool dvbtScanMarkerStep(int step, IChannelProp* table, DvbtScanPosition* position, intptr_t* result,
                        const std::function<void()>& open, const std::function<void()>& close);
