// The graph builder base: shared rendering paths, the analog front end, time-shift buffers, the video
// window and the debug dump.
#include "GraphBuilder.h"

#include <string>

#include "DecoderChain.h"
#include "DvbtList.h"
#include "FilterTools.h"
#include "GraphSteps.h"
#include "GbFilterNames.h"
#include "IChannelProp.h"
#include "IGlobalStatus.h"
#include "IHardwareProp.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "IVideoProp.h"
#include "TimeDelayFilterWrap.h"
#include "TunerCom.h"
#include "EngineRecords.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Stream format codes of the splitter nodes: MPEG-1 system streams and MPEG-2 program streams.
bool isMpeg1Format(int format) {
    // Codes in neither group, such as 2, are refused by renderMpegOutput.
    return format == 0 || format == 4;
}
bool isMpeg2Format(int format) {
    return format == 1 || format == 3 || format == 5;
}

ComPtr<IBaseFilter> borrowed(IBaseFilter* filter) {
    return ComPtr<IBaseFilter>(filter);
}

// Connects the two pins found by part of their names when both exist; true when connected.
bool connectByNameParts(IGraphBuilder* graph, IBaseFilter* from, const char* outText, IBaseFilter* to,
                        const char* inText) {
    // Only the filters are checked, so the caller must pass a valid graph, as routeCrossbar does.
    if (from == nullptr || to == nullptr) return false;
    ComPtr<IPin> out, in;
    if (!findPinByNamePart(borrowed(from), outText, PINDIR_OUTPUT, out)) return false;
    if (!findPinByNamePart(borrowed(to), inText, PINDIR_INPUT, in)) return false;
    // Looser than gsteps::connectExactly: success codes other than S_OK count as connected too.
    return SUCCEEDED(graph->ConnectDirect(out.get(), in.get(), nullptr));
}

}  // namespace

// The two 640-wide codes give 0 whatever the type is. Otherwise types 0 and 2 are taken as they
// are and others give the fallback: at 720480 type 2 stays 2, while type 1 with fallback 0 becomes
// 0.
int choosePreviewResampleMode(int resampleFilterType, int fallback, int resolutionCode) {
    if (resolutionCode == 640480 || resolutionCode == 640576) return 0;
    return (resampleFilterType == 0 || resampleFilterType == 2) ? resampleFilterType : fallback;
}

// The delegated constructor runs first and sets hw to null, so the real value must be assigned in
// the body. The filters are kept as the hardware returns them, and the base destructor does not
// release them.
GraphBuilder::GraphBuilder(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, IGlobalStatus* globalStatus, int graphKind, CmdParamRecord* param)
    : GraphBuilder(graph, sinkGraph, prop, globalStatus, graphKind, param) {
    this->hw = hw;
    if (hw != nullptr) {
        captureFilter = hw->getCaptureFilter();
        audioCaptureFilter = hw->getAudioCaptureFilter();
        tunerFilter = hw->getTunerFilter();
        tvAudioFilter = hw->getTvAudioFilter();
        crossbarFilter = hw->getCrossbarFilter();
        videoInputFilter = hw->getVideoInputFilter();
    }
}

// The recording and preview states are read once here, not followed later. The graph kind is
// stored in eight bits, so it must lie between -128 and 127.
GraphBuilder::GraphBuilder(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
                           IGlobalStatus* globalStatus, int graphKind, CmdParamRecord* param)
    : graph(graph),
      sinkGraph(sinkGraph),
      recordFlag(globalStatus != nullptr && globalStatus->isRecording()),
      previewFlag(globalStatus != nullptr && globalStatus->isPreviewing()),
      graphKind(static_cast<int8_t>(graphKind)),
      param(param),
      hw(nullptr),
      prop(prop),
      globalStatus(globalStatus) {
    if (prop != nullptr) {
        // A copy of the live record: later changes there do not reach encoderSettings.
        if (const EncoderChipStatus* live = prop->getEncoderChipStatus()) encoderSettings = *live;
    }
}

