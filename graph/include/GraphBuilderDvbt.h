// The graphs of the DVB-T boards: one plan (record only into a push sink, the push pair for time shift,
// or a live preview of the current service) over two ways in: a capture filter that delivers the
// multiplex's transport stream, or a BDA filter set whose demultiplexer offers the service pins.
#pragma once

#include <utility>

#include "DvbtList.h"
#include "GraphBuilder.h"
#include "IHwControlBase.h"

inline constexpr const char* GB_BDA_NETWORK_PROVIDER_NAME = "BdaNetworkProvider";
inline constexpr const char* GB_BDA_TUNER_NAME = "bdaSourceFilter";
inline constexpr const char* GB_BDA_TS_CAPTURE_NAME = "BdaTsCap";
inline constexpr const char* GB_BDA_TIF_NAME = "TIF";
inline constexpr const char* GB_BDA_SECTIONS_NAME = "SectionAndTables";
inline constexpr const char* GB_DVBT_SMART_TEE_NAME = "SmartTee";
inline constexpr const char* GB_MUX_AUDIO_FAILED_TEXT = "Connect aMuxInPin False;";
inline constexpr const char* GB_AUDIO_DECODER_FAILED_TEXT = "Add and connect audio decoder filter false";

template <class Base>
class DvbtGraphPlan : public Base {
  public:
    template <class... Args>
    explicit DvbtGraphPlan(Args&&... args) : Base(std::forward<Args>(args)...) {}

    // The whole transport stream when the hardware setting asks for it, else the service remultiplexed.
    virtual bool buildRecordPath(IBaseFilter* sink);
    virtual bool recordThroughMux(IBaseFilter* sink) = 0;
    virtual bool recordTransportStream(IBaseFilter* sink) = 0;
    virtual bool buildLivePreview(ISplitterFilterNode* splitter) = 0;
    // The record path into the sink graph and the time-shift source played in the main graph.
    bool buildTimeShiftPreview(ISplitterFilterNode* splitter, IBaseFilter* sink, IBaseFilter* source);

  protected:
    // The shared choice; with pairWhenRecording a recording with preview always runs through the pair.
    bool buildDvbt(ISplitterFilterNode* splitter, bool pairWhenRecording);
    bool saveTransportStream();
    // The current DVB-T channel's service record; null when there is none.
    const DVBT_PID_Data* currentService();
};

// What sets the BDA builders apart: the transport-stream capture behind the tuner, and how strict the
// paths are about the connections the other variant lets fail.
enum class BdaVariant { TunerStream, CaptureStream };

template <class Base>
class DvbtBdaGraphs : public DvbtGraphPlan<Base> {
  public:
    template <class... Args>
    explicit DvbtBdaGraphs(BdaVariant variant, Args&&... args)
        : DvbtGraphPlan<Base>(std::forward<Args>(args)...), variant(variant) {
        // Borrowed like the base's device filters: the device control owns them.
        if (IHwControlBase* device = this->hw) {
            tsCaptureFilter = device->getTsCaptureFilter();
            bdaTunerFilter = device->getBdaTunerFilter();
            networkProvider = device->getNetworkProvider();
            tifFilter = device->getTifFilter();
            sectionsFilter = device->getSectionsFilter();
        }
    }

    // Network provider, tuner (and capture), demultiplexer, its section readers and the receiver
    // component with the IP sink; the demultiplexer's first video and audio pins come back.
    bool buildBdaFront(IGraphBuilder* graph, IPin** videoPin, IPin** audioPin);
    bool recordThroughMux(IBaseFilter* sink) override;
    bool recordTransportStream(IBaseFilter* sink) override;
    bool buildLivePreview(ISplitterFilterNode* splitter) override;

  protected:
    // The section readers, the receiver component and the IP sink behind the demultiplexer, then the
    // device's switch to its DVB-T input.
    bool finishBdaFront(IGraphBuilder* graph, IBaseFilter* demux);
    bool capturesStream() const { return variant == BdaVariant::CaptureStream; }

    BdaVariant variant;
    IBaseFilter* tsCaptureFilter = nullptr;
    IBaseFilter* bdaTunerFilter = nullptr;
    IBaseFilter* networkProvider = nullptr;
    IBaseFilter* tifFilter = nullptr;
    IBaseFilter* sectionsFilter = nullptr;
};
