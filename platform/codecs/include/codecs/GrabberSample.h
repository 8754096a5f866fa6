// The frame grabber that the graph builders put in front of the video renderer, and the file reader
// that the file-playback graph starts from.
#pragma once

#include <dshow.h>

namespace kivo::codecs {

// A file source: IFileSourceFilter, one output pin "Output" once a file is loaded.
KIVO_DEFINE_GUID_TEXT(CLSID_KivoFileReader, "{2285C462-CC9B-40EA-A595-F9B515FEA36E}");
// The grabber: input "Input", output "Output"; samples pass unchanged.
KIVO_DEFINE_GUID_TEXT(CLSID_KivoGrabberSample, "{A64958CF-036F-4BB8-A883-88FD6E7C8827}");

// Called on the streaming thread with each sample before it goes on; the result is not used.
using GrabberSampleCallback = int (*)(IMediaSample* sample);

// Slot order is the contract with its callers: the fourth slot is not called by them.
struct IGrabberSample : IUnknown {
    // Restricts the input to types matching this one; null: pictures as RGB32, RGB24 or YUY2 (the
    // default) and any other major type. Only before connecting.
    STDMETHOD(setAcceptedType)(const AM_MEDIA_TYPE* type) = 0;
    // The input's connected type, copied into the caller's record (free its format block).
    STDMETHOD(getConnectedMediaType)(AM_MEDIA_TYPE* type) = 0;
    // Null removes the callback.
    STDMETHOD(setCallback)(GrabberSampleCallback callback) = 0;
};
KIVO_DS_IID(IGrabberSample, "{6AFC259D-4212-4B34-A99B-3A1ABFA54F21}")

}  // namespace kivo::codecs
