// The control object of the USB 28xx boxes: the generic device control over EmpiaFilter with the
// boxes' two tuning paths, the antenna switch of tuner modules 48 and 49 and the MTS chip's second
// tuning after start.
#pragma once

#include "DsHwControl.h"
#include "MyDebug.h"

class Empia_Control : public DsHwControl {
  public:
    Empia_Control(ISrcFilter_Base* wrapper, IKivoProp* property, int unused);
    ~Empia_Control() override;

    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int channel, intptr_t* result) override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    int selectVideoSource(int source) override;
    void setTvChannel(int channel) override;

  private:
    MyDebug ownDebug_{"empia_Control", "Empia_Control"};
    unsigned char firstTuning_ = 0;
};
