// The control object of boards whose video path is a set of standard WDM filters (capture, crossbar,
// tuner, TV audio) beside a model wrapper for the encoder, bus and chips: the LaceWing USB boxes and,
// through its subclass, the heron PCI cards. Picture values go to the capture filter's proc amp,
// inputs to the crossbar, tuning to the WDM tuner, the standard to the analog decoder.
#pragma once

#include "BoardFilterSearch.h"
#include "DsHwControl.h"

class LaceWing_Control : public DsHwControl {
  public:
    // The subclass finds the board's filters and builds the wrapper (adoptWrapper).
    LaceWing_Control(IKivoProp* property, int thirdArgument = 0);
    ~LaceWing_Control() override;

    void scanChannelByDecoder(int channel, intptr_t* result) override;
    void setTvAudioMode(int mode) override;
    bool applyVideoFormat(int is625Lines, int videoStandard) override;
    int eepromCommand(EepromRequest* request) override;
    void setFineTune(int fineTune) override;
    void refreshTvAudio() override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    void completeMtsReset() override {}

    const BoardFilterSet& filters() const { return filters_; }
    ISrcFilter_Base* wrapper() const { return wrapper_; }

  protected:
    // Puts the application's standard code on the capture filter's analog decoder: the first standard
    // of the code that the decoder offers, else the code's family default (SECAM B, NTSC M, PAL B).
    void setAnalogVideoStandard(int videoStandard) override;
    // The wrapper built over the found filters (owned from now on), and the crossbar and tuner objects.
    void adoptWrapper(ISrcFilter_Base* wrapper);
    // The end of the subclasses' destruction: the default encoder set, the tuner and crossbar objects,
    // the wrapper closed and deleted, the filters released.
    void teardown();
    // The capture filter's horizontal lock (false without the decoder interface).
    bool captureLocked();

    BoardFilterSet filters_;
    int thirdArgument_;
    MyDebug laceWingDebug_{"LaceWing_Control", "LaceWing_Control"};
};

// The adjust-colour value of the current input: the channel's for the tuner, the input's setting for
// the line inputs, else 0.
int currentAdjustColor(IKivoProp* property, int input);
