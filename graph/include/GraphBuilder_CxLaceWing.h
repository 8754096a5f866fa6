// GRAPH_KIND_CX_ENCODE on the LaceWing boards (HW_RDX947, HW_VN795): the capture filter's own "Mpeg Out"
// feeds the time-shift filter.
#pragma once

#include "GraphBuilder_CxSinkSource.h"

class GraphBuilder_CxLaceWing : public GraphBuilder_CxSinkSource {
  public:
    GraphBuilder_CxLaceWing(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                            IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxLaceWing() override;
    // The base's front end, the encoder filter when the device has one, then the board's encoder
    // programmed for the graph kind about to be built.
    bool routeCrossbar(IGraphBuilder* graph) override;
    bool connectEncoderOutput(IGraphBuilder* graph, IBaseFilter* filter) override;

  protected:
    GraphBuilder_CxLaceWing(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                            IKivoProp* prop, IGlobalStatus* globalStatus, int graphKind,
                            CmdParamRecord* param);
    bool routesWithoutPair() const override { return true; }
};
