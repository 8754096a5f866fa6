// GRAPH_KIND_CX_RAW, the default preview of the hardware-encoder boards: the capture filter's raw video
// through the colour converter, the deinterlacer and resampler to the renderer, its preview sound to
// the default sound device.
#pragma once

#include "GraphBuilder.h"

class GraphBuilder_CxRawData : public GraphBuilder {
  public:
    GraphBuilder_CxRawData(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CxRawData() override;
    bool build(ISplitterFilterNode* splitter) override;

    // The capture filter's raw preview pin: a name holding "Preview" and "Video", or "IYUV" and "Video".
    static kivo::com::ComPtr<IPin> previewVideoPin(IBaseFilter* capture);
    // The preview sound pin by hardware id.
    static kivo::com::ComPtr<IPin> previewAudioPin(IBaseFilter* capture, int hardwareId);
};
