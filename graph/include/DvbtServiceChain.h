// One DVB-T service out of the transport stream of a multiplex: the demultiplexer's service pins with
// their fixed media types, the PID mapping from the service record, and the chains that decode the
// service for preview or put it back into a program stream for the time-shift sink.
#pragma once

#include <dshow.h>

#include "DvbtList.h"
#include "IStreamFilterList.h"

class IKivoProp;

inline constexpr const char* DVBT_VIDEO_PIN_NAME = "2";
inline constexpr const char* DVBT_AUDIO_PIN_NAME = "3";
inline constexpr const char* DVBT_MUX_NAME = "Kivo_Mux";
inline constexpr const char* DVBT_MUX_VIDEO_IN = "Video In";
inline constexpr const char* DVBT_MUX_AUDIO_IN = "Audio In";
inline constexpr const char* DVBT_MUX_OUTPUT = "Output";
// Size of the video pin's MPEG2VIDEOINFO: the header and the 86-byte sequence header, no padding.
inline constexpr ULONG DVBT_VIDEO_FORMAT_SIZE = 218;
inline constexpr ULONG DVBT_SEQUENCE_HEADER_SIZE = 86;

// The media types the service pins are created with (the format blocks stay owned by the module).
AM_MEDIA_TYPE dvbtServiceVideoType();
// False for an audio type outside 0 (MPEG-1), 1 (MPEG-2) and 2 (AC-3).
bool dvbtServiceAudioType(int audioType, AM_MEDIA_TYPE* type);

// The video pin "2"; false when the filter is no demultiplexer or the pin cannot be made.
bool createServiceVideoPin(IBaseFilter* demux, IPin** out);
// The audio pin "3" typed by the audio type; an unknown type makes no pin.
bool createServiceAudioPin(IBaseFilter* demux, IPin** out, int audioType);
// The service's first audio PID onto the audio pin and its video PID onto the video pin (when there is
// one), each pin emptied of what it carried first.
bool remapDemuxPids(IPin* videoPin, IPin* audioPin, const DVBT_PID_Data* service);
// The audio type of the stream the service plays (an index outside the record counts as the first).
int dvbtServiceAudioTypeOf(const DVBT_PID_Data& service);

// Demultiplexer behind the transport-stream pin, the service pins, the node's video decoder rendered and
// the audio pin rendered to the default sound device.
bool buildServiceDecoderChain(IGraphBuilder* graph, ISplitterFilterNode* splitter, IPin* tsOut,
                              const DVBT_PID_Data* service);
// Demultiplexer behind the transport-stream pin, its service pins into the multiplexer, and the
// multiplexer's output into the time-shift sink (whose buffer the caller opened).
bool buildServiceRecordChain(IGraphBuilder* graph, IKivoProp* prop, IPin* tsOut, IBaseFilter* sink,
                             const DVBT_PID_Data* service);

// The node's chosen video decoder added behind the pin under the node's name and its output rendered
// (the CyberLink decoder through the overlay mixer first); false when any step fails.
bool renderThroughNodeVideoDecoder(IGraphBuilder* graph, ISplitterFilterNode* splitter, IPin* videoPin);