// Saves both graphs for debugging, and only when the setting is exactly 1. It runs after the
// derived destructors, so the graphs and prop must outlive the whole builder.
GraphBuilder::~GraphBuilder() {
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    if (hardware == nullptr || hardware->getParam(HWPARAM_SAVE_GRF) != 1) return;
    std::string folder;
    if (prop != nullptr) {
        if (IStringSetting* record = prop->getRecordFileNameSetting()) {
            const char* name = record->getValue();
            folder = name != nullptr ? name : "";
        }
    }
    // Keeps the folder with its separator: "D:\rec\a.mpg" becomes "D:\rec\". A name without a
    // separator gives an empty folder, so the dump names are then used without a path.
    const size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    saveGraphFile(graph, (folder + GB_MAIN_GRAPH_DUMP_NAME).c_str());
    saveGraphFile(sinkGraph, (folder + GB_SINK_GRAPH_DUMP_NAME).c_str());
}

// Publishes the chosen kinds in the global status, where renderMpegOutput reads type B back to
// pick its path. The pair has to be stored before that rendering starts.
void GraphBuilder::storeTimeShiftPair(TimeShiftPair pair) {
    if (globalStatus != nullptr) globalStatus->setCaptureOutputTypes(pair.writerKind, pair.readerKind);
}

// Belongs after rendering, since the graph's video window works only once a video renderer is
// connected. False means only that the parameter record is missing; without an owner window or a
// window interface there is nothing to embed, and that counts as success.
bool GraphBuilder::afterBuild() {
    if (param == nullptr) return false;
    const intptr_t owner = param->videoWindow;
    if (owner == 0) return true;
    ComPtr<IVideoWindow> window;
    if (graph == nullptr ||
        FAILED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.getAddressOf()))) ||
        !window)
        return true;
    const std::wstring caption = kivo::win::toWide(GB_VIDEO_WINDOW_CAPTION);
    BSTR text = SysAllocString(caption.c_str());
    // The results of the window calls are ignored, so a graph without a picture still passes. The
    // caption string remains ours after the call and is freed here.
    window->put_Caption(text);
    SysFreeString(text);
    window->put_WindowStyle(GB_VIDEO_WINDOW_STYLE);
    window->put_Owner(static_cast<OAHWND>(owner));
    return true;
}

// The wrapper exists just for this call. Whether the buffer is opened for recording follows
// recordFlag, which the constructor took from the global status.
void GraphBuilder::setupTimeDelayFilter(IBaseFilter* filter) {
    if (filter == nullptr) return;
    TimeDelayFilterWrap(filter, prop).openBuffer(false, recordFlag);
}

// With both filters given only the sink is opened; a source is opened only when it comes alone,
// and two nulls do nothing.
void GraphBuilder::setupTimeDelayPair(IBaseFilter* sink, IBaseFilter* source) {
    // One buffer: the source reads the stream queue that the sink opened.
    if (sink != nullptr)
        setupTimeDelayFilter(sink);
    else if (source != nullptr)
        setupTimeDelayFilter(source);
}

// Picks the path from the stream format first. Format 4 goes to the MPEG-1 path whatever the
// reader is; format 3 goes through the splitter with reader 20 and through the demultiplexer with
// reader 2.
bool GraphBuilder::renderMpegOutput(ISplitterFilterNode* splitter, IBaseFilter* filter) {
    if (filter == nullptr || splitter == nullptr) return false;
    ComPtr<IPin> out;
    if (!findPinByName(borrowed(filter), "Output", PINDIR_OUTPUT, out)) return false;
    const int format = splitter->getStreamFormatId();
    if (isMpeg1Format(format)) return renderMpeg1Stream(splitter, out.get());
    if (!isMpeg2Format(format)) return false;
    // Without a global status the reader is 0, which leads to the demultiplexer.
    const int reader = globalStatus != nullptr ? globalStatus->getCaptureOutputTypeB() : 0;
    if (reader == 3 || reader == 1 || reader == 20) return renderThroughSplitter(splitter, out.get());
    return renderThroughDemux(splitter, out.get());
}

