// GRAPH_KIND_CX_FILE_TV_OUT: the time-shift filter plays the play file into the board's decoder for the TV
// output.
#pragma once

#include "GraphBuilder_CxHwTvOut.h"

class GraphBuilder_CxFileTvOut : public GraphBuilder_CxHwTvOut {
  public:
    GraphBuilder_CxFileTvOut(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                             IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxFileTvOut() override;
    bool build(ISplitterFilterNode* splitter) override;
    // The reader side: the filter plays the play file.
    void setupTimeDelayFilter(IBaseFilter* filter) override;
};
