// GRAPH_KIND_KEL98X and GRAPH_KIND_KELXXX: the analog tuner cards whose raw video and sound are encoded in
// software. The card of kind GRAPH_KIND_KEL98X takes its sound from its own audio capture filter or from the
// sound card (by the PCI/USB-audio setting); its twin of kind GRAPH_KIND_KELXXX from its capture filter's
// "Audio" pin, or from the sound card when the device has an audio capture filter.
#pragma once

#include "GraphBuilderAnalog.h"

inline constexpr const char* GB_KEL_AUDIO_PIN_NAME = "Audio Capture";

class GraphBuilder_KEL98x : public GraphBuilderAnalog {
  public:
    GraphBuilder_KEL98x(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                        IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_KEL98x() override;

    bool build(ISplitterFilterNode* splitter) override;
    // The grabber render; a pin it left unconnected is rendered by the graph.
    bool renderWithGrabber(IGraphBuilder* graph, IPin* pin) override;

  protected:
    // The twin of kind GRAPH_KIND_KELXXX builds the same graphs with the differences of its audio and
    // rendering.
    enum class Family { Kel98x, KelXxx };
    GraphBuilder_KEL98x(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                        IGlobalStatus* globalStatus, CmdParamRecord* param, Family family);

    bool buildPreview();
    bool buildPreviewRecord();
    bool buildRecordOnly();
    bool buildAsf();
    bool buildTimeShiftSink(IBaseFilter* sink);

    IBaseFilter* audioTee = nullptr;
    IBaseFilter* videoTee = nullptr;

  private:
    bool twin() const { return family_ == Family::KelXxx; }
    // The device's own sound rather than the sound card's.
    bool deviceAudio() const;
    bool acmForCode(int code, bool asf) const;
    // The device's audio pin, with its filter added to the graph where it has one.
    kivo::com::ComPtr<IPin> deviceAudioPin(IGraphBuilder* graph);
    bool plainVideoRender(IPin* pin, bool teePreview);
    bool resampledVideoRender(IPin* pin);
    bool previewRender(IPin* pin, bool teePreview);

    Family family_;
};
