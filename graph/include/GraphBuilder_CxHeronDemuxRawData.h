// GRAPH_KIND_CX_DEMUX_RAW on the Heron boards: the encoder filter's MPEG-2 output through the demultiplexer
// and the selected decoders, without time shift.
#pragma once

#include "GraphBuilder_CxHeron.h"

class GraphBuilder_CxHeronDemuxRawData : public GraphBuilder_CxHeron {
  public:
    GraphBuilder_CxHeronDemuxRawData(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                     IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxHeronDemuxRawData() override;
    bool build(ISplitterFilterNode* splitter) override;
};
