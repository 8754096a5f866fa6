// Rendering helpers, the demultiplexer decoder chain, deinterlacers, time-shift filters by kind and
// graph files.
#include "DecoderChain.h"

#include <string>

#include "DemuxPins.h"
#include "FilterTools.h"
#include "win/msgbox.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Builds the playback part of a filter graph, from a program stream pin through the demultiplexer
// and the chosen decoders to the renderers. buildDemuxDecoderChain sets the order, video before
// audio, and returns false at the first stage that fails without itself removing filters added
// earlier. The render helpers put their filter into the graph and then let the graph builder
// complete the path from the pin. Apart from that chain stand the choice of a deinterlacer, the
// creation of time-shift filters from a table of kinds, and the saving of a graph to a file.
struct TimeShiftKind {
    int kind;
    const CLSID* clsid;
};
constexpr TimeShiftKind kTimeShiftKinds[] = {
    {TD_KIND_DELAY, &CLSID_KivoDelayFilter},   {TD_KIND_DELAY3, &CLSID_KivoDelayFilter3},
    {TD_KIND_DELAY5, &CLSID_KivoDelayFilter5}, {TD_KIND_PUSH_SRC, &CLSID_KivoPushSource},
    {TD_KIND_PUSH_SINK, &CLSID_KivoPushSink},  {TD_KIND_PULL_SRC, &CLSID_KivoPullSource},
    {TD_KIND_PULL_SINK, &CLSID_KivoPullSink},  {TD_KIND_UNNAMED, &CLSID_KivoUnnamedKind30},
};

// Null means that the kind has no table entry; both create functions turn that into false.
const CLSID* timeShiftClass(int kind) {
    for (const TimeShiftKind& k : kTimeShiftKinds)
        if (k.kind == kind) return k.clsid;
    return nullptr;
}

bool renderPin(IGraphBuilder* graph, const ComPtr<IPin>& pin) {
    // Only S_OK counts. Render can also return success codes such as VFW_S_PARTIAL_RENDER, when
    // some streams could not be rendered, and those are reported as false here.
    return graph != nullptr && pin && graph->Render(pin.get()) == S_OK;
}

}  // namespace

bool renderVideoWithOverlayMixer(IGraphBuilder* graph, const ComPtr<IPin>& videoPin) {
    if (graph == nullptr) return false;
    ComPtr<IBaseFilter> mixer;
    // The mixer is added before Render because the graph builder tries filters already in the
    // graph before it looks for registered ones. The second add is not checked: with neither mixer
    // present, Render still runs and finds its own way.
    if (FAILED(addFilterByClsid(graph, CLSID_OverlayMixer2, OVERLAY_MIXER_NAME, mixer.getAddressOf())))
        addFilterByClsid(graph, CLSID_OverlayMixer, OVERLAY_MIXER_NAME, mixer.releaseAndGetAddressOf());
    return renderPin(graph, videoPin);
}

bool renderThroughGrabber(IGraphBuilder* graph, const ComPtr<IPin>& videoPin) {
    if (graph == nullptr) return false;
    ComPtr<IBaseFilter> grabber;
    // A missing grabber is not an error; the pin is then rendered directly.
    if (FAILED(addFilterByClsid(graph, CLSID_KivoGrabber, GRABBER_FILTER_NAME, grabber.getAddressOf())) ||
        !grabber)
        return renderPin(graph, videoPin);
    if (connectPinToFilter(graph, videoPin, grabber.get())) {
        ComPtr<IPin> out;
        findPinByMajorType(grabber, GUID_NULL, PINDIR_OUTPUT, out);
        // renderPin tests for null, which covers a search that left the pointer empty.
        return renderPin(graph, out);
    }
    // Taken out before the direct attempt, or Render could try this unconnected filter again as
    // part of the path.
    graph->RemoveFilter(grabber.get());
    return renderPin(graph, videoPin);
}

bool renderAudioToDefaultDevice(IGraphBuilder* graph, const ComPtr<IPin>& audioPin) {
    if (graph == nullptr) return false;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(addFilterByClsid(graph, CLSID_DSoundRender, DSOUND_RENDERER_NAME, renderer.getAddressOf()))) {
        MessageBoxA(nullptr, "Error", "Can't find default audio Render.", MB_OK);
        return false;
    }
    // The sound renderer is already in the graph at this point, so Render tries it before others.
    return renderPin(graph, audioPin);
}

bool isCyberLinkVideoDecoder(CLSID clsid) {
    return clsid == CLSID_CyberLinkVideoDecoder;
}

