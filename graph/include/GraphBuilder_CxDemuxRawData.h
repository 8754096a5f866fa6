// GRAPH_KIND_CX_DEMUX_RAW: the board's MPEG-2 stream straight into the demultiplexer and the decoders of the
// selected splitter node, without time shift.
#pragma once

#include "GraphBuilder_Cx.h"

inline constexpr const char* GB_CONEXANT_CAPTURE_NAME = "ConexantCaptureFilter";

class GraphBuilder_CxDemuxRawData : public GraphBuilder_Cx {
  public:
    GraphBuilder_CxDemuxRawData(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxDemuxRawData() override;
    bool build(ISplitterFilterNode* splitter) override;
};
