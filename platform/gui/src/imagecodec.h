// Picture files in and out of the GDI bitmaps' pixel layouts (BMP, JPEG through libjpeg).
#pragma once

#include <QImage>
#include <string>

namespace kivo::gui::detail {

// EInvalidGraphic for anything that is not a complete, consistent BMP; bits: the pixel format.
QImage decodeBmp(const unsigned char* data, size_t size, int* bits);
std::string encodeBmp(const QImage& image, int bits);
// A 24-bit image (BGR888), or grey when asked; EInvalidGraphic for a broken or truncated file.
QImage decodeJpeg(const unsigned char* data, size_t size, bool grayscale);
std::string encodeJpeg(const QImage& image, int quality, bool grayscale);

}  // namespace kivo::gui::detail
