// The wrapper of the heron PCI cards: the heron access on the multiplexer, the GPIO bus on the capture
// filter, the tuner programmed over that bus, the chips found on it and the IR receiver.
#pragma once

#include "RdXXX_HeronBase.h"

class Nrt713_Filter : public RdXXX_HeronBase {
  public:
    Nrt713_Filter(IKivoProp* property, const BoardFilterSet& filters);
    ~Nrt713_Filter() override;

    bool setTvAudioMode(int, int) override { return true; }
    bool redetectDevice() override { return true; }
    void prepareAudioMute(int) override {}
    void readEepromInfo() override {}
    void writeEepromInfo() override {}
    int detectBoardChips() override;
    int applyTvOutFormat(int) override { return 1; }
    int setAudioSampleRate(int, int) override { return 1; }
    bool setAudioMute(bool) override { return true; }
    void selectVideoSource(int source) override;
    int detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) override;
    void initGr3D() override {}
    void setTvChannel(int) override {}
    void setFineTune(int fineTune) override;
    void getPciIds(int* vendorId, int* deviceId, int* subSystemId, int* subVendorId) override;
    int pollHardwareButton(int) override { return 0; }

    void routeVideoInput(int) override {}
    void routeAudioInput(int) override {}
    void initBoardGpio(int) override {}

  private:
    // The current channel with its stored offset, programmed over the bus.
    void tuneCurrentChannel(int offset);

    MyDebug heronDebug_{"Nrt713_Heron", "PciDriverHeron"};
};
