// GRAPH_KIND_CX_ENCODE on the Heron boards (HW_NRT713, HW_LS753): the capture filter's raw "656" output goes
// to the device's encoder filter, whose MPEG-2 video output feeds the time-shift filter.
#pragma once

#include "GraphBuilder_CxSinkSource.h"

class GraphBuilder_CxHeron : public GraphBuilder_CxSinkSource {
  public:
    GraphBuilder_CxHeron(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                         IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxHeron() override;
    // The base's front end, the encoder filter, both capture pins set to the encoder's format, the
    // "656" link, then the board's encoder programmed for the graph kind about to be built.
    bool routeCrossbar(IGraphBuilder* graph) override;
    bool connectEncoderOutput(IGraphBuilder* graph, IBaseFilter* filter) override;

  protected:
    GraphBuilder_CxHeron(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                         IGlobalStatus* globalStatus, int graphKind, CmdParamRecord* param);
    bool routesWithoutPair() const override { return false; }
    // The capture filter's "Capture" output, else its output of the capture category.
    kivo::com::ComPtr<IPin> capturePin();
};
