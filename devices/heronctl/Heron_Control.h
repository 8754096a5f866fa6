// The control object of the heron PCI cards: the LaceWing control with FM radio on the card's tuner,
// the scans over the WDM tuner, version texts that name the comb-filter chips, the graph kind that
// resets the encoder, and the 3D-chip test of the factory test program.
#pragma once

#include "LaceWing_Control.h"

class Heron_Control : public LaceWing_Control {
  public:
    Heron_Control(IKivoProp* property, int hardwareKind);
    ~Heron_Control() override;

    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int channel, intptr_t* result) override;
    bool getIrCode(int* buttonValue, int* irCode) override;
    int eepromCommand(EepromRequest* request) override;
    void setFineTune(int fineTune) override;
    const char* getDriverVersion() override;
    const char* getFirmwareVersion() override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    bool setEncoderFormat(int graphKind) override;
    int selectVideoSource(int source) override;
    int detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) override;
    bool checkVideoLock() override;
    void applyVideoSettings() override;

    // False only when the card has a 3D chip, the factory test program runs, AV1 is the input and the
    // chip's register 0 reads with any of its low five bits set.
    bool check3DChip();

    int tunerMode() const { return tunerMode_; }
    int testPolls() const { return testPolls_; }

  protected:
    void setAnalogVideoStandard(int videoStandard) override;

  private:
    int tunerMode_ = -1;
    int firstFm_ = 1;
    int testPolls_ = 0;
    MyDebug heronDebug_{"Heron_Control", "Heron_Control"};
};
