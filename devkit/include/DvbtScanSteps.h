// What the DVB-T channel scans share: the step's record array (it lives for the process and holds
// every service the parser finds on a multiplex), the plan entry's frequency and bandwidth, and the
// services found written into the channel table.
#pragma once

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
