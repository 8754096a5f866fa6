// GRAPH_KIND_EMPIA: the USB video-bridge boxes, raw video encoded on the PC, sound from the box's USB audio
// device or from the sound card. Capture pins are found by media type; the preview captures full frames
// and is rendered by the graph.
#pragma once

#include "GraphBuilderAnalog.h"

inline constexpr const char* GB_EMPIA_USB_AUDIO_NAME = "EmpiaUsbAudio";
inline constexpr const char* GB_SOUND_CARD_CAPTURE_NAME = "SoundCardCapture";
inline constexpr const char* GB_VIDEO_SMART_TEE_NAME = "VideoSmartTee";

class GraphBuilder_Empia : public GraphBuilderAnalog {
  public:
    GraphBuilder_Empia(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                       IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_Empia() override;

    bool build(ISplitterFilterNode* splitter) override;
    void setupTimeDelayFilter(IBaseFilter* filter) override;

    virtual bool buildRecordOnly();
    virtual bool buildPreview();
    virtual bool buildPreviewRecord();

  private:
    bool buildAsfPreviewRecord();
    bool buildTimeShiftSink(IBaseFilter* sink);
    kivo::com::ComPtr<IPin> videoTypePin();
    kivo::com::ComPtr<IPin> audioTypePin();
};
