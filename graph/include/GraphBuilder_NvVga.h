// GRAPH_KIND_VGA_CAPTURE: the capture device of a graphics card. Its video port "VP" shows the live picture
// (through the Video Port Manager on Windows XP, the Overlay Mixer elsewhere), its capture pin feeds the
// software encoders or the ASF writer, and a separate audio capture filter gives the sound.
#pragma once

#include "GraphBuilderAnalog.h"

inline constexpr const char* GB_VIDEO_PORT_MANAGER_NAME = "Video Port Manager";
inline constexpr const char* GB_NO_AUDIO_CAPTURE_TEXT = "Audio Capture Filter False";

class GraphBuilder_NvVga : public GraphBuilderAnalog {
  public:
    GraphBuilder_NvVga(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                       IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_NvVga() override;

    bool build(ISplitterFilterNode* splitter) override;
    bool buildEncodeChain();
    bool attachVideoPortManager(IBaseFilter* capture, bool render);
    bool attachOverlayMixer(IBaseFilter* capture, bool render);

  private:
    bool attachVideoPort(bool render);
    bool buildAsf();
    bool buildPlainPreview();
    bool buildDeinterlacedPreview();
    kivo::com::ComPtr<IPin> capturePin();
};
