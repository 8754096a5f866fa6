// Graph kinds 90 and 91: the FM sound to the default sound device.
#include "GraphBuilder_FM.h"

#include "DecoderChain.h"
#include "FilterTools.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

constexpr const char* kAudioCaptureName = "KivoAudioCap";

ComPtr<IPin> outputNamed(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    if (filter != nullptr) findPinByName(ComPtr<IBaseFilter>(filter), name, PINDIR_OUTPUT, pin);
    return pin;
}

}  // namespace

GraphBuilder_FM::GraphBuilder_FM(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                 IKivoProp* prop, IGlobalStatus* globalStatus, CmdParamRecord* param)
    : GraphBuilderSoftEncoder(graph, sinkGraph, hw, prop, globalStatus, param) {}

GraphBuilder_FM::~GraphBuilder_FM() = default;

bool GraphBuilder_FM::build(ISplitterFilterNode*) {
    if (recordFlag) return true;
    const int id = prop != nullptr ? prop->getHardwareId() : 0;
    if (id != 881 && id != 602) return true;
    if (hw == nullptr || !routeCrossbar(graph)) return false;
    hw->selectVideoSource(GB_FM_INPUT);
    hw->refreshVideoDecoder();
    IBaseFilter* source = captureFilter;
    const char* pinName = "Audio Out";
    if (id == 881) {
        if (audioCaptureFilter == nullptr ||
            graph->AddFilter(audioCaptureFilter, kivo::win::toWide(kAudioCaptureName).c_str()) != S_OK)
            return false;
        source = audioCaptureFilter;
        pinName = "Audio Capture";
    }
    ComPtr<IPin> sound = outputNamed(source, pinName);
    return sound && renderAudio(graph, sound.get());
}
