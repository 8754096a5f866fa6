// The raw-video filters: scaling, deinterlacing and colour-format conversion on the picture converter.
#include "VideoProcessors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "PictureTools.h"
#include "codecs/CodecGuids.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kivo::codecs {

namespace {

// Passes raw video through one shared transform: the input sample is wrapped as an AVFrame, may be
// cropped, is copied, converted or placed between bars in the output sample, and is then worked on
// in place. The resampler steers crop, size, placement and scaler, and drops pictures to reach a
// lower frame rate. The deinterlacer keeps the layout and filters the output buffer through Plane
// views, while the colour converter runs on the defaults. Control calls store settings under
// lock_, and streaming reads them under the same lock. A new output size reaches an existing
// connection only through applySettings.
struct Plane {
    BYTE* data;
    int rowBytes, rows, stride;
};

// The planes of a picture in a buffer of the layout.
std::vector<Plane> planesOf(const RawVideo& v, BYTE* p) {
    int w = v.width, h = v.height;
    if (v.pixfmt == AV_PIX_FMT_YUV420P) {
        // The planes follow one another without row padding. At 640x480 the first chroma plane
        // starts at byte 307200 and the second at 384000.
        BYTE* u = p + w * h;
        return {{p, w, h, w}, {u, w / 2, h / 2, w / 2}, {u + (w / 2) * (h / 2), w / 2, h / 2, w / 2}};
    }
    // NV12 has one chroma plane: rows as wide in bytes as luma, but half as many.
    if (v.pixfmt == AV_PIX_FMT_NV12) return {{p, w, h, w}, {p + w * h, w, h / 2, w}};
    // A packed picture is handled as one plane of bytes. The column filters compare a byte only
    // with bytes straight above and below, which hold the same component, so they need not know
    // the format.
    return {{p, v.stride, h, v.stride}};
}

// [1 2 1] / 4 down each column: both fields averaged.
void blendPlane(const Plane& pl) {
    // With fewer than three lines no line has a neighbour on both sides.
    if (pl.rows < 3) return;
    // prev keeps the line above as it was before blending. Reading it back from the picture would
    // carry blended values further down with each line.
    std::vector<BYTE> prev(pl.data, pl.data + pl.rowBytes);
    for (int y = 1; y < pl.rows - 1; ++y) {
        BYTE* line = pl.data + static_cast<ptrdiff_t>(y) * pl.stride;
        const BYTE* below = line + pl.stride;
        for (int x = 0; x < pl.rowBytes; ++x) {
            BYTE cur = line[x];
            // Rounded to nearest: 20 between two lines of 100 gives (100 + 40 + 100 + 2) / 4 = 60.
            line[x] = static_cast<BYTE>((prev[x] + 2 * cur + below[x] + 2) / 4);
            prev[x] = cur;
        }
    }
}

// The second field is rebuilt from the first where the two disagree (moving parts); still parts keep
// their full detail.
void adaptivePlane(const Plane& pl, bool topFirst) {
    for (int y = topFirst ? 1 : 2; y < pl.rows - 1; y += 2) {
        BYTE* line = pl.data + static_cast<ptrdiff_t>(y) * pl.stride;
        const BYTE* above = line - pl.stride;
        const BYTE* below = line + pl.stride;
        for (int x = 0; x < pl.rowBytes; ++x) {
            int interp = (above[x] + below[x] + 1) / 2;
            // With 100 above and 110 below, interp is 105: a value of 112 is within 12 and stays,
            // while 150 is taken for motion and becomes 105.
            if (std::abs(line[x] - interp) > 12) line[x] = static_cast<BYTE>(interp);
        }
    }
}

// Sharpens along each row only, by pushing a luma value away from the mean of its left and right
// neighbours. Layouts other than the four named here are left unchanged.
void sharpenLuma(const RawVideo& v, BYTE* p, int level) {
    bool packed = v.pixfmt == AV_PIX_FMT_YUYV422 || v.pixfmt == AV_PIX_FMT_YVYU422;
    bool planar = v.pixfmt == AV_PIX_FMT_YUV420P || v.pixfmt == AV_PIX_FMT_NV12;
    if (!packed && !planar) return;
    // In YUYV and YVYU luma sits on the even bytes, so starting at 2 and stepping by 2 passes over
    // the chroma.
    int step = packed ? 2 : 1;
    int stride = packed ? v.width * 2 : v.width;
    std::vector<BYTE> row(static_cast<size_t>(stride));
    for (int y = 0; y < v.height; ++y) {
        BYTE* line = p + static_cast<ptrdiff_t>(y) * stride;
        // The sums read this copy, so a pixel sharpened a moment ago does not affect the next one.
        std::memcpy(row.data(), line, row.size());
        // The first and last pixel of a row lack a neighbour and keep their value.
        for (int x = step; x + step < stride; x += step) {
            int centre = row[x], side = (row[x - step] + row[x + step]) / 2;
            // At level 2 a centre of 120 with a side mean of 100 becomes 120 + 2 * 20 / 2 = 140;
            // at level 1 it becomes 130. The clamp stops strong edges from wrapping round in a
            // byte.
            line[x] = static_cast<BYTE>(std::clamp(centre + level * (centre - side) / 2, 0, 255));
        }
    }
}

}  // namespace

