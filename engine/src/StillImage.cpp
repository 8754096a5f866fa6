// The still-image request record, the grabber's frame and snapshot names.
#include "StillImage.h"

#include <cstring>
#include <mutex>

#include "FrameConversion.h"
#include "IVideoProp.h"

namespace {

// Describes the grabber's frames, hands one of them from the streaming thread to a waiting
// request, and builds snapshot names. parseGrabFormat must have accepted a media type before a
// request can arm, because the buffer is sized from that format. The request then arms, polls
// until the callback has copied a sample and disarmed, and takes the buffer. Format, buffer and
// armed flag form one shared state under a single lock, and the lock is held during the copy
// itself.
struct GrabberShared {
    std::mutex lock;
    GrabFormat format{};
    std::vector<uint8_t> buffer;
    bool armed = false;
};

// A function-local static, because the grabber's callback is a plain function without an object to
// carry the state. Callers must take `lock` before they touch the other members.
GrabberShared& shared() {
    static GrabberShared s;
    return s;
}

struct SubtypeCode {
    const GUID* subtype;
    int code;
};

// Checked in this order.
const SubtypeCode kSubtypes[] = {
    {&MEDIASUBTYPE_RGB32, FRAME_FORMAT_RGB32},     {&MEDIASUBTYPE_RGB24, FRAME_FORMAT_RGB24},
    {&MEDIASUBTYPE_YV12, FRAME_FORMAT_YV12},       {&MEDIASUBTYPE_NV12, FRAME_FORMAT_NV12},
    {&MEDIASUBTYPE_Overlay, FRAME_FORMAT_OVERLAY}, {&MEDIASUBTYPE_YVYU, FRAME_FORMAT_YVYU},
    {&MEDIASUBTYPE_UYVY, FRAME_FORMAT_UYVY},       {&MEDIASUBTYPE_YUY2, FRAME_FORMAT_YUY2},
    {&MEDIASUBTYPE_IYUV, FRAME_FORMAT_IYUV},       {&MEDIASUBTYPE_YUYV, FRAME_FORMAT_YUYV},
};

// For these formats the frame size follows from the bits per pixel over all planes, not from one
// row's bytes times the height.
bool isPlanar(int code) {
    return code == FRAME_FORMAT_YV12 || code == FRAME_FORMAT_NV12 || code == FRAME_FORMAT_IYUV;
}

}  // namespace

// The same zero-initialised record is returned on each call, so a pointer to its file name sees
// the next request's name too.
StillImageRecord& stillImageRecord() {
    static StillImageRecord record{};
    return record;
}

void clearGrabFormat() {
    std::lock_guard<std::mutex> g(shared().lock);
    shared().format = GrabFormat{};
}

// Returns a copy, so the caller can use it after the lock is gone.
GrabFormat grabFormat() {
    std::lock_guard<std::mutex> g(shared().lock);
    return shared().format;
}

// Works on a local description and publishes it under the lock only at the end, so other threads
// never see a half-filled format. A rejected type also replaces the earlier format with zeros,
// which makes grabframe::arm refuse until a usable type is parsed.
bool parseGrabFormat(const AM_MEDIA_TYPE* type) {
    if (type == nullptr || type->majortype != MEDIATYPE_Video) return false;
    GrabFormat f{};
    f.subtype = type->subtype;
    // Stays -1 when the subtype is not in the table, and the type is then rejected.
    f.frameFormat = -1;
    for (const SubtypeCode& s : kSubtypes)
        if (type->subtype == *s.subtype) {
            f.frameFormat = s.code;
            break;
        }
    bool ok = f.frameFormat >= 0;
    const BITMAPINFOHEADER* bih = nullptr;
    const RECT* target = nullptr;
    // The format block is cast only after its GUID and its size show that it holds the whole
    // header.
    if (ok && type->formattype == FORMAT_VideoInfo && type->pbFormat != nullptr &&
        type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        bih = &vih->bmiHeader;
        target = &vih->rcTarget;
    } else if (ok && type->formattype == FORMAT_VideoInfo2 && type->pbFormat != nullptr &&
               type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
        bih = &vih->bmiHeader;
        target = &vih->rcTarget;
    }
    ok = ok && bih != nullptr && bih->biWidth > 0 && bih->biHeight != 0 && bih->biBitCount > 0;
    if (ok) {
        // The header's width is the distance between rows; the visible picture may be narrower.
        const int stride = bih->biWidth;
        const int visible = target->right - target->left;
        // An empty target rectangle, or one wider than the row, falls back to the full row width.
        f.width = visible > 0 && visible <= stride ? visible : stride;
        // A negative height marks a top-down bitmap; only the number of rows is kept.
        f.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        f.bitCount = bih->biBitCount;
        f.lineStride = stride;
        if (isPlanar(f.frameFormat)) {
            f.lineBytes = stride;
        } else {
            // For example, 719 pixels of 24 bits take 2157 bytes, which rounds up to 2160.
            f.lineBytes = (stride * f.bitCount / 8 + 3) & ~3;  // DIB rows end on a 4-byte boundary
        }
        // A planar 720 x 480 frame at 12 bits per pixel needs 518400 bytes.
        const int64_t size = isPlanar(f.frameFormat)
                                 ? static_cast<int64_t>(f.height) * stride * f.bitCount / 8
                                 : static_cast<int64_t>(f.height) * f.lineBytes;
        // The limit of 1 GiB keeps the size within the int that stores it.
        ok = size > 0 && size < (int64_t{1} << 30);
        f.bufferSize = static_cast<int>(size);
    }
    std::lock_guard<std::mutex> g(shared().lock);
    shared().format = ok ? f : GrabFormat{};
    return ok;
}

