// The base of the builders whose boards deliver raw video and sound: the graph encodes them itself
// with software MPEG encoders and a multiplexer, or hands them to the ASF writer.
#pragma once

#include "GraphBuilder.h"

class CyberLinkCodec;

// The filters and names of the software encoding chain and of the ASF branch.
inline constexpr const char* GB_ACM_WRAPPER_NAME = "ACM_Wrap";
inline constexpr const char* GB_CL_RESAMPLER_NAME = "CLResampler";
inline constexpr const char* GB_IVI_AUDIO_ENCODER_NAME = "IVI_AudioEncoder";
inline constexpr const char* GB_IVI_VIDEO_ENCODER_NAME = "IVI_VideoEncoder";
inline constexpr const char* GB_SOFT_VIDEO_ENCODER_NAME = "Kivo_VideoEncoder";
inline constexpr const char* GB_SOFT_AUDIO_ENCODER_NAME = "Kivo_AudioEncoder";
inline constexpr const char* GB_SOFT_MUX_NAME = "Kivo_Mux";
inline constexpr const char* GB_DUMP_NAME = "DumpFile";
inline constexpr const char* GB_ASF_WRITER_NAME = "ASF Writer";
inline constexpr const char* GB_SMART_TEE_NAME = "SmartTee";
inline constexpr const char* GB_SMART_AUDIO_TEE_NAME = "SmartAudioTee";
inline constexpr int GB_SOFT_CODEC_IVI = 3;  // KIVOPARAM_SOFT_CODEC value of the second vendor's encoders

class GraphBuilderSoftEncoder : public GraphBuilder {
  public:
    GraphBuilderSoftEncoder(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                            IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilderSoftEncoder() override;

    // The time-shift pair by the node's splitter kind: pull (25, 20) for the MPEG splitters, push
    // (15, 10) for the demultiplexer, stored in the global status, created and the sink's buffer opened.
    // Other kinds and no node: nothing stored or created.
    void chooseTimeShiftKinds(ISplitterFilterNode* splitter, IBaseFilter** sink, IBaseFilter** source);

    // The Windows Media system profile for the settings' standard and video bit-rate code.
    static GUID chooseAsfProfile(const EncoderChipStatus* settings);
    // Names the writer's file and profile; false when the writer refuses either (or offers neither).
    static bool configureAsfWriter(const char* fileName, IBaseFilter* writer,
                                   const EncoderChipStatus* settings);
    // Both capture pins straight into the ASF writer.
    bool connectAsfWriter(IGraphBuilder* graph, const EncoderChipStatus* settings, const char* fileName,
                          IPin* videoPin, IPin* audioPin);
    // The same through smart tees: the video preview rendered and, with audioPreview, the sound too.
    bool connectAsfWriterWithPreview(IGraphBuilder* graph, const EncoderChipStatus* settings,
                                     const char* fileName, IPin* videoPin, IPin* audioPin, bool audioPreview);

  protected:
    GUID acmWrapperClsid;
    IBaseFilter* videoEncoder = nullptr;
    IBaseFilter* audioEncoder = nullptr;
    IBaseFilter* mux = nullptr;
    IBaseFilter* dump = nullptr;
    IBaseFilter* acmWrapper = nullptr;
    IBaseFilter* videoResampler = nullptr;
    CyberLinkCodec* codec = nullptr;
    bool pciUsbAudio = true;
};

// Adds the encoders, the multiplexer and the dump into the builder's slots and hands them to the
// encoder-parameter module. It owns nothing: the builder releases what it wrote into the slots.
class CyberLinkCodec {
  public:
    CyberLinkCodec(IKivoProp* prop, IBaseFilter** videoResamplerSlot, IBaseFilter** videoEncoderSlot,
                   IBaseFilter** audioEncoderSlot, IBaseFilter** muxSlot, IBaseFilter** dumpSlot);

    // False at the first filter that cannot be created or added; those added before stay in the graph.
    bool addEncoderFilters(IGraphBuilder* graph, bool withDump);
    // The audio encoder, the video encoder, the multiplexer and, with one, the resampler.
    void setEncoderParams(bool videoArg, int audioArg);
    // The record file name into the dump filter; false without a dump or when the name is refused.
    bool setDumpFileName();

  private:
    IBaseFilter** videoEncoder_;
    IBaseFilter** audioEncoder_;
    IBaseFilter** mux_;
    IBaseFilter** dump_;
    IBaseFilter** videoResampler_;
    IKivoProp* prop_;
};
