// Still images: the process's request record, snapshot names, and the sample grabber's frame shared
// between the request on the worker thread and the grabber's streaming thread.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineRecords.h"

// The description of the grabber's frames.
struct GrabFormat {
    GUID subtype;
    int width;
    int height;
    int bitCount;
    int bufferSize;   // bytes that one frame fills
    int frameFormat;  // FRAME_FORMAT_*
    int lineStride;   // pixels (luma bytes for the planar formats) from one row to the next
    int lineBytes;    // bytes from one row to the next as the conversion reads them
};

// The one request record of the process.
StillImageRecord& stillImageRecord();

// Fills the process's grab format from the grabber's connected type; false (and the format
// cleared) for a type whose frames cannot be described.
bool parseGrabFormat(const AM_MEDIA_TYPE* type);
void clearGrabFormat();
GrabFormat grabFormat();

// The grabber's callback, on the streaming thread: copies one frame while a request is armed.
int onGrabberSample(IMediaSample* sample);

// The frame buffer of a request. A late sample never writes a buffer that was freed or replaced:
// the callback copies under the same lock that arming and freeing take.
namespace grabframe {
// False while an earlier request is still armed; else a fresh zeroed buffer of the format's
// size and the armed flag set.
bool arm();
bool armed();
// The frame once the callback has disarmed; empty while still armed.
std::vector<uint8_t> take();
// Disarms and frees the buffer, so that nothing more is copied.
void release();
}  // namespace grabframe

// The bytes a conversion of the format reads from its frame; 0 when it converts nothing.
size_t frameBytesRead(int frameFormat, int width, int height, int lineBytes);

// Snapshot names.
// The same second's name again: "<name>_<counter><ext>"; true when the name was changed.
bool makeUniqueSnapshotName(const std::string& lastName, std::string& name, int counter);
// The name prefix of the input: "S_", "AV_" or "TV_".
const char* snapshotPrefix(int videoSource);