RawVideoTransform::RawVideoTransform(const CLSID& clsid)
    : TransformFilter(clsid, L"XForm In", L"XForm Out") {}

RawVideoTransform::~RawVideoTransform() {
    if (sws_) sws_freeContext(sws_);
}

HRESULT RawVideoTransform::checkInputType(const CMediaType* in) {
    RawVideo v;
    return readRawVideo(*in, &v) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

void RawVideoTransform::outputSize(int inWidth, int inHeight, int* width, int* height) {
    *width = inWidth;
    *height = inHeight;
}

// The base offers the shared list whatever the input is. An override must return null after its
// last entry, because checkTransform counts up until it sees null.
const GUID* RawVideoTransform::outputSubtype(int position, const GUID&) {
    return rawOutputSubtype(position);
}

// Accepts a pair when both types are readable raw video and the output subtype is one that
// outputSubtype offers for this input.
HRESULT RawVideoTransform::checkTransform(const CMediaType* in, const CMediaType* out) {
    RawVideo a, b;
    if (!readRawVideo(*in, &a) || !readRawVideo(*out, &b)) return VFW_E_TYPE_NOT_ACCEPTED;
    for (int i = 0; const GUID* s = outputSubtype(i, a.subtype); ++i)
        if (*s == b.subtype) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RawVideoTransform::getOutputType(int position, CMediaType* out) {
    RawVideo in;
    // An unreadable input type ends the enumeration in the same way as running out of positions.
    if (!readRawVideo(input()->mediaType(), &in)) return VFW_S_NO_MORE_ITEMS;
    const GUID* sub = outputSubtype(position, in.subtype);
    if (!sub) return VFW_S_NO_MORE_ITEMS;
    int w = 0, h = 0;
    // The virtual call lets a subclass put its own size into the type offered downstream.
    outputSize(in.width, in.height, &w, &h);
    *out = makeRawVideoType(*sub, w, h, in.frameTime);
    return S_OK;
}

HRESULT RawVideoTransform::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    RawVideo out;
    if (!readRawVideo(output()->mediaType(), &out)) return E_UNEXPECTED;
    // Asks for at least three buffers, more if props already wants more, each large enough for one
    // whole output picture.
    ALLOCATOR_PROPERTIES want{std::max<LONG>(props->cBuffers, 3), out.imageSize, 1, 0}, got{};
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    *props = got;
    // An allocator may grant something other than what was asked, so the size it really gave is
    // checked.
    return got.cbBuffer < out.imageSize ? E_FAIL : S_OK;
}

HRESULT RawVideoTransform::transform(IMediaSample* in, IMediaSample* out) {
    RawVideo a, b;
    if (!readRawVideo(input()->mediaType(), &a) || !readRawVideo(output()->mediaType(), &b))
        return E_UNEXPECTED;
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    AVFrame frame{};
    if (!wrapRawPicture(a, src, in->GetActualDataLength(), &frame))
        return S_FALSE;  // a short picture is dropped
    // The size before cropping, kept to find out below whether adjustSource took anything away.
    int cropW = frame.width, cropH = frame.height;
    adjustSource(a, &frame);
    bool whole = frame.width == cropW && frame.height == cropH;
    // A plain copy will do only when nothing was cropped and subtype, size and stride all agree;
    // any other case goes through the scaler.
    if (whole && a.subtype == b.subtype && a.width == b.width && a.height == b.height &&
        a.stride == b.stride) {
        std::memcpy(dst, src, static_cast<size_t>(a.imageSize));
    } else if (int x, y, w, h; placePicture(frame.width, frame.height, b, &x, &y, &w, &h)) {
        // The conversion writes only the rectangle, so the bars have to be painted first or they
        // would show what the buffer held before.
        fillBlack(b, dst);
        if (!convertPictureInto(&sws_, &frame, b, dst, out->GetSize(), x, y, w, h, scaleFlags()))
            return S_FALSE;
    } else if (!convertPicture(&sws_, &frame, b, dst, out->GetSize(), scaleFlags())) {
        return S_FALSE;
    }
    // Runs after the copy as well as after a conversion, and touches only the output buffer, so
    // the input sample keeps its content.
    process(b, dst);
    return out->SetActualDataLength(b.imageSize);
}

int RawVideoTransform::scaleFlags() {
    return SWS_BICUBIC;
}

// ---- resampler ----

VideoResampler::VideoResampler() : RawVideoTransform(CLSID_CLResampler) {}

HRESULT VideoResampler::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == com::uuidOf<ICLResample>()) {
        *ppv = static_cast<ICLResample*>(this);
        AddRef();
        return S_OK;
    }
    return RawVideoTransform::queryOtherInterface(riid, ppv);
}

