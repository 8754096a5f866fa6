// JPEG through libjpeg: errors and a premature end of data become EInvalidGraphic.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "gui/sysutils.h"
#include "imagecodec.h"

namespace kivo::gui::detail {
namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// A truncated file, or one whose end marker comes before the picture's end, is an error here, not
// a grey lower half.
void onMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        onError(cinfo);
}

// Every coded 8x8 block of the first component costs at least one bit, so a file cannot hold more
// than 512 pixels a byte (twice that is allowed); beyond the cap a picture is refused whatever its
// file, so that a small file cannot make the reader allocate much before the first pixel.
constexpr uint64_t kPixelsPerByte = 1024;
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

bool plausibleSize(const jpeg_decompress_struct& cinfo, size_t fileSize) {
    const uint64_t pixels = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
    return pixels > 0 && pixels <= kMaxPixels && pixels <= fileSize * kPixelsPerByte;
}

}  // namespace

QImage decodeJpeg(const unsigned char* data, size_t size, bool grayscale) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) throw kivo::vcl::EInvalidGraphic("JPEG error #42");
    jpeg_decompress_struct cinfo{};
    ErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    // Only heap state changes after setjmp, so nothing is indeterminate after a longjmp.
    auto out = std::make_unique<QImage>();
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw kivo::vcl::EInvalidGraphic(std::string("JPEG error: ") + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!plausibleSize(cinfo, size)) {
        jpeg_destroy_decompress(&cinfo);
        throw kivo::vcl::EInvalidGraphic("JPEG error: bad size");
    }
    cinfo.out_color_space = grayscale ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // Allocated only after the header was accepted; freed by QImage if a longjmp comes.
    QImage& img = *out;
    img = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                 grayscale ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    if (img.isNull()) {
        jpeg_destroy_decompress(&cinfo);
        throw kivo::vcl::EInvalidGraphic("JPEG error: out of memory");
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rowp = img.scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &rowp, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (grayscale) return img.convertToFormat(QImage::Format_BGR888);
    return std::move(img);
}

std::string encodeJpeg(const QImage& src, int quality, bool grayscale) {
    const QImage img = src.convertToFormat(grayscale ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    jpeg_compress_struct cinfo{};
    ErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    struct Dest {
        unsigned char* buf = nullptr;
        unsigned long len = 0;
    };
    auto dest = std::make_unique<Dest>();
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(dest->buf);
        throw kivo::vcl::EInvalidGraphic(std::string("JPEG error: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &dest->buf, &dest->len);
    cinfo.image_width = static_cast<JDIMENSION>(img.width());
    cinfo.image_height = static_cast<JDIMENSION>(img.height());
    cinfo.input_components = grayscale ? 1 : 3;
    cinfo.in_color_space = grayscale ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rowp = const_cast<JSAMPROW>(img.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &rowp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(dest->buf), dest->len);
    std::free(dest->buf);
    return out;
}

}  // namespace kivo::gui::detail
