// The last steps of the graphs: video and audio rendering, the demultiplexer and decoder chain behind a
// program stream, deinterlacers, time-shift filters by kind, and graph files.
#pragma once

#include <dshow.h>

#include "EncoderChipStatus.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "TimeShiftInterfaces.h"

// Time-shift filter kinds beyond those the filters report (no filter of the system has their classes).
inline constexpr int TD_KIND_DELAY = 1;
inline constexpr int TD_KIND_UNNAMED = 30;

KIVO_DEFINE_GUID_TEXT(CLSID_KivoDelayFilter, "{B9025E87-29E4-434C-9172-5F9BCD32C2B3}");
KIVO_DEFINE_GUID_TEXT(CLSID_KivoUnnamedKind30, "{203E6575-21B0-4569-8D30-5A8CBC90C4BF}");

// The frame grabber that the engine finds by its name to take snapshots.
KIVO_DEFINE_GUID_TEXT(CLSID_KivoGrabber, "{A64958CF-036F-4BB8-A883-88FD6E7C8827}");
inline constexpr const char* GRABBER_FILTER_NAME = "KivoGrabberFilterName";
KIVO_DEFINE_GUID_TEXT(CLSID_CyberLinkVideoDecoder, "{9A24C955-8845-4AC6-ADAD-9874E3B1317E}");

// Deinterlacer kinds and their filters.
inline constexpr int DEINTERLACE_KIND_FIRST = 1;
inline constexpr int DEINTERLACE_KIND_SECOND = 2;
inline constexpr int DEINTERLACE_KIND_NONE = 3;
KIVO_DEFINE_GUID_TEXT(CLSID_DeinterlaceFirst, "{9A6D3243-0792-495D-BE75-74DF4E23A27E}");
KIVO_DEFINE_GUID_TEXT(CLSID_DeinterlaceSecond, "{463D645D-48F7-11D4-8464-0008C782A257}");
// The second deinterlacer's control; its fourth own method is the one called (with 0).
struct IDeinterlaceSecondControl : IUnknown {
    STDMETHOD(control1)(int* value) = 0;
    STDMETHOD(control2)(int* value) = 0;
    STDMETHOD(control3)(int value) = 0;
    STDMETHOD(control4)(int value) = 0;
};
KIVO_INTERFACE_IID(IDeinterlaceSecondControl, "{463D645C-48F7-11D4-8464-0008C782A257}")

inline constexpr const char* DEMUX_FILTER_NAME = "MS Mpeg2 Demux";
inline constexpr const char* OVERLAY_MIXER_NAME = "Overlay Mixer 2";
inline constexpr const char* DSOUND_RENDERER_NAME = "Default DirectSound Device";
// The stream of a graph file that holds the graph.
inline constexpr const wchar_t* GRAPH_FILE_STREAM_NAME = L"ActiveMovieGraph";

// An overlay mixer into the graph (the newer, else the older), then Render of the pin; true for S_OK.
bool renderVideoWithOverlayMixer(IGraphBuilder* graph, const kivo::com::ComPtr<IPin>& videoPin);
// Through the frame grabber when it is installed and takes the pin, else directly.
bool renderThroughGrabber(IGraphBuilder* graph, const kivo::com::ComPtr<IPin>& videoPin);
// Through the default DirectSound renderer; without one an "Error" box and false.
bool renderAudioToDefaultDevice(IGraphBuilder* graph, const kivo::com::ComPtr<IPin>& audioPin);
bool isCyberLinkVideoDecoder(CLSID clsid);
// Demultiplexer, the node's chosen decoders and their renderers behind the program-stream pin.
bool buildDemuxDecoderChain(IGraphBuilder* graph, ISplitterFilterNode* node,
                            const kivo::com::ComPtr<IPin>& programPin, EncoderChipStatus* status);

// The stored choice (1, 2, 3) or, when it is 0, the requested kind when valid, else 3.
int getDeinterlaceType(IKivoProp* prop, int requested);
// Adds the deinterlacer of the kind; kind 3 adds none and is true, other kinds false.
bool addDeinterlaceFilter(IGraphBuilder* graph, int kind, kivo::com::ComPtr<IBaseFilter>& filter);

// Writes the graph into a new compound file (an existing one is replaced).
HRESULT saveGraphFile(IGraphBuilder* graph, const char* fileName);

// Creates the time-shift filter of the kind (not added to a graph); false for unknown kinds.
bool createTimeShiftFilter(kivo::com::ComPtr<IBaseFilter>& filter, int kind);
// The same for a plain out-pointer; kind 30 is not known here.
bool createTimeShiftFilterRaw(void** filter, int kind);
