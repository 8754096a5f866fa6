// Plays a recorded MPEG file through one time-shift filter opened on the reader side, then the
// user's splitter and decoders.
#pragma once

#include "GraphBuilder.h"

class GraphBuilder_MpegFile : public GraphBuilder {
  public:
    GraphBuilder_MpegFile(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
                          IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_MpegFile() override;
    bool build(ISplitterFilterNode* splitter) override;
    // The reader side: the filter plays the play file back.
    void setupTimeDelayFilter(IBaseFilter* filter) override;
};
