// The DVB-T channel scan of the USB DVB-T box: one step per call, the box tuned through its driver,
// the sections of a locked multiplex carried by a scan graph of its own to the Sections and Tables
// filter and parsed into the services of the DVB-T channel table. What spans a scan is process-wide.
#pragma once

#include <cstdint>

class DVBT_Base;
class IChannelProp;

class DvbtScanChAlgorithm {
  public:
    DvbtScanChAlgorithm(DVBT_Base* device, IChannelProp* table) : device_(device), table_(table) {}
    virtual ~DvbtScanChAlgorithm() = default;

    // -2 begins, -3 ends, any other value scans the next plan channel; out: -2, -3 or the address of
    // the step's records.
    void scanChannel(int step, intptr_t* out);
    static void echoMarkers(int step, intptr_t* out);
    bool buildScanGraph();
    int endScan();

  private:
    DVBT_Base* device_;
    IChannelProp* table_;
};
