// The concrete base of every graph builder: the state a builder starts from and the rendering,
// crossbar and time-shift steps the family builders share.
#pragma once

#include <cstdint>

#include <dshow.h>

#include "EncoderChipStatus.h"
#include "IMy_Gb.h"

class IHwControlBase;
class IKivoProp;
class IGlobalStatus;
struct CmdParamRecord;

// The time-shift filters a builder uses, stored with IGlobalStatus::setCaptureOutputTypes: the kind
// of the writing filter and of the reading one (0: none).
struct TimeShiftPair {
    int writerKind;
    int readerKind;
};
inline constexpr TimeShiftPair TS_PAIR_NONE{0, 0};
inline constexpr TimeShiftPair TS_PAIR_DELAY3{3, 3};
inline constexpr TimeShiftPair TS_PAIR_DELAY5{5, 5};
inline constexpr TimeShiftPair TS_PAIR_PULL{25, 20};
inline constexpr TimeShiftPair TS_PAIR_PUSH{15, 10};
inline constexpr TimeShiftPair TS_PAIR_PUSH_SINK_ONLY{15, 0};

// The window style the video renderer gets under its owner (child, clipping siblings and children).
inline constexpr long GB_VIDEO_WINDOW_STYLE = 0x46000000;
inline constexpr const char* GB_VIDEO_WINDOW_CAPTION = "VideoWindow";

// The resampling mode of a preview path: the setting when it is 0 or 2, else the fallback; never
// for the 640-wide frames.
int choosePreviewResampleMode(int resampleFilterType, int fallback, int resolutionCode);

class GraphBuilder : public GraphBuilderBase {
  public:
    GraphBuilder(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                 IGlobalStatus* globalStatus, int graphKind, CmdParamRecord* param);
    // For the builders that need no device: the device filters and hw stay null.
    GraphBuilder(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop, IGlobalStatus* globalStatus,
                 int graphKind, CmdParamRecord* param);
    GraphBuilder(const GraphBuilder&) = delete;
    GraphBuilder& operator=(const GraphBuilder&) = delete;

    bool build(ISplitterFilterNode* splitter) override = 0;
    bool afterBuild() override;
    // Writes the two graphs as graph files when the hardware setting asks for it.
    ~GraphBuilder() override;
    // Opens the filter's buffer on the writer side.
    virtual void setupTimeDelayFilter(IBaseFilter* filter);
    // Opens one buffer: the sink's, else the source's.
    virtual void setupTimeDelayPair(IBaseFilter* sink, IBaseFilter* source);
    // Renders the MPEG stream of the filter's "Output" pin by the node's stream format.
    virtual bool renderMpegOutput(ISplitterFilterNode* splitter, IBaseFilter* filter);
    virtual bool renderWithGrabber(IGraphBuilder* graph, IPin* pin);
    // Adds the device's analog front end to the graph and wires it.
    virtual bool routeCrossbar(IGraphBuilder* graph);

    bool renderThroughSplitter(ISplitterFilterNode* splitter, IPin* out);
    bool renderMpeg1Stream(ISplitterFilterNode* splitter, IPin* out);
    bool renderThroughDemux(ISplitterFilterNode* splitter, IPin* out);
    bool renderThroughAviDecompressor(IPin* out);
    // Render of the pin answered S_OK.
    bool renderPin(IGraphBuilder* graph, IPin* pin);
    bool renderAudio(IGraphBuilder* graph, IPin* pin);
    bool isCyberLinkDecoder(GUID clsid);
    // Switches on the audio capture input that the hardware setting names.
    void enableSoundEncoderInput(IBaseFilter* filter);
    // The current input is DVB-T and its current service plays AC-3 sound.
    bool isDvbtAc3Audio(IKivoProp* prop);

  protected:
    // Adds the splitter under the name and connects the stream pin straight to it.
    bool addConnectedSplitter(const GUID& clsid, const char* name, IPin* out,
                              kivo::com::ComPtr<IBaseFilter>& split);
    // Behind a connected MPEG-1 splitter: both halves through the node's chosen decoders.
    bool renderMpeg1Halves(ISplitterFilterNode* splitter, const kivo::com::ComPtr<IBaseFilter>& split);
    // A decoder's output: the CyberLink video decoder through the overlay mixer first.
    bool renderDecodedVideo(const GUID& decoder, IPin* pin);
    // Stores the pair in the global status.
    void storeTimeShiftPair(TimeShiftPair pair);

    IGraphBuilder* graph;
    IGraphBuilder* sinkGraph;
    bool recordFlag;
    bool previewFlag;
    int8_t graphKind;
    IBaseFilter* captureFilter = nullptr;
    IBaseFilter* audioCaptureFilter = nullptr;
    IBaseFilter* tunerFilter = nullptr;
    IBaseFilter* tvAudioFilter = nullptr;
    IBaseFilter* crossbarFilter = nullptr;
    IBaseFilter* videoInputFilter = nullptr;
    CmdParamRecord* param;
    IHwControlBase* hw;
    IKivoProp* prop;
    IGlobalStatus* globalStatus;
    EncoderChipStatus encoderSettings{};
};