// The resampler keeps the input's layout; only the size changes.
const GUID* VideoResampler::outputSubtype(int position, const GUID& inputSubtype) {
    // The pointer refers to the caller's own subtype and is valid only as long as that object
    // lives.
    return position == 0 ? &inputSubtype : nullptr;
}

void VideoResampler::outputSize(int inWidth, int inHeight, int* width, int* height) {
    // Zero means that this dimension follows the input, each on its own: a stored 640 by 0 turns
    // 1280x720 into 640x720.
    std::lock_guard<std::mutex> g(lock_);
    *width = width_ ? width_ : inWidth;
    *height = height_ ? height_ : inHeight;
}

HRESULT VideoResampler::transform(IMediaSample* in, IMediaSample* out) {
    float fps;
    {
        // The lock covers only this read. The base transform calls adjustSource, placePicture and
        // scaleFlags, which take the same non-recursive mutex, so holding it across that call
        // would deadlock.
        std::lock_guard<std::mutex> g(lock_);
        fps = fps_;
    }
    REFERENCE_TIME a = 0, b = 0;
    if (fps > 0 && SUCCEEDED(in->GetTime(&a, &b))) {
        auto interval = static_cast<REFERENCE_TIME>(static_cast<double>(kUnits) / fps);
        // A quarter of an interval of slack lets slightly early stamps through. At 10 fps the
        // interval is 1000000 units of 100 ns: after a picture at 0, those at 333333 and 666667
        // are dropped and the one at 1000000 passes.
        if (nextDue_ >= 0 && a + interval / 4 < nextDue_) return S_FALSE;
        // The next turn is counted from the previous one and not from this picture's stamp, so
        // small timing errors do not add up.
        nextDue_ = (nextDue_ < 0 ? a : nextDue_) + interval;
        // After a gap in the stamps the schedule restarts from this picture; otherwise a run of
        // late turns would let every picture through until it caught up.
        if (nextDue_ < a) nextDue_ = a + interval;
    }
    return RawVideoTransform::transform(in, out);
}