bool buildDemuxDecoderChain(IGraphBuilder* graph, ISplitterFilterNode* node, const ComPtr<IPin>& programPin,
                            EncoderChipStatus* status) {
    if (graph == nullptr || node == nullptr) return false;
    ComPtr<IBaseFilter> demux;
    if (FAILED(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(demux.getAddressOf()))) ||
        !demux)
        return false;
    // The input side is connected first; configureProgramDemux then creates the two output pins
    // that the decoders below attach to.
    if (!addFilterAndConnectFrom(programPin, demux, DEMUX_FILTER_NAME, graph)) return false;
    ComPtr<IPin> demuxVideo, demuxAudio;
    if (!configureProgramDemux(demux, demuxVideo, demuxAudio, status)) return false;

    ICFilterIDName* videoChoice = node->getSelectedVideoDecoder();
    ICFilterIDName* audioChoice = node->getSelectedAudioDecoder();
    // Both decoders must be chosen before either is created, so a missing audio choice also
    // prevents video.
    if (videoChoice == nullptr || audioChoice == nullptr) return false;

    GUID videoClsid = videoChoice->getClsid();
    ComPtr<IPin> decodedVideo;
    ComPtr<IBaseFilter> videoDecoder;
    // Failure to create or connect the decoder is not reported here. decodedVideo then stays null,
    // renderPin refuses it, and the build ends at the check of videoRendered.
    if (SUCCEEDED(CoCreateInstance(videoClsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                   reinterpret_cast<void**>(videoDecoder.getAddressOf()))) &&
        videoDecoder && addFilterAndConnectFrom(demuxVideo, videoDecoder, videoChoice->getName(), graph))
        findPinByMajorType(videoDecoder, GUID_NULL, PINDIR_OUTPUT, decodedVideo);
    bool videoRendered = false;
    // This decoder is tried on the overlay mixer first and falls back to the grabber path, which
    // other decoders take straight away.
    if (isCyberLinkVideoDecoder(videoClsid))
        videoRendered =
            renderVideoWithOverlayMixer(graph, decodedVideo) || renderThroughGrabber(graph, decodedVideo);
    else
        videoRendered = renderThroughGrabber(graph, decodedVideo);
    if (!videoRendered) return false;

    ComPtr<IBaseFilter> audioDecoder;
    if (FAILED(CoCreateInstance(audioChoice->getClsid(), nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(audioDecoder.getAddressOf()))) ||
        !audioDecoder)
        return false;
    if (!addFilterAndConnectFrom(demuxAudio, audioDecoder, audioChoice->getName(), graph)) return false;
    ComPtr<IPin> decodedAudio;
    if (!findPinByMajorType(audioDecoder, GUID_NULL, PINDIR_OUTPUT, decodedAudio)) return false;
    return renderAudioToDefaultDevice(graph, decodedAudio);
}

int getDeinterlaceType(IKivoProp* prop, int requested) {
    // A stored setting within the range wins over the request. The request counts only when the
    // setting is 0, which a null prop also gives; a setting that is neither in range nor 0 yields
    // DEINTERLACE_KIND_NONE, whatever was requested.
    int stored = prop != nullptr ? prop->getParam(KIVOPARAM_DEINTERLACE) : 0;
    if (stored >= DEINTERLACE_KIND_FIRST && stored <= DEINTERLACE_KIND_NONE) return stored;
    if (stored == 0 && requested >= DEINTERLACE_KIND_FIRST && requested <= DEINTERLACE_KIND_NONE)
        return requested;
    return DEINTERLACE_KIND_NONE;
}

// True does not promise a filter: DEINTERLACE_KIND_NONE succeeds and leaves the caller's pointer
// as it came in, so test the pointer before using it.
bool addDeinterlaceFilter(IGraphBuilder* graph, int kind, ComPtr<IBaseFilter>& filter) {
    switch (kind) {
        case DEINTERLACE_KIND_FIRST:
            return addFilterByClsid(graph, CLSID_DeinterlaceFirst, "KivoDeInterlace",
                                    filter.releaseAndGetAddressOf()) == S_OK;
        case DEINTERLACE_KIND_SECOND: {
            HRESULT hr = addFilterByClsid(graph, CLSID_DeinterlaceSecond, "DeInterlace",
                                          filter.releaseAndGetAddressOf());
            // The control call is optional. A filter without this interface stays in use, and the
            // result depends on the add alone.
            if (SUCCEEDED(hr) && filter) {
                ComPtr<IDeinterlaceSecondControl> control;
                if (filter->QueryInterface(kivo::com::uuidOf<IDeinterlaceSecondControl>(),
                                           reinterpret_cast<void**>(control.getAddressOf())) == S_OK &&
                    control)
                    control->control4(0);
            }
            return hr == S_OK;
        }
        case DEINTERLACE_KIND_NONE:
            return true;
        default:
            return false;
    }
}

HRESULT saveGraphFile(IGraphBuilder* graph, const char* fileName) {
    if (graph == nullptr || fileName == nullptr) return E_POINTER;
    std::wstring wide = kivo::win::toWide(fileName);
    ComPtr<IStorage> storage;
    HRESULT hr =
        StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                         0, storage.getAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    hr = storage->CreateStream(GRAPH_FILE_STREAM_NAME, STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0, 0,
                               stream.getAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IPersistStream> persist;
    hr = graph->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.getAddressOf()));
    if (FAILED(hr)) return hr;
    // TRUE lets the graph clear its dirty flag, since it now counts as saved.
    hr = persist->Save(stream.get(), TRUE);
    if (FAILED(hr)) return hr;
    // The storage was opened with STGM_TRANSACTED, so the stream reaches the file only through
    // this commit; a return on an earlier error drops what was written.
    return storage->Commit(STGC_DEFAULT);
}

bool createTimeShiftFilter(ComPtr<IBaseFilter>& filter, int kind) {
    const CLSID* clsid = timeShiftClass(kind);
    if (clsid == nullptr) return false;
    // The caller's old filter is released here, whereas an unknown kind returns earlier and leaves
    // it in place.
    return CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                            reinterpret_cast<void**>(filter.releaseAndGetAddressOf())) == S_OK;
}

// Raw-pointer form of createTimeShiftFilter. On success the caller owns the reference and must
// release it; for a refused kind the pointer is null.
bool createTimeShiftFilterRaw(void** filter, int kind) {
    if (filter == nullptr) return false;
    *filter = nullptr;
    // The table does hold this kind, so it can be created through the ComPtr form but not through
    // this one.
    if (kind == TD_KIND_UNNAMED) return false;
    const CLSID* clsid = timeShiftClass(kind);
    if (clsid == nullptr) return false;
    return CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, filter) == S_OK;
}
