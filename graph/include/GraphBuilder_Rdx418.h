// GRAPH_KIND_CX_ENCODE on the USB encoder box: the same graph as the other hardware-encoder boards, its
// stream always taken from the capture filter (the box is not one of the multiplexer-device boards).
#pragma once

#include "GraphBuilder_Cx.h"

class GraphBuilder_Rdx418 : public GraphBuilder_Cx {
  public:
    GraphBuilder_Rdx418(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                        IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_Rdx418() override;
};
