// The graph controller's still images: the snapshot name, the sample grabber's hook and frame, and the
// renderer's image as the fall-back.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "CaptureFormats.h"
#include "DsControl.h"
#include "FrameConversion.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "IMyMediaControl.h"
#include "MyDirectShowDDraw.h"
#include "StillImage.h"
#include "codecs/GrabberSample.h"
#include "gui/graphics.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/strings.h"

using kivo::codecs::IGrabberSample;
using kivo::com::ComPtr;
using kivo::vcl::TBitmap;

namespace {

// Produces one still image on request, as a bitmap file or into the caller's bitmap. Each request
// first composes a file name in the process-wide record, then tries the sample grabber, and turns
// to the renderer when that fails. The grabber path depends on hookSampleGrabber having run on the
// graph, since that installs the callback and parses the frame format. The request then waits by
// polling the shared armed flag while the streaming thread delivers the frame.
constexpr const char* GRABBER_NAME = "KivoGrabberFilterName";
// 21 checks 100 ms apart: about 2.1 s for the next frame.
constexpr int GRAB_WAIT_STEPS = 21;
constexpr DWORD GRAB_WAIT_STEP_MS = 100;

// The name of the last request and the number for its next repeat; both outlive a single request
// so that repeats within one second can be told apart.
struct SnapshotNames {
    std::string last;
    int counter = 0;
};

SnapshotNames& snapshotNames() {
    static SnapshotNames names;
    return names;
}

// Reports two things: `present` says whether the graph has a filter of that name, while the
// returned pointer is empty also when that filter does not offer the grabber interface.
ComPtr<IGrabberSample> findGrabber(IGraphBuilder* graph, bool* present) {
    ComPtr<IBaseFilter> filter;
    ComPtr<IGrabberSample> grabber;
    *present =
        graph != nullptr &&
        SUCCEEDED(graph->FindFilterByName(kivo::win::toWide(GRABBER_NAME).c_str(), filter.getAddressOf())) &&
        filter;
    if (*present)
        filter->QueryInterface(kivo::codecs::IID_IGrabberSample,
                               reinterpret_cast<void**>(grabber.getAddressOf()));
    return grabber;
}

// Keeps the trailing separator, so that a file name can be appended directly. A null name or one
// without a folder gives an empty string.
std::string folderOf(const char* file) {
    const std::string name = file != nullptr ? file : "";
    const size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

}  // namespace

void DsControl::getStillImage(TBitmap* target, char** fileName) {
    StillImageRecord* record = &stillImageRecord();
    composeSnapshotName(record, target);
    // Without a target there is nothing to do for a name that could not be made.
    bool ok = false;
    // The renderer is tried only when the grabber path returned false.
    if (target != nullptr || record->fileName[0] != 0)
        ok = grabFromSampleGrabber(record) || grabFromRenderer(record);
    // A name is returned only for an image that went to a file. It points into the shared record,
    // so the caller must not free it and must copy it before the next request overwrites it.
    if (fileName != nullptr) *fileName = target == nullptr && ok ? record->fileName : nullptr;
}

// The picture goes into the folder of the record file, under the input's prefix and the local time
// to the second. Repeats within that second get "_0", then "_1" and so on, and the first name that
// is no repeat sets the counter back to 0.
void DsControl::composeSnapshotName(StillImageRecord* record, TBitmap* target) {
    record->format = STILL_FORMAT_BMP;
    IStringSetting* recordFile = prop_ != nullptr ? prop_->getRecordFileNameSetting() : nullptr;
    const std::string folder = folderOf(recordFile != nullptr ? recordFile->getValue() : nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[64];
    std::snprintf(text, sizeof text, "%s%4.4d-%2.2d-%2.2d_%2.2d-%2.2d-%2.2d.bmp",
                  snapshotPrefix(videoSource()), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
    std::string name = folder + text;
    SnapshotNames& names = snapshotNames();
    if (makeUniqueSnapshotName(names.last, name, names.counter))
        ++names.counter;
    else
        names.counter = 0;
    // The zero fill also supplies the terminator, as the copy below takes only the characters.
    std::memset(record->fileName, 0, sizeof record->fileName);
    if (name.size() >= StillImageRecord::FILE_NAME_BYTES)
        MessageBoxA(nullptr, "Error", "FileNameTooLong", MB_OK);
    else
        std::memcpy(record->fileName, name.data(), name.size());
    // Taken from the record, so a name that was too long is remembered as empty and the next name
    // does not count as a repeat.
    names.last = record->fileName;
    record->target = target;
    const EncoderChipStatus* encoder = prop_ != nullptr ? prop_->getEncoderChipStatus() : nullptr;
    if (encoder != nullptr) resolutionCodeToSize(encoder->resolution, &record->width, &record->height);
}

void DsControl::hookSampleGrabber() {
    bool present = false;
    ComPtr<IGrabberSample> grabber = findGrabber(graph_.get(), &present);
    if (!present) {
        grabberReady_ = false;
        return;
    }
    if (!grabber) return;
    // The callback stays idle until a request arms, so it can remain installed while the graph
    // runs.
    grabber->setCallback(onGrabberSample);
    AM_MEDIA_TYPE type{};
    if (SUCCEEDED(grabber->getConnectedMediaType(&type))) {
        // Must come before FreeMediaType, which releases the format block that the parser reads. A
        // type it rejects leaves a buffer size of 0, and arm then refuses each request.
        parseGrabFormat(&type);
        FreeMediaType(type);
    }
    grabberReady_ = true;
}

void DsControl::unhookSampleGrabber() {
    if (!grabberReady_) return;
    bool present = false;
    if (ComPtr<IGrabberSample> grabber = findGrabber(graph_.get(), &present)) grabber->setCallback(nullptr);
}

// Returns false for each case that the renderer should handle: no grabber, an earlier request
// still armed, no frame in time, a frame that is too short, or a failed conversion or save.
bool DsControl::grabFromSampleGrabber(StillImageRecord* record) {
    if (!grabberReady_ || !grabframe::arm()) return false;
    for (int step = 0; grabframe::armed(); ++step) {
        if (step == GRAB_WAIT_STEPS) return false;  // the buffer stays armed for the late sample
        Sleep(GRAB_WAIT_STEP_MS);
    }
    const std::vector<uint8_t> frame = grabframe::take();
    const GrabFormat format = grabFormat();
    // Only a frame that holds every byte the conversion reads is converted; the renderer serves
    // the rest.
    const size_t needed = frameBytesRead(format.frameFormat, format.width, format.height, format.lineBytes);
    if (needed == 0 || needed > frame.size()) return false;
    // Owns the temporary bitmap of a file request and frees it on each way out; the caller's own
    // bitmap is never owned here.
    std::unique_ptr<TBitmap> own;
    TBitmap* picture = record->target;
    if (picture == nullptr) {
        own = std::make_unique<TBitmap>();
        picture = own.get();
    }
    if (!convertFrameToBitmap(format.frameFormat, frame.data(), format.width, format.height, format.lineBytes,
                              picture))
        return false;
    // A caller's bitmap is the result itself, so no file is written for it.
    if (record->target != nullptr) return true;
    try {
        picture->SaveToFile(record->fileName);
    } catch (...) {
        // A failed save becomes a plain false, so the exception does not leave the request and the
        // renderer gets its turn.
        return false;
    }
    return true;
}

// Holds the picture still during the grab. Playback is resumed only if this call paused it, so a
// viewer's own pause survives. The overlay surface is tried only after the basic video image has
// failed.
bool DsControl::grabFromRenderer(StillImageRecord* record) {
    const bool wasPaused = status_ != nullptr && status_->isPaused();
    if (!wasPaused && mediaCtl_ != nullptr) mediaCtl_->pause();
    MyDirectShowDDraw ddraw(graph_.get(), record);
    bool ok = ddraw.grabBasicVideoImage();
    if (!ok) {
        ok = ddraw.grabOverlaySurface();
        dbg_.print("ddrawCap->AMGetCurrentImage()");
    }
    if (!wasPaused && mediaCtl_ != nullptr) mediaCtl_->resume();
    return ok;
}