bool GraphBuilder::renderDecodedVideo(const GUID& decoder, IPin* pin) {
    ComPtr<IPin> decoded(pin);
    // The overlay mixer is tried for CyberLink decoders only, and when it fails the pin still gets
    // the ordinary rendering.
    if (isCyberLinkDecoder(decoder) && renderVideoWithOverlayMixer(graph, decoded)) return true;
    return renderPin(graph, pin);
}

// The filter is stored before the connection is tried, so split can be set even though the answer
// is false.
bool GraphBuilder::addConnectedSplitter(const GUID& clsid, const char* name, IPin* out,
                                        ComPtr<IBaseFilter>& split) {
    if (addFilterByClsid(graph, clsid, name, split.releaseAndGetAddressOf()) != S_OK) return false;
    return connectPinToFilter(graph, ComPtr<IPin>(out), split.get());
}

// Builds splitter, decoders and renderers from the user's selection. One stream is enough here,
// unlike in renderMpeg1Halves, but a stream that is present must have a selected decoder.
bool GraphBuilder::renderThroughSplitter(ISplitterFilterNode* splitter, IPin* out) {
    if (splitter == nullptr || !splitter->hasSelectedDecoders() || splitter->getSplitter() == nullptr)
        return false;
    ComPtr<IBaseFilter> split;
    if (!addConnectedSplitter(splitter->getSplitter()->getClsid(), GB_SPLITTER_NAME, out, split))
        return false;

    ComPtr<IPin> videoPin, audioPin;
    // Searched after the input is connected, because a splitter usually knows its streams only
    // then.
    const bool hasVideo = findPinByMajorType(split, MEDIATYPE_Video, PINDIR_OUTPUT, videoPin);
    const bool hasAudio = findPinByMajorType(split, MEDIATYPE_Audio, PINDIR_OUTPUT, audioPin);
    // A splitter that found neither stream in its input renders nothing: that is no graph.
    if (!hasVideo && !hasAudio) return false;
    if (hasVideo) {
        ICFilterIDName* chosen = splitter->getSelectedVideoDecoder();
        if (chosen == nullptr) return false;
        const GUID clsid = chosen->getClsid();
        ComPtr<IBaseFilter> decoder;
        if (addFilterByClsid(graph, clsid, GB_VIDEO_DECODER_NAME, decoder.getAddressOf()) != S_OK)
            return false;
        if (!connectPinToFilter(graph, videoPin, decoder.get())) return false;
        // The output is taken after the input link, as decoders commonly offer their output types
        // only once the input type is known.
        ComPtr<IPin> decoded = gsteps::firstPin(decoder.get(), PINDIR_OUTPUT);
        if (!decoded) return false;
        if (!renderDecodedVideo(clsid, decoded.get())) return false;
    }
    if (hasAudio) {
        ICFilterIDName* chosen = splitter->getSelectedAudioDecoder();
        if (chosen == nullptr) return false;
        ComPtr<IBaseFilter> decoder;
        if (addFilterByClsid(graph, chosen->getClsid(), GB_AUDIO_DECODER_NAME, decoder.getAddressOf()) !=
            S_OK)
            return false;
        if (!connectPinToFilter(graph, audioPin, decoder.get())) return false;
        ComPtr<IPin> decoded = gsteps::firstPin(decoder.get(), PINDIR_OUTPUT);
        if (!decoded) return false;
        // The result is not passed on, so a graph whose sound cannot be rendered still counts as
        // built. A decoder that is missing or will not connect does fail the build.
        renderAudio(graph, decoded.get());
    }
    return true;
}

bool GraphBuilder::renderMpeg1Stream(ISplitterFilterNode* splitter, IPin* out) {
    if (splitter == nullptr || !splitter->hasSelectedDecoders() || splitter->getSplitter() == nullptr)
        return false;
    ComPtr<IBaseFilter> split;
    if (!addConnectedSplitter(splitter->getSplitter()->getClsid(), GB_SPLITTER_NAME, out, split))
        return false;
    return renderMpeg1Halves(splitter, split);
}

