// The DVB-T channel scan of the PCI DVB-T card over BDA: one step per call, each plan entry tuned
// through the card's own scan graph (network provider, BDA tuner, TS capture, demultiplexer, TIF and
// sections filter), the lock read from the tuner's signal quality, the services of a multiplex read
// from its tables into the DVB-T channel table. What spans a scan is process-wide.
#pragma once

#include <cstdint>

#include <DvbtList.h>

class Bda_Base;
class IChannelProp;

class BdaScanChAlgorithm {
  public:
    BdaScanChAlgorithm(Bda_Base* filters, IChannelProp* table) : filters_(filters), table_(table) {}
    virtual ~BdaScanChAlgorithm() = default;

    // -2 begins, -3 ends, any other value scans the next plan entry; result: -2, -3 or the address
    // of the step's records.
    void scanChannel(int channel, intptr_t* result);
    // The analog scan step: only the markers.
    static void scanMarkers(int channel, intptr_t* result);

    bool buildScanGraph();
    static void releaseScanGraph();
    bool tuneAndParse(DVBT_PID_Data* records, int* count, int max);
    bool isFrequencyKnown(int planIndex);
    // The first quality above 0 within 11 reads; false when none or the property is missing.
    bool readSignalQuality(long* quality);

  private:
    Bda_Base* filters_;
    IChannelProp* table_;
};