HRESULT VideoResampler::onStop() {
    // A new run may start at an earlier time, and an old due time would then hold back its
    // pictures.
    nextDue_ = -1;
    return RawVideoTransform::onStop();
}

// With the aspect kept, the picture is scaled to fit and centred between black bars.
bool VideoResampler::placePicture(int srcWidth, int srcHeight, const RawVideo& out, int* x, int* y, int* w,
                                  int* h) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!keepAspect_) return false;
    }
    if (srcWidth <= 0 || srcHeight <= 0) return false;
    // The products are formed in 64 bits so that large sizes cannot overflow.
    int64_t sw = srcWidth, sh = srcHeight;
    // Cross-multiplying compares the two shapes without division. 1920x1080 into 640x480 compares
    // 921600 with 691200, so it is wider: the picture becomes 640x360 and starts at y = 60.
    if (sw * out.height > sh * out.width) {  // wider: bars above and below
        *w = out.width;
        *h = static_cast<int>(sh * out.width / sw) & ~1;
    } else {
        *h = out.height;
        *w = static_cast<int>(sw * out.height / sh) & ~1;
    }
    *x = ((out.width - *w) / 2) & ~1;
    *y = ((out.height - *h) / 2) & ~1;
    // When the picture fills the output there are no bars, and false sends it through the plain
    // conversion.
    return *w != out.width || *h != out.height;
}

int VideoResampler::scaleFlags() {
    std::lock_guard<std::mutex> g(lock_);
    return quality_ == 0 ? SWS_FAST_BILINEAR : quality_ == 2 ? SWS_LANCZOS : SWS_BICUBIC;
}

// Crop margins move the planes' start and shrink the picture (even amounts, so chroma stays aligned).
void VideoResampler::adjustSource(const RawVideo& layout, AVFrame* f) {
    int l, t, r, b;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Margins are rounded down to even here, not when they are stored, so getCrop still
        // returns what was set.
        l = crop_[0] & ~1, t = crop_[1] & ~1, r = crop_[2] & ~1, b = crop_[3] & ~1;
    }
    // A crop that would leave 16 pixels or fewer in either direction is ignored as a whole, and
    // the full picture is used.
    if ((l | t | r | b) == 0 || l + r >= f->width - 16 || t + b >= f->height - 16) return;
    switch (layout.pixfmt) {
        case AV_PIX_FMT_YUV420P:
            f->data[0] += static_cast<ptrdiff_t>(t) * f->linesize[0] + l;
            for (int p = 1; p < 3; ++p) f->data[p] += static_cast<ptrdiff_t>(t / 2) * f->linesize[p] + l / 2;
            break;
        case AV_PIX_FMT_NV12:
            f->data[0] += static_cast<ptrdiff_t>(t) * f->linesize[0] + l;
            // U and V alternate in this plane, so l columns of luma match l bytes here, on half as
            // many rows.
            f->data[1] += static_cast<ptrdiff_t>(t / 2) * f->linesize[1] + l;
            break;
        default: {  // one packed plane; a bottom-up picture has a negative line step, which this follows
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(layout.pixfmt);
            int bytes = d ? av_get_padded_bits_per_pixel(d) / 8 : 2;
            f->data[0] += static_cast<ptrdiff_t>(t) * f->linesize[0] + static_cast<ptrdiff_t>(l) * bytes;
            break;
        }
    }
    // Only the frame's view shrinks and no pixels move. transform sees the smaller size and
    // therefore does not take the plain copy.
    f->width -= l + r;
    f->height -= t + b;
}