// Needs both an audio and a video output and a decoder choice for each; a stream with only one of
// them is refused. Both decoders are added before either is connected, then video is rendered
// ahead of sound. Unlike in renderThroughSplitter, the result of the audio rendering is the
// answer.
bool GraphBuilder::renderMpeg1Halves(ISplitterFilterNode* splitter, const ComPtr<IBaseFilter>& split) {
    ComPtr<IPin> audioPin, videoPin;
    if (!findPinByMajorType(split, MEDIATYPE_Audio, PINDIR_OUTPUT, audioPin)) return false;
    if (!findPinByMajorType(split, MEDIATYPE_Video, PINDIR_OUTPUT, videoPin)) return false;
    ICFilterIDName* videoChoice = splitter->getSelectedVideoDecoder();
    ICFilterIDName* audioChoice = splitter->getSelectedAudioDecoder();
    if (videoChoice == nullptr || audioChoice == nullptr) return false;
    const GUID videoClsid = videoChoice->getClsid();
    ComPtr<IBaseFilter> videoDecoder, audioDecoder;
    if (addFilterByClsid(graph, videoClsid, GB_VIDEO_DECODER_NAME, videoDecoder.getAddressOf()) != S_OK)
        return false;
    if (addFilterByClsid(graph, audioChoice->getClsid(), GB_AUDIO_DECODER_NAME,
                         audioDecoder.getAddressOf()) != S_OK)
        return false;
    if (!connectPinToFilter(graph, videoPin, videoDecoder.get())) return false;
    ComPtr<IPin> decodedVideo = gsteps::firstPin(videoDecoder.get(), PINDIR_OUTPUT);
    if (!decodedVideo || !renderDecodedVideo(videoClsid, decodedVideo.get())) return false;
    if (!connectPinToFilter(graph, audioPin, audioDecoder.get())) return false;
    ComPtr<IPin> decodedAudio = gsteps::firstPin(audioDecoder.get(), PINDIR_OUTPUT);
    if (!decodedAudio) return false;
    return renderAudio(graph, decodedAudio.get());
}

// Hands the whole chain to the shared demultiplexer builder. It passes the live encoder record
// from prop, not the copy made in the constructor, and does not ask for a selected splitter.
bool GraphBuilder::renderThroughDemux(ISplitterFilterNode* splitter, IPin* out) {
    if (splitter == nullptr || !splitter->hasSelectedDecoders() || prop == nullptr) return false;
    return buildDemuxDecoderChain(graph, splitter, ComPtr<IPin>(out), prop->getEncoderChipStatus());
}

bool GraphBuilder::renderThroughAviDecompressor(IPin* out) {
    ComPtr<IBaseFilter> decompressor;
    if (addFilterByClsid(graph, CLSID_AVIDec, GB_AVI_DECOMPRESSOR_NAME, decompressor.getAddressOf()) != S_OK)
        return false;
    // The decompressor must be connected before its output is looked up, since its output format
    // depends on the input.
    if (!connectPinToFilter(graph, ComPtr<IPin>(out), decompressor.get())) return false;
    ComPtr<IPin> decoded = gsteps::firstPin(decompressor.get(), PINDIR_OUTPUT);
    if (!decoded) return false;
    return renderWithGrabber(graph, decoded.get());
}

bool GraphBuilder::renderWithGrabber(IGraphBuilder* graph, IPin* pin) {
    return renderThroughGrabber(graph, ComPtr<IPin>(pin));
}

bool GraphBuilder::renderPin(IGraphBuilder* graph, IPin* pin) {
    // Partial rendering is reported as a success code other than S_OK, so a pin with only some of
    // its streams rendered counts as failed here.
    return graph != nullptr && pin != nullptr && graph->Render(pin) == S_OK;
}

bool GraphBuilder::renderAudio(IGraphBuilder* graph, IPin* pin) {
    return renderAudioToDefaultDevice(graph, ComPtr<IPin>(pin));
}

