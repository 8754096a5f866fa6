// The software-encoder builder base and its codec helper: the encoders, multiplexer and dump in the
// builder's slots, their parameters, and the time-shift pair of these graphs.
#include "GraphBuilderSoftEncoder.h"

#include "CodecDll.h"
#include "DecoderChain.h"
#include "FilterTools.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "TunerCom.h"
#include "codecs/CodecGuids.h"
#include "dshow/uuids.h"

using kivo::com::ComPtr;

namespace {

// Fills the filter slots of a software-encoding graph and sets up its time-shift pair. The builder
// owns the slots, and its codec helper holds only their addresses, so a filter the helper adds
// shows up at once in the builder's members. Adding comes first: the parameter and file name calls
// work on whatever the slots hold by then. Each slot keeps one reference, dropped when the slot is
// refilled or the builder is destroyed.
void releaseSlot(IBaseFilter*& slot) {
    if (slot != nullptr) slot->Release();
    slot = nullptr;
}

// Without a hardware record the answer is true, the same as for a non-zero setting.
bool readPciUsbAudio() {
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    return hardware == nullptr || hardware->getParam(HWPARAM_PCI_USB_AUDIO) != 0;
}

// Adds a filter into a slot the builder owns (a filter already there is released first).
bool addIntoSlot(IGraphBuilder* graph, const CLSID& clsid, const char* name, IBaseFilter** slot) {
    if (slot == nullptr) return false;
    releaseSlot(*slot);
    // Both tests count: a success code other than S_OK, or an empty slot after S_OK, is a failure.
    return addFilterByClsid(graph, clsid, name, slot) == S_OK && *slot != nullptr;
}

}  // namespace

GraphBuilderSoftEncoder::GraphBuilderSoftEncoder(IGraphBuilder* graph, IGraphBuilder* sinkGraph,
                                                 IHwControlBase* hw, IKivoProp* prop,
                                                 IGlobalStatus* globalStatus, CmdParamRecord* param)
    : GraphBuilder(graph, sinkGraph, hw, prop, globalStatus, 0, param), acmWrapperClsid(CLSID_ACMWrapper) {
    pciUsbAudio = readPciUsbAudio();
    codec = new CyberLinkCodec(prop, &videoResampler, &videoEncoder, &audioEncoder, &mux, &dump);
}

GraphBuilderSoftEncoder::~GraphBuilderSoftEncoder() {
    // The helper goes first because it points into the slots released below.
    delete codec;
    codec = nullptr;
    releaseSlot(videoEncoder);
    releaseSlot(audioEncoder);
    releaseSlot(mux);
    releaseSlot(dump);
    releaseSlot(videoResampler);
    releaseSlot(acmWrapper);
}

// Kinds 1, 3 and 10 take the pull pair and kind 2 the push pair. For another kind nothing is
// stored and the caller's two filters stay as they are.
void GraphBuilderSoftEncoder::chooseTimeShiftKinds(ISplitterFilterNode* splitter, IBaseFilter** sink,
                                                   IBaseFilter** source) {
    if (splitter == nullptr || sink == nullptr || source == nullptr) return;
    TimeShiftPair pair = TS_PAIR_NONE;
    switch (splitter->getSplitterKind()) {
        case 1:
        case 3:
        case 10:
            pair = TS_PAIR_PULL;
            break;
        case 2:
            pair = TS_PAIR_PUSH;
            break;
        default:
            return;
    }
    storeTimeShiftPair(pair);
    ComPtr<IBaseFilter> writer, reader;
    createTimeShiftFilter(writer, pair.writerKind);
    createTimeShiftFilter(reader, pair.readerKind);
    // The old filters are let go only after the new ones were requested. A filter that could not
    // be created leaves null here, which setupTimeDelayPair accepts.
    if (*sink) (*sink)->Release();
    if (*source) (*source)->Release();
    *sink = writer.detach();
    *source = reader.detach();
    setupTimeDelayPair(*sink, *source);
}

CyberLinkCodec::CyberLinkCodec(IKivoProp* prop, IBaseFilter** videoResamplerSlot,
                               IBaseFilter** videoEncoderSlot, IBaseFilter** audioEncoderSlot,
                               IBaseFilter** muxSlot, IBaseFilter** dumpSlot)
    : videoEncoder_(videoEncoderSlot),
      audioEncoder_(audioEncoderSlot),
      mux_(muxSlot),
      dump_(dumpSlot),
      videoResampler_(videoResamplerSlot),
      prop_(prop) {}

// Stops at the first filter that cannot be added. Those added before it stay in their slots until
// a later call refills them or the builder is destroyed.
bool CyberLinkCodec::addEncoderFilters(IGraphBuilder* graph, bool withDump) {
    using namespace kivo::codecs;
    // Without settings the code is 0; whatever differs from GB_SOFT_CODEC_IVI takes the Kivo
    // encoders, while the multiplexer is the same for both.
    const int softCodec = prop_ != nullptr ? prop_->getParam(KIVOPARAM_SOFT_CODEC) : 0;
    if (softCodec == GB_SOFT_CODEC_IVI) {
        if (!addIntoSlot(graph, CLSID_IviAudioEncoder, GB_IVI_AUDIO_ENCODER_NAME, audioEncoder_))
            return false;
        if (!addIntoSlot(graph, CLSID_IviVideoEncoder, GB_IVI_VIDEO_ENCODER_NAME, videoEncoder_))
            return false;
    } else {
        if (!addIntoSlot(graph, CLSID_KivoVideoEncoder, GB_SOFT_VIDEO_ENCODER_NAME, videoEncoder_))
            return false;
        if (!addIntoSlot(graph, CLSID_KivoAudioEncoder, GB_SOFT_AUDIO_ENCODER_NAME, audioEncoder_))
            return false;
    }
    if (!addIntoSlot(graph, CLSID_KivoMux, GB_SOFT_MUX_NAME, mux_)) return false;
    if (!withDump) return true;
    if (!addIntoSlot(graph, CLSID_DumpFile, GB_DUMP_NAME, dump_)) return false;
    // A name the dump refuses leaves it without a file, and the graph then fails to start.
    setDumpFileName();
    return true;
}

// Call after addEncoderFilters has succeeded: the encoder and multiplexer slots are passed on
// without a check, and only the resampler is optional.
void CyberLinkCodec::setEncoderParams(bool videoArg, int audioArg) {
    CodecDll_setAudioEncoderFilterParam(prop_, *audioEncoder_, audioArg);
    CodecDll_setVideoEncoderFilterParam(prop_, *videoEncoder_, videoArg);
    CodecDll_setMuxFilterParam(prop_, *mux_);
    if (*videoResampler_ != nullptr) CodecDll_setVideoResamplerFilterParam(prop_, *videoResampler_);
}

// True means that a name was handed over, not that the dump took it. A missing setting or value is
// passed as an empty string.
bool CyberLinkCodec::setDumpFileName() {
    if (dump_ == nullptr || *dump_ == nullptr || prop_ == nullptr) return false;
    IStringSetting* name = prop_->getRecordFileNameSetting();
    const char* text = name != nullptr ? name->getValue() : nullptr;
    CodecDll_setDumpFilterFileName(prop_, *dump_, text != nullptr ? text : "");
    return true;
}
