// Raw picture conversion, field blending and snapshots.
#include "PictureTools.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kivo::codecs {

// Turns decoded pictures into raw buffers with swscale, paints black, blends the lines of
// interlaced pictures and makes DIB snapshots. Both converters lay an AVFrame over the caller's
// buffer with wrapRawPicture, so swscale writes straight into that buffer. They keep the scaler
// context in the caller's pointer, which the caller has to free in the end; dibOf goes through
// convertPicture with a short-lived context of its own. Output formats are offered by position
// from 0, and null ends the list.
const GUID* rawOutputSubtype(int position) {
    static const GUID* const kOrder[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB32,
                                         &MEDIASUBTYPE_RGB24};
    if (position < 0 || position >= 4) return nullptr;
    return kOrder[position];
}

// sws_getCachedContext reuses the context while sizes, formats and flags stay the same and
// otherwise frees it and builds another. So *sws must be null or come from an earlier call.
bool convertPicture(SwsContext** sws, const AVFrame* src, const RawVideo& out, BYTE* dest, LONG destSize,
                    int scaleFlags) {
    AVFrame dst{};
    if (!wrapRawPicture(out, dest, destSize, &dst)) return false;
    *sws = sws_getCachedContext(*sws, src->width, src->height, static_cast<AVPixelFormat>(src->format),
                                out.width, out.height, out.pixfmt, scaleFlags, nullptr, nullptr, nullptr);
    if (!*sws) return false;
    sws_scale(*sws, src->data, src->linesize, 0, src->height, dst.data, dst.linesize);
    return true;
}

bool convertPictureInto(SwsContext** sws, const AVFrame* src, const RawVideo& out, BYTE* dest, LONG destSize,
                        int x, int y, int w, int h, int scaleFlags) {
    AVFrame dst{};
    if (!wrapRawPicture(out, dest, destSize, &dst) || w <= 0 || h <= 0) return false;
    // 4:2:0 chroma is halved both ways, so odd values would fall between chroma samples. For
    // example x = 5 becomes 4, and chroma then starts at column 2.
    x &= ~1, y &= ~1, w &= ~1, h &= ~1;
    if (x + w > out.width || y + h > out.height) return false;
    switch (out.pixfmt) {
        case AV_PIX_FMT_YUV420P:
            dst.data[0] += static_cast<ptrdiff_t>(y) * dst.linesize[0] + x;
            for (int p = 1; p < 3; ++p)
                dst.data[p] += static_cast<ptrdiff_t>(y / 2) * dst.linesize[p] + x / 2;
            break;
        case AV_PIX_FMT_NV12:
            dst.data[0] += static_cast<ptrdiff_t>(y) * dst.linesize[0] + x;
            // An NV12 chroma row holds U and V in turn, two bytes for two pixels, so its byte
            // offset is x and not x / 2.
            dst.data[1] += static_cast<ptrdiff_t>(y / 2) * dst.linesize[1] + x;
            break;
        default: {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(out.pixfmt);
            // A packed layout steps by whole pixels: with BGR24, x = 10 moves the start by 30
            // bytes.
            int bytes = d ? av_get_padded_bits_per_pixel(d) / 8 : 2;
            dst.data[0] += static_cast<ptrdiff_t>(y) * dst.linesize[0] + static_cast<ptrdiff_t>(x) * bytes;
            break;
        }
    }
    *sws = sws_getCachedContext(*sws, src->width, src->height, static_cast<AVPixelFormat>(src->format), w, h,
                                out.pixfmt, scaleFlags, nullptr, nullptr, nullptr);
    if (!*sws) return false;
    sws_scale(*sws, src->data, src->linesize, 0, src->height, dst.data, dst.linesize);
    return true;
}

// Black is luma 16 with neutral chroma 128 in the YUV layouts and zero bytes elsewhere. The 4:2:0
// case counts on luma rows without padding, so everything after width * height bytes is chroma.
void fillBlack(const RawVideo& v, BYTE* p) {
    size_t luma = static_cast<size_t>(v.width) * v.height;
    switch (v.pixfmt) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_NV12:
            std::memset(p, 16, luma);
            std::memset(p + luma, 128, static_cast<size_t>(v.imageSize) - luma);
            break;
        case AV_PIX_FMT_YUYV422:
        case AV_PIX_FMT_YVYU422:
            for (size_t i = 0; i + 1 < static_cast<size_t>(v.imageSize); i += 2) p[i] = 16, p[i + 1] = 128;
            break;
        case AV_PIX_FMT_UYVY422:
            for (size_t i = 0; i + 1 < static_cast<size_t>(v.imageSize); i += 2) p[i] = 128, p[i + 1] = 16;
            break;
        default:
            std::memset(p, 0, static_cast<size_t>(v.imageSize));
            break;
    }
}

void blendFields(AVFrame* f) {
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return;
    for (int plane = 0; plane < 3; ++plane) {
        int w = plane ? (f->width + 1) / 2 : f->width;
        int h = plane ? (f->height + 1) / 2 : f->height;
        int stride = f->linesize[plane];
        uint8_t* p = f->data[plane];
        if (!p || h < 3) continue;
        std::vector<uint8_t> prev(p, p + w);  // the original of the line above
        // The first and last lines lack a neighbour on one side and stay as they are.
        for (int y = 1; y < h - 1; ++y) {
            uint8_t* line = p + static_cast<ptrdiff_t>(y) * stride;
            const uint8_t* below = line + stride;
            for (int x = 0; x < w; ++x) {
                uint8_t cur = line[x];
                // The + 2 rounds to nearest: 50 between two lines of 10 gives (10 + 100 + 10 + 2)
                // / 4 = 30.
                line[x] = static_cast<uint8_t>((prev[x] + 2 * cur + below[x] + 2) / 4);
                prev[x] = cur;
            }
        }
    }
}

std::vector<BYTE> dibOf(const AVFrame* frame) {
    int w = frame->width, h = frame->height;
    // DIB rows end on a four-byte boundary: a width of 5 needs 15 bytes and gets 16.
    int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * h);
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    bih->biSize = sizeof(BITMAPINFOHEADER);
    bih->biWidth = w;
    // A positive height means that the bottom row comes first, so out.bottomUp below has to agree
    // with it.
    bih->biHeight = h;
    bih->biPlanes = 1;
    bih->biBitCount = 24;
    bih->biCompression = BI_RGB;
    bih->biSizeImage = static_cast<DWORD>(stride * h);
    RawVideo out;
    out.subtype = MEDIASUBTYPE_RGB24;
    // A 24-bit DIB stores blue first, which swscale calls BGR24.
    out.pixfmt = AV_PIX_FMT_BGR24;
    out.width = w;
    out.height = h;
    out.bottomUp = true;
    out.stride = stride;
    out.imageSize = stride * h;
    SwsContext* sws = nullptr;
    bool ok = convertPicture(&sws, frame, out, dib.data() + sizeof(BITMAPINFOHEADER), out.imageSize);
    sws_freeContext(sws);
    // An empty vector tells the caller that the conversion failed.
    if (!ok) dib.clear();
    return dib;
}

}  // namespace kivo::codecs
