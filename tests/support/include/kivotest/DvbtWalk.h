// Test support: a walk of a DVB-T plan on a simulated DVB-T card, as the DVB-T scans do it: a BDA
// graph (network provider, the card's tuner and TS capture, demultiplexer, transport information and
// sections filters), each plan entry tuned with the toolkit's tune requests, the lock read from the
// tuner's signal statistics (at most 11 reads 100 ms apart), and the services of a locked multiplex
// read from its PAT, SDT and PMTs by a sections filter of its own, once they are all in. The time
// spent waiting is read off the one clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <DvbtList.h>

class IChannelProp;

namespace kivo::test {

struct WalkedMultiplex {
    int freqHz = 0;
    int bandwidthMHz = 0;
    std::vector<DVBT_PID_Data> services;
    uint64_t waitedMs = 0;  // the clock's time from the tune request until every table was in
};

struct DvbtWalkResult {
    bool built = false;  // the graph could be built and run
    std::string error;
    int entries = 0;  // plan entries tuned
    std::vector<WalkedMultiplex> found;
    uint64_t waitedMs = 0;  // the same over every entry (the lock polls of the entries without signal)
};

// Walks the plan channels [planMin, planMax) of a DVB-T channel table (frequency's last digit: the
// bandwidth in MHz). The card is the first BDA tuner and receiver of the machine.
// With a scan clock, the graph's threads count as its background once the graph runs.
class ScanClock;
DvbtWalkResult walkDvbtPlan(IChannelProp* plan, ScanClock* clock = nullptr);

}  // namespace kivo::test