bool GraphBuilder::isCyberLinkDecoder(GUID clsid) {
    return isCyberLinkVideoDecoder(clsid);
}

// The setting's value is the name of the input pin to switch on. Without hardware, setting or
// value the mixer stays untouched.
void GraphBuilder::enableSoundEncoderInput(IBaseFilter* filter) {
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    IStringSetting* source =
        hardware != nullptr ? hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE) : nullptr;
    const char* pinName = source != nullptr ? source->getValue() : nullptr;
    if (filter == nullptr || pinName == nullptr) return;
    setAudioInputMixer(filter, pinName, true);
}

// True only when the selected source is DVB-T and the current channel's chosen audio entry is AC3.
// Whatever cannot be determined on the way, including a missing hardware control, gives false.
bool GraphBuilder::isDvbtAc3Audio(IKivoProp* prop) {
    if (prop == nullptr || hw == nullptr) return false;
    IVideoProp* video = prop->getVideoProp();
    ISettingData* input = video != nullptr ? video->getVideoSourceSetting() : nullptr;
    if (input == nullptr || input->getSelectedKey() != VIDEO_SOURCE_DVBT) return false;
    IChannelProp* channels = tunerCom_getChannelProp(-1);
    if (channels == nullptr) return false;
    const DVBT_PID_Data* service = hw->getDvbtChannelInfo(channels->getCurrentChannel());
    if (service == nullptr) return false;
    // The index comes from a scanned or stored record: never read past the table.
    return service->audio__type[dvbtAudioIndexOf(*service)] == DVBT_AUDIO_AC3;
}

// Adds the analog filters first and links them afterwards, because pins can be connected only
// between filters in the same graph. The capture filter is required, as addNamed answers E_POINTER
// for null; the others may be absent, but one that is present must go in.
bool GraphBuilder::routeCrossbar(IGraphBuilder* graph) {
    if (graph == nullptr) return false;
    // A name already used in the graph brings a success code other than S_OK, which is treated as
    // a failure here.
    if (gsteps::addNamed(graph, captureFilter, GB_CAPTURE_FILTER_NAME) != S_OK) return false;
    if (tunerFilter != nullptr && gsteps::addNamed(graph, tunerFilter, GB_TUNER_FILTER_NAME) != S_OK)
        return false;
    if (tvAudioFilter != nullptr && gsteps::addNamed(graph, tvAudioFilter, GB_TV_AUDIO_FILTER_NAME) != S_OK)
        return false;
    if (crossbarFilter != nullptr && gsteps::addNamed(graph, crossbarFilter, GB_CROSSBAR_FILTER_NAME) != S_OK)
        return false;

    // From here on links are attempts whose results do not change the answer. A missing crossbar
    // simply makes connectByNameParts return false.
    if (tunerFilter != nullptr)
        connectByNameParts(graph, tunerFilter, "Analog Video", crossbarFilter, "Video Tuner In");
    // Tuner sound passes through the TV audio filter to the crossbar. The second link is tried
    // only when the first one was made.
    if (tunerFilter != nullptr && tvAudioFilter != nullptr &&
        connectByNameParts(graph, tunerFilter, "Analog Audio", tvAudioFilter, "Audio"))
        connectByNameParts(graph, tvAudioFilter, "Audio", crossbarFilter, "Audio Tuner In");
    if (crossbarFilter != nullptr) {
        connectByNameParts(graph, crossbarFilter, "Audio Decoder Out", captureFilter, "Analog Audio In");
        ComPtr<IPin> out, in;
        // The capture filter's video input is found by pin category, so its name does not matter,
        // whereas the crossbar output is found by part of its name.
        if (findPinByNamePart(borrowed(crossbarFilter), "Video Decoder Out", PINDIR_OUTPUT, out) &&
            findPinByCategory(borrowed(captureFilter), PIN_CATEGORY_ANALOGVIDEOIN, PINDIR_INPUT, in))
            graph->ConnectDirect(out.get(), in.get(), nullptr);
    }
    // True says that the filters are in the graph, not that every link between them was made.
    return true;
}