STDMETHODIMP VideoResampler::setOutputSize(int width, int height) {
    // Zero is allowed and means the input's size. Odd sizes are refused because 4:2:0 chroma needs
    // even ones.
    if (width < 0 || height < 0 || width > 4096 || height > 4096 || width % 2 || height % 2)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    width_ = width;
    height_ = height;
    return S_OK;
}
STDMETHODIMP VideoResampler::getOutputSize(int* width, int* height) {
    if (!width || !height) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *width = width_;
    *height = height_;
    return S_OK;
}
STDMETHODIMP VideoResampler::setCrop(int l, int t, int r, int b) {
    // Only the sign can be checked here, as the picture size is not known; adjustSource deals with
    // margins that are too large.
    if (l < 0 || t < 0 || r < 0 || b < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    crop_[0] = l, crop_[1] = t, crop_[2] = r, crop_[3] = b;
    return S_OK;
}
STDMETHODIMP VideoResampler::getCrop(int* l, int* t, int* r, int* b) {
    if (!l || !t || !r || !b) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *l = crop_[0], *t = crop_[1], *r = crop_[2], *b = crop_[3];
    return S_OK;
}
STDMETHODIMP VideoResampler::setKeepAspect(int on) {
    std::lock_guard<std::mutex> g(lock_);
    keepAspect_ = on ? 1 : 0;
    return S_OK;
}
STDMETHODIMP VideoResampler::getKeepAspect(int* on) {
    if (!on) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *on = keepAspect_;
    return S_OK;
}
STDMETHODIMP VideoResampler::setScaleQuality(int level) {
    if (level < 0 || level > 2) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    quality_ = level;
    return S_OK;
}
STDMETHODIMP VideoResampler::getScaleQuality(int* level) {
    if (!level) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *level = quality_;
    return S_OK;
}
STDMETHODIMP VideoResampler::setOutputFrameRate(float fps) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Zero
    // turns the rate limit off.
    if (!(fps >= 0 && fps <= 120)) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    fps_ = fps;
    return S_OK;
}
STDMETHODIMP VideoResampler::getOutputFrameRate(float* fps) {
    if (!fps) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *fps = fps_;
    return S_OK;
}

// A connected output whose size no longer matches is connected again with the new size.
STDMETHODIMP VideoResampler::applySettings() {
    // Without both connections there is nothing to redo; the stored size is used when the output
    // types are next offered.
    if (!output()->isConnected() || !input()->isConnected()) return S_OK;
    RawVideo now;
    if (!readRawVideo(output()->mediaType(), &now)) return S_OK;
    RawVideo in;
    readRawVideo(input()->mediaType(), &in);
    int w = 0, h = 0;
    outputSize(in.width, in.height, &w, &h);
    // Crop, aspect, quality and frame rate are read for each picture, so only a changed size needs
    // a new connection.
    if (w == now.width && h == now.height) return S_OK;
    if (!isStopped()) return VFW_E_NOT_STOPPED;
    IFilterGraph* g = graph();
    if (!g) return E_UNEXPECTED;
    // The peer pin is fetched before disconnecting, since the output no longer knows it
    // afterwards.
    com::ComPtr<IPin> down(output()->connected());
    IPin* out = output();
    // A graph disconnects one pin at a time, so both ends have to be released.
    g->Disconnect(out);
    g->Disconnect(down.get());
    // No media type is given, so the pins negotiate again and getOutputType offers the new size.
    // If this fails the pins stay disconnected and the caller gets the error.
    return g->ConnectDirect(out, down.get(), nullptr);
}

// ---- deinterlacers ----

Deinterlacer::Deinterlacer(bool secondKind)
    : RawVideoTransform(secondKind ? CLSID_DeInterlace2 : CLSID_KivoDeInterlace),
      second_(secondKind),
      mode_(DEINTERLACE_BLEND),
      enabled_(1) {}

