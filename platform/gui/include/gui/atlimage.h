// The template library's image: a device-independent bitmap loaded from and saved to BMP and
// JPEG files, with its pixels, a DC and blits. Rows are kept top-down (GetPitch is positive);
// address row y as GetBits() + y * GetPitch(), which holds for either order.
#pragma once

#include <string>

#include "com/hresult.h"
#include "gui/gdi.h"
#include "win/types.h"

namespace kivo::atl {

enum class ImageFormat { ByExtension, Bmp, Jpeg };

class CImage {
  public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() { Destroy(); }

    // BMP or JPEG by the file's content; E_FAIL for a missing, broken or truncated file.
    HRESULT Load(const std::string& path);
    // By the name's extension (".jpg"/".jpeg": JPEG, else BMP) unless a format is given.
    HRESULT Save(const std::string& path, ImageFormat format = ImageFormat::ByExtension) const;
    // bpp 1, 4, 8, 16, 24 or 32; a negative height is accepted as the system's top-down form.
    BOOL Create(int width, int height, int bpp, DWORD flags = 0);
    void Destroy();
    void Attach(HBITMAP bitmap);
    HBITMAP Detach();
    bool IsNull() const { return bitmap_ == nullptr; }
    operator HBITMAP() const { return bitmap_; }

    int GetWidth() const;
    int GetHeight() const;
    int GetBPP() const;
    int GetPitch() const;
    void* GetBits();
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF c);

    // A memory DC with the image selected, until the matching ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;
    BOOL BitBlt(HDC dest, int x, int y, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC dest, int xDest, int yDest, int width, int height, int xSrc, int ySrc,
                DWORD rop = SRCCOPY) const;
    BOOL Draw(HDC dest, int x, int y) const;
    BOOL Draw(HDC dest, const RECT& to) const;

  private:
    HBITMAP bitmap_ = nullptr;
    mutable HDC dc_ = nullptr;
    mutable HGDIOBJ old_ = nullptr;
    mutable int dcUses_ = 0;
};

}  // namespace kivo::atl

using kivo::atl::CImage;  // NOLINT: the library's name is global, as its own header makes it
