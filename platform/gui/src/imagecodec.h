// Picture files in and out of the GDI bitmaps' pixel layouts (BMP, JPEG through libjpeg).
#pragma once

#include <QImage>
#include <string>

#include "gui/classes.h"

namespace kivo::gui::detail {

// EInvalidGraphic for anything that is not a complete, consistent BMP; bits: the pixel format.
QImage decodeBmp(const unsigned char* data, size_t size, int* bits);
std::string encodeBmp(const QImage& image, int bits);
// A 24-bit image (BGR888), or grey when asked; EInvalidGraphic for a broken or truncated file.
QImage decodeJpeg(const unsigned char* data, size_t size, bool grayscale);
std::string encodeJpeg(const QImage& image, int quality, bool grayscale);
// A picture or bitmap-list file into `into`, bounded as such files are; EFOpenError naming the file and
// the reason for a folder, a device, a file beyond the bound or one that cannot be read.
void loadPictureFile(const std::string& path, vcl::TMemoryStream* into);

}  // namespace kivo::gui::detail