// The class has several interface bases, each at its own place in the object, so the cast must
// name exactly the interface asked for. Each kind answers only its own controls and passes other
// requests to the base.
HRESULT Deinterlacer::queryOtherInterface(REFIID riid, void** ppv) {
    if (!second_) {
        if (riid == com::uuidOf<ICLVidFxBypassControl>()) *ppv = static_cast<ICLVidFxBypassControl*>(this);
        if (riid == com::uuidOf<ICLEagleVisionControl>()) *ppv = static_cast<ICLEagleVisionControl*>(this);
        if (riid == com::uuidOf<ICLDeinterlaceControl>()) *ppv = static_cast<ICLDeinterlaceControl*>(this);
    } else if (riid == com::uuidOf<IDeinterlaceControl2>()) {
        *ppv = static_cast<IDeinterlaceControl2*>(this);
    }
    if (*ppv) {
        AddRef();
        return S_OK;
    }
    return RawVideoTransform::queryOtherInterface(riid, ppv);
}

// A deinterlacer keeps the layout it is given.
const GUID* Deinterlacer::outputSubtype(int position, const GUID& inputSubtype) {
    // Points at the caller's subtype, so it must not be kept beyond that object. With one entry,
    // input and output share a subtype.
    return position == 0 ? &inputSubtype : nullptr;
}

// Generates a getter and setter pair under lock_. Both limits are inclusive, and a refused value
// leaves the old one in place.
#define KIVO_DEINTERLACE_VALUE(Get, Set, member, lo, hi) \
    STDMETHODIMP Deinterlacer::Get(int* v) {             \
        if (!v) return E_POINTER;                        \
        std::lock_guard<std::mutex> g(lock_);            \
        *v = member;                                     \
        return S_OK;                                     \
    }                                                    \
    STDMETHODIMP Deinterlacer::Set(int v) {              \
        if (v < lo || v > hi) return E_INVALIDARG;       \
        std::lock_guard<std::mutex> g(lock_);            \
        member = v;                                      \
        return S_OK;                                     \
    }
KIVO_DEINTERLACE_VALUE(getBypass, setBypass, bypass_, 0, 1)
KIVO_DEINTERLACE_VALUE(getSharpen, setSharpen, sharpen_, 0, 3)
KIVO_DEINTERLACE_VALUE(getMode, setMode, mode_, 0, 2)
KIVO_DEINTERLACE_VALUE(getFieldOrder, setFieldOrder, topFirst_, 0, 1)
KIVO_DEINTERLACE_VALUE(getEnabled, setEnabled, enabled_, 0, 1)
#undef KIVO_DEINTERLACE_VALUE

void Deinterlacer::process(const RawVideo& layout, BYTE* picture) {
    int bypass, sharpen, mode, topFirst, enabled;
    {
        std::lock_guard<std::mutex> g(lock_);
        // All settings are copied at once, so a control call in the middle of a picture cannot mix
        // old and new values.
        bypass = bypass_, sharpen = sharpen_, mode = mode_, topFirst = topFirst_, enabled = enabled_;
    }
    // Bypass skips sharpening as well as deinterlacing.
    if (bypass) return;
    if (enabled && mode != DEINTERLACE_WEAVE) {
        for (const Plane& pl : planesOf(layout, picture)) {
            if (mode == DEINTERLACE_BLEND)
                blendPlane(pl);
            else
                adaptivePlane(pl, topFirst != 0);
        }
    }
    // Sharpening comes last, so it works on the deinterlaced lines, and it also runs when
    // deinterlacing is disabled or set to weave.
    if (sharpen) sharpenLuma(layout, picture, sharpen);
}

// ---- colour converter ----

ColorConverter::ColorConverter() : RawVideoTransform(CLSID_ColorConverter) {}

}  // namespace kivo::codecs
