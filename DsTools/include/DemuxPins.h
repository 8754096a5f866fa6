// Output pins of the MPEG-2 demultiplexer: program-stream pins with fixed media types, and the PID
// mapping and audio type of the DVB-T services' pins.
#pragma once

#include <dshow.h>

#include "DvbtList.h"
#include "EncoderChipStatus.h"
#include "dshow/demux.h"

inline constexpr const char* DEMUX_VIDEO_PIN_NAME = "MpegVideo";
inline constexpr const char* DEMUX_AUDIO_PIN_NAME = "MpegAudio";
inline constexpr ULONG DEMUX_VIDEO_STREAM_ID = 0xE0;
inline constexpr ULONG DEMUX_AUDIO_STREAM_ID = 0xC0;
// AC-3 in a program stream travels in private stream 1, first AC-3 substream, behind a 4-byte header.
inline constexpr ULONG DEMUX_AC3_STREAM_ID = 0xBD;
inline constexpr ULONG DEMUX_AC3_SUBSTREAM = 0x80;
inline constexpr int DEMUX_AC3_DATA_OFFSET = 4;
// PIDs collected from a pin's map per unmapping call.
inline constexpr int DEMUX_PID_LIST_SIZE = 12;
// Size of the video pin's format block.
inline constexpr int DEMUX_VIDEO_FORMAT_SIZE = 224;

// Creates the "MpegVideo" and "MpegAudio" pins for the status's resolution, sampling rate and AC-3 flag.
bool configureProgramDemux(const kivo::com::ComPtr<IBaseFilter>& demux, kivo::com::ComPtr<IPin>& videoPin,
                           kivo::com::ComPtr<IPin>& audioPin, const EncoderChipStatus* status);
bool createDemuxVideoPin(const kivo::com::ComPtr<IMpeg2Demultiplexer>& demux,
                         kivo::com::ComPtr<IPin>& videoPin, int width, int height);
bool createDemuxAudioPin(const kivo::com::ComPtr<IMpeg2Demultiplexer>& demux,
                         kivo::com::ComPtr<IPin>& audioPin, int samplingCode, bool ac3);
bool createDemuxMpegAudioPin(const kivo::com::ComPtr<IMpeg2Demultiplexer>& demux,
                             kivo::com::ComPtr<IPin>& audioPin, int samplingCode);
bool createDemuxAc3AudioPin(const kivo::com::ComPtr<IMpeg2Demultiplexer>& demux,
                            kivo::com::ComPtr<IPin>& audioPin);

// The splitter's or demultiplexer's output pin "Video", else "Video 0" (case ignored).
bool findDemuxVideoPin(kivo::com::ComPtr<IPin>& pin, IBaseFilter* filter);
// Its output pin "Audio", else "Audio 0".
bool findDemuxAudioPin(kivo::com::ComPtr<IPin>& pin, IBaseFilter* filter);

// Replaces the PIDs mapped on the pins by the service's first audio PID and its video PID (an empty
// video pin is left alone; a PID of 0 leaves its pin with nothing mapped).
bool mapDemuxPids(const kivo::com::ComPtr<IPin>& videoPin, const kivo::com::ComPtr<IPin>& audioPin,
                  const DVBT_PID_Data* service);
// The same on the filter's first video and first audio output pins.
bool mapDemuxPidsOnFilter(const kivo::com::ComPtr<IBaseFilter>& demux, const DVBT_PID_Data* service);

// Changes the output pin's media type to the DVB-T audio type (0 MPEG-1, 1 MPEG-2, 2 AC-3); S_FALSE
// without the pin's filter, E_INVALIDARG for any other audio type.
HRESULT setDemuxAudioPinMediaType(const kivo::com::ComPtr<IPin>& pin, int audioType);

// The module-wide format blocks, as the next pin creation would use them (for checks).
const BYTE* demuxVideoFormatBlock();
const MPEG1WAVEFORMAT* demuxMpegAudioFormatBlock();
const MPEG1WAVEFORMAT* demuxAc3AudioFormatBlock();
