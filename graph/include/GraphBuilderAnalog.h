// The steps the builders of the raw-video boards share on top of the software encoder chain: capture
// pins, the ACM conversion, the encoder tail, the sound card's capture filter, deinterlaced and
// resampled preview rendering and the time-shift build across the sink and main graphs.
#pragma once

#include <functional>

#include "GraphBuilderSoftEncoder.h"

inline constexpr const char* GB_BOARD_AUDIO_NAME = "KivoAudioCap";
inline constexpr const char* GB_SOUND_CARD_AUDIO_NAME = "AudioSource";
inline constexpr const char* GB_SMART_VIDEO_TEE_NAME = "SmartVideoTee";

class GraphBuilderAnalog : public GraphBuilderSoftEncoder {
  public:
    GraphBuilderAnalog(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                       IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilderAnalog() override;

    using PinRender = std::function<bool(IPin*)>;

  protected:
    // The property object's live record (the builds read it, not the copy taken at construction).
    EncoderChipStatus* live();
    int kivoParam(int id) const;
    // Both time-shift parameters read exactly 1.
    bool timeShiftOn() const;
    const char* recordFileName();

    static kivo::com::ComPtr<IPin> pinNamed(IBaseFilter* filter, const char* name, PIN_DIRECTION direction);
    static kivo::com::ComPtr<IPin> firstOutput(IBaseFilter* filter);
    static kivo::com::ComPtr<IPin> firstOfType(IBaseFilter* filter, const GUID& major,
                                               PIN_DIRECTION direction);
    // Output "name", else the output of the category.
    static kivo::com::ComPtr<IPin> namedOrCategory(IBaseFilter* filter, const char* name,
                                                   const GUID& category);
    static bool connectExactly(IGraphBuilder* graph, IPin* out, IPin* in);
    // AddFilter under the name; false without graph or filter.
    static bool addAs(IGraphBuilder* graph, IBaseFilter* filter, const char* name);
    static bool connectTo(IGraphBuilder* graph, IPin* out, IBaseFilter* filter);

    // The capture filter's "Capture" (else capture-category) output, with the settings' format when asked.
    kivo::com::ComPtr<IPin> videoCapturePin(bool setFormat);
    // The same for "Preview" and the preview category; always with the format.
    kivo::com::ComPtr<IPin> previewPin();
    // "ACM_Wrap" into its slot.
    bool addAcmWrapper(IGraphBuilder* graph);
    // The audio pin to the audio encoder, through the wrapper when there is one (its output set to the
    // settings' rate first).
    bool connectAudioToEncoder(IGraphBuilder* graph, IPin* audioPin);
    // Both encoders into the multiplexer and its output into the target.
    bool encoderTail(IGraphBuilder* graph, IBaseFilter* target);
    // The sound card's capture filter into the graph under the name, its SoundEncoderSource line on.
    bool addSoundCardAudio(IGraphBuilder* graph, const char* name, bool enableLine = true);
    // The deinterlacer of the setting behind the pin, or the pin itself; empty when a connection failed.
    kivo::com::ComPtr<IPin> deinterlaced(IGraphBuilder* graph, IPin* pin);
    // The preview resampler when the settings want it, then the render of its output (followed by its
    // renderer parameters on success); without one the plain render of the pin.
    bool resampledRender(IGraphBuilder* graph, IPin* pin, const PinRender& plain, const PinRender& resampled);
    // The time-shift pair by the node's kind, the sink build into the sink graph, the source in the main
    // graph rendered through the node. False before any graph is touched without a node.
    bool buildTimeShiftPair(ISplitterFilterNode* splitter,
                            const std::function<bool(IBaseFilter* sink)>& sinkBuild);
    // The pair by the node's kind (empty for other kinds), held for this build.
    struct HeldPair {
        kivo::com::ComPtr<IBaseFilter> sink, source;
    };
    HeldPair makeTimeShiftPair(ISplitterFilterNode* splitter);
    // The sink into the sink graph as "KivoTdSinkFilter".
    bool addTimeShiftSink(IGraphBuilder* graph, IBaseFilter* sink);
};
