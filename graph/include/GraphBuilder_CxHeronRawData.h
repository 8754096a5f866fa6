// GRAPH_KIND_CX_RAW on the Heron boards: the capture pin's raw video through the colour converter, the
// deinterlacer and always the resampler, the capture filter's sound to the default sound device.
#pragma once

#include "GraphBuilder_CxHeron.h"

class GraphBuilder_CxHeronRawData : public GraphBuilder_CxHeron {
  public:
    GraphBuilder_CxHeronRawData(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxHeronRawData() override;
    bool build(ISplitterFilterNode* splitter) override;

  private:
    kivo::com::ComPtr<IBaseFilter> colorConverter;
};
