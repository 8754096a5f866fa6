// The template library's image on the GDI bitmaps and the BMP and JPEG codecs.
#include "gui/atlimage.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "gdi_internal.h"
#include "gui/sysutils.h"
#include "imagecodec.h"

namespace kivo::atl {

using kivo::gui::detail::BitmapObj;
using kivo::gui::detail::objectAs;

namespace {
// Wraps one GDI bitmap handle with loading, saving, pixel access and drawing. The handle is looked
// up as a BitmapObj for direct reads, while drawing goes through a memory device context that
// exists only while dcUses_ is above zero. Each GetDC that succeeds needs its ReleaseDC. Load,
// Create and Attach destroy the bitmap held before, and Detach gives it away.
BitmapObj* bitmapOf(HBITMAP h) {
    return h ? objectAs<BitmapObj>(h, OBJ_BITMAP) : nullptr;
}
}  // namespace

HRESULT CImage::Load(const std::string& path) {
    Destroy();
    kivo::vcl::TMemoryStream file;
    try {
        kivo::gui::detail::loadPictureFile(path, &file);
        const auto* bytes = static_cast<const unsigned char*>(file.Memory());
        const size_t size = static_cast<size_t>(file.Size());
        // FF D8 starts a JPEG, which is kept at 24 bits. Anything else goes to the BMP decoder,
        // which reports the depth to keep.
        if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
            bitmap_ = kivo::gui::detail::makeBitmap(kivo::gui::detail::decodeJpeg(bytes, size, false), 24);
        } else {
            int bits = 32;
            QImage img = kivo::gui::detail::decodeBmp(bytes, size, &bits);
            bitmap_ = kivo::gui::detail::makeBitmap(std::move(img), bits);
        }
    } catch (const kivo::vcl::Exception&) {
        bitmap_ = nullptr;
        return E_FAIL;
    }
    return bitmap_ ? S_OK : E_FAIL;
}

HRESULT CImage::Save(const std::string& path, ImageFormat format) const {
    BitmapObj* b = bitmapOf(bitmap_);
    if (!b) return E_FAIL;
    if (format == ImageFormat::ByExtension) {
        // With no dot in the path, find_last_of gives npos, and min turns that into an empty
        // extension, so the file is written as BMP. "photo.JPG" gives ".jpg" and so JPEG.
        std::string ext = path.substr(std::min(path.size(), path.find_last_of('.')));
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        format = ext == ".jpg" || ext == ".jpeg" ? ImageFormat::Jpeg : ImageFormat::Bmp;
    }
    std::string data;
    try {
        // Encoding comes before the file is opened, so a failure here leaves an existing file
        // untouched.
        data = format == ImageFormat::Jpeg ? kivo::gui::detail::encodeJpeg(b->image, 90, false)
                                           : kivo::gui::detail::encodeBmp(b->image, b->bits);
    } catch (const kivo::vcl::Exception&) {
        return E_FAIL;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return out.good() ? S_OK : E_FAIL;
}

BOOL CImage::Create(int width, int height, int bpp, DWORD) {
    Destroy();
    if (width <= 0 || height == 0) return FALSE;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return FALSE;
    // The sign of the height is dropped: -50 makes an image of 50 rows.
    bitmap_ = kivo::gui::detail::makeBitmap(kivo::gui::detail::makeImage(width, std::abs(height), bpp), bpp);
    return bitmap_ != nullptr;
}

void CImage::Destroy() {
    while (dcUses_ > 0) ReleaseDC();
    // The loop above has selected the bitmap out of the device context, as GDI requires before it
    // is deleted.
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
}
void CImage::Attach(HBITMAP bitmap) {
    Destroy();
    // The image owns the handle from here on and deletes it in Destroy.
    bitmap_ = bitmap;
}
HBITMAP CImage::Detach() {
    while (dcUses_ > 0) ReleaseDC();
    HBITMAP b = bitmap_;
    bitmap_ = nullptr;
    // Ownership passes to the caller, and the image is left empty.
    return b;
}

int CImage::GetWidth() const {
    BitmapObj* b = bitmapOf(bitmap_);
    return b ? b->image.width() : 0;
}
int CImage::GetHeight() const {
    BitmapObj* b = bitmapOf(bitmap_);
    return b ? b->image.height() : 0;
}
int CImage::GetBPP() const {
    BitmapObj* b = bitmapOf(bitmap_);
    // 15 and 16 bits both take two bytes a pixel, so both are reported as 16.
    return b ? (b->bits == 15 ? 16 : b->bits) : 0;
}
int CImage::GetPitch() const {
    BitmapObj* b = bitmapOf(bitmap_);
    return b ? static_cast<int>(b->image.bytesPerLine()) : 0;
}
void* CImage::GetBits() {
    BitmapObj* b = bitmapOf(bitmap_);
    return b ? b->image.bits() : nullptr;
}
COLORREF CImage::GetPixel(int x, int y) const {
    BitmapObj* b = bitmapOf(bitmap_);
    // An empty image and a point outside it give the same CLR_INVALID.
    if (!b || !b->image.valid(x, y)) return CLR_INVALID;
    return kivo::gui::detail::colorref(b->image.pixel(x, y));
}
void CImage::SetPixel(int x, int y, COLORREF c) {
    HDC dc = GetDC();
    ::SetPixel(dc, x, y, c);
    ReleaseDC();
}

HDC CImage::GetDC() const {
    if (!bitmap_) return nullptr;
    // Nested calls share one context: a BitBlt made while the caller holds the DC takes the count
    // from 1 to 2 and back to 1.
    if (dcUses_++ == 0) {
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap_);
    }
    return dc_;
}
void CImage::ReleaseDC() const {
    if (dcUses_ == 0 || --dcUses_ > 0) return;
    // The first bitmap goes back in before the context is deleted, which frees the image's own
    // bitmap for other contexts.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    dc_ = nullptr;
}

BOOL CImage::BitBlt(HDC dest, int x, int y, DWORD rop) const {
    return BitBlt(dest, x, y, GetWidth(), GetHeight(), 0, 0, rop);
}
BOOL CImage::BitBlt(HDC dest, int xd, int yd, int w, int h, int xs, int ys, DWORD rop) const {
    HDC src = GetDC();
    if (!src) return FALSE;
    BOOL ok = ::BitBlt(dest, xd, yd, w, h, src, xs, ys, rop);
    ReleaseDC();
    return ok;
}
BOOL CImage::Draw(HDC dest, int x, int y) const {
    return BitBlt(dest, x, y, SRCCOPY);
}
BOOL CImage::Draw(HDC dest, const RECT& to) const {
    HDC src = GetDC();
    if (!src) return FALSE;
    // The whole image is scaled to the rectangle: one from (10, 10) to (110, 60) gets it at
    // 100x50.
    BOOL ok = ::StretchBlt(dest, to.left, to.top, to.right - to.left, to.bottom - to.top, src, 0, 0,
                           GetWidth(), GetHeight(), SRCCOPY);
    ReleaseDC();
    return ok;
}

}  // namespace kivo::atl