// Lets the caller compare a frame's real size with what the conversion will touch. A result of 0
// means that the frame must not be converted, which also covers the overlay format that
// parseGrabFormat accepts.
size_t frameBytesRead(int frameFormat, int width, int height, int lineBytes) {
    if (width <= 0 || height <= 0 || lineBytes <= 0) return 0;
    const size_t rows = static_cast<size_t>(height), line = static_cast<size_t>(lineBytes);
    size_t pixelBytes = 0;
    switch (frameFormat) {
        case FRAME_FORMAT_YUYV:
        case FRAME_FORMAT_YVYU:
        case FRAME_FORMAT_UYVY:
        case FRAME_FORMAT_YUY2:
        case FRAME_FORMAT_UYVY_855:
            pixelBytes = 2;
            break;
        case FRAME_FORMAT_RGB24:
            pixelBytes = 3;
            break;
        case FRAME_FORMAT_RGB32:
            pixelBytes = 4;
            break;
        case FRAME_FORMAT_YV12:
        case FRAME_FORMAT_IYUV:
            // One full luma plane, then two chroma planes with half the rows and half the row
            // length: 480 rows of 720 bytes give 345600 + 2 * 86400 = 518400.
            return rows * line + 2 * (rows / 2) * (line / 2);
        case FRAME_FORMAT_NV12:
            return rows * line + (rows / 2) * line;
        default:
            return 0;
    }
    if (line < pixelBytes * static_cast<size_t>(width)) return 0;
    // The last row counts only its visible pixels, since its padding is not read: RGB24 with 704
    // visible pixels, 480 rows and 2160 bytes a row needs 479 * 2160 + 2112 = 1036752.
    return (rows - 1) * line + pixelBytes * static_cast<size_t>(width);
}

int onGrabberSample(IMediaSample* sample) {
    GrabberShared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.armed) return 0;
    BYTE* data = nullptr;
    if (sample != nullptr && sample->GetPointer(&data) == S_OK && data != nullptr) {
        const long length = sample->GetActualDataLength();
        // Copies no more than the buffer holds; after a shorter sample the rest keeps the zeros
        // from arm.
        const size_t n = length > 0 ? std::min(static_cast<size_t>(length), s.buffer.size()) : 0;
        std::memcpy(s.buffer.data(), data, n);
    }
    // Disarms even when the sample gave no data, so the waiting request ends and finds a zeroed
    // frame.
    s.armed = false;
    return 0;
}

namespace grabframe {

bool arm() {
    GrabberShared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.armed || s.format.bufferSize <= 0) return false;
    s.buffer.assign(static_cast<size_t>(s.format.bufferSize), 0);
    s.armed = true;
    return true;
}

bool armed() {
    std::lock_guard<std::mutex> g(shared().lock);
    return shared().armed;
}

std::vector<uint8_t> take() {
    GrabberShared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.armed) return {};
    // Moves the buffer out, so a frame can be taken once; the next arm allocates a new one.
    return std::move(s.buffer);
}

void release() {
    GrabberShared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    s.armed = false;
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    std::vector<uint8_t>().swap(s.buffer);
}

}  // namespace grabframe

// Compares the bare file names and appends the counter when the last one contains the new one.
// With last "S_x_0.bmp", new "S_x.bmp" and counter 1, the name becomes "S_x_1.bmp". A containment
// test is needed because the last name may already carry a counter.
bool makeUniqueSnapshotName(const std::string& lastName, std::string& name, int counter) {
    auto fileStart = [](const std::string& n) {
        const size_t cut = n.find_last_of("\\/");
        return cut == std::string::npos ? 0 : cut + 1;
    };
    auto base = [&](const std::string& n) {
        const std::string file = n.substr(fileStart(n));
        return file.substr(0, file.find('.'));
    };
    const std::string newBase = base(name);
    if (newBase.empty() || base(lastName).find(newBase) == std::string::npos) return false;
    const size_t start = fileStart(name);
    size_t dot = name.rfind('.');
    // A dot before the file part belongs to a folder: "v1.2/shot" has no extension, and the
    // counter goes to its end.
    if (dot != std::string::npos && dot < start) dot = std::string::npos;
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    name = stem + "_" + std::to_string(counter) + ext;
    return true;
}

const char* snapshotPrefix(int videoSource) {
    switch (videoSource) {
        case VIDEO_SOURCE_SVHS1:
        case VIDEO_SOURCE_SVHS2:
            return "S_";
        case VIDEO_SOURCE_AV1:
        case VIDEO_SOURCE_AV2:
            return "AV_";
        default:
            return "TV_";
    }
}
