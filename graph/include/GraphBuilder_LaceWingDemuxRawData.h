// GRAPH_KIND_CX_DEMUX_RAW and GRAPH_KIND_CX_RAW on the LaceWing boards: the capture filter's MPEG-2 output
// through the demultiplexer and the selected decoders, without time shift.
#pragma once

#include "GraphBuilder_CxLaceWing.h"

class GraphBuilder_LaceWingDemuxRawData : public GraphBuilder_CxLaceWing {
  public:
    GraphBuilder_LaceWingDemuxRawData(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                      IKivoProp* prop, IGlobalStatus* globalStatus, int graphKind,
                                      CmdParamRecord* param);
    ~GraphBuilder_LaceWingDemuxRawData() override;
    bool build(ISplitterFilterNode* splitter) override;
};
