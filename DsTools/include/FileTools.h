// Tools around the engine's graphs: filter creation test, time-shift filter search, graph registration,
// record folders, disk space and the MPEG file probes.
#pragma once

#include <cstdint>

#include <dshow.h>

#include "CaptureFormats.h"

// Whether an object of the class can be created as a filter (released at once).
bool canCreateFilter(const GUID* clsid);
// The first filter of the graph that answers one of the time-shift interfaces; *filterKind gets its
// kind. No reference is added: the filter lives as long as it is in the graph.
IBaseFilter* findTimeShiftFilter(IFilterGraph* graph, int* filterKind);
// Registers the graph in the running object table as "FilterGraph <address> pid <process id>".
HRESULT addGraphToRot(IUnknown* graph, DWORD* cookie);
void removeGraphFromRot(DWORD cookie);

// Makes sure the file's folder exists (with its parents); an existing file gets normal attributes.
bool ensureFileFolder(const char* fileName);
// The existing file's size plus the free space of its drive is more than megabytes MB.
bool hasRoomForFile(const char* fileName, int megabytes);
// The free space of the path's drive is more than megabytes MB.
bool hasFreeSpace(const char* path, int megabytes);
// 0 when the file does not exist.
uint64_t getFileSize64(const char* fileName);
// The bytes free for the calling user on the path's drive; 0 when that cannot be asked.
uint64_t getDiskFreeSpace64(const char* path);

// Stream format codes of the video probe.
inline constexpr int PROBE_FORMAT_UNKNOWN = -1;

// Looks into the first 64 KiB: system stream kind (4 MPEG-1, 3 MPEG-2 program stream, -1 not
// recognised), and from the first sequence header the 25/50 fps flag, picture size and bit rate
// (those three stay unchanged without one). False only when the file cannot be read.
bool probeMpegVideo(const char* fileName, int* streamFormat, int* is25fps, int* width, int* height,
                    int* bitRate);
// The sampling-rate code (0 44.1 kHz, 1 48 kHz, 2 32 kHz) of the first audio PES packet of the file's
// first 2 MB; 0 and *samplingCode unchanged when there is none.
int probeMpegAudio(const char* fileName, int streamFormat, int* samplingCode);
