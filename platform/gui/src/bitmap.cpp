// TGraphic, TBitmap (a GDI bitmap in its own pixel format), TJPEGImage and TPicture.
#include <cstring>

#include "gdi_internal.h"
#include "gui/graphics.h"
#include "imagecodec.h"
#include "win/files.h"

using kivo::gui::detail::BitmapObj;
using kivo::gui::detail::makeBitmap;
using kivo::gui::detail::makeImage;
using kivo::gui::detail::objectAs;

namespace kivo::vcl {
namespace {

// Holds pictures as GDI bitmaps and moves them between files, streams, canvases and each other.
// TBitmap owns one handle, and nearly every change of it goes through replace, which frees the
// canvas's hold, deletes the old bitmap and notifies. TJPEGImage keeps its decoded pixels in an
// inner TBitmap and encodes them again on saving. TPicture owns either kind and forwards its
// change events. Loading decodes first and swaps after, so a decoder that throws leaves the
// earlier picture in place.
int bitsOf(TPixelFormat f) {
    switch (f) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
            return 15;
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        default:
            return 32;
    }
}
// The reverse of bitsOf. 15 and 16 stay apart because their green channels differ in width, and
// depths not listed count as 32.
TPixelFormat formatOf(int bits) {
    switch (bits) {
        case 1:
            return pf1bit;
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        case 15:
            return pf15bit;
        case 16:
            return pf16bit;
        case 24:
            return pf24bit;
        default:
            return pf32bit;
    }
}

// The system's 16-colour palette, for 4-bit bitmaps made in code.
std::vector<QRgb> vgaPalette() {
    static const unsigned char c[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                           {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                           {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::vector<QRgb> p;
    for (auto& e : c) p.push_back(qRgb(e[0], e[1], e[2]));
    return p;
}
// 6x6x6 colour cube and a grey ramp, for 8-bit bitmaps made in code.
std::vector<QRgb> cubePalette() {
    std::vector<QRgb> p;
    // The cube takes 216 entries in steps of 51, and a colour's index is 36r + 6g + b: r=1, g=2,
    // b=3 lands at 51 as (51, 102, 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p.push_back(qRgb(r * 51, g * 51, b * 51));
    // The 40 entries left run from black at i=0 to white at i=39, where 39 * 255 / 39 is 255. The
    // step at i=1 is 6.
    for (int i = 0; p.size() < 256; ++i) p.push_back(qRgb(i * 255 / 39, i * 255 / 39, i * 255 / 39));
    return p;
}

QImage convertTo(const QImage& src, int bits) {
    if (src.isNull()) return src;
    std::vector<QRgb> pal;
    if (bits == 1)
        pal = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    else if (bits == 4)
        pal = vgaPalette();
    else if (bits == 8)
        pal = cubePalette();
    // Only the format and colour table of this image are used, so a converted bitmap matches one
    // that makeImage makes at the same depth.
    QImage blank = makeImage(src.width(), src.height(), bits, &pal);
    if (bits <= 8) return kivo::gui::detail::toIndexed(src, blank.colorTable(), bits == 1);
    return src.convertToFormat(blank.format());
}

}  // namespace

// ---- TGraphic ----
void TGraphic::changed() {
    if (OnChange) OnChange(this);
}
void TGraphic::LoadFromFile(const std::string& path) {
    TMemoryStream m;
    kivo::gui::detail::loadPictureFile(path, &m);
    LoadFromStream(&m);
}
void TGraphic::SaveToFile(const std::string& path) {
    TFileStream f(path, fmCreate);
    SaveToStream(&f);
}

// ---- TBitmap ----
class TBitmapCanvas : public TCanvas {
  public:
    explicit TBitmapCanvas(TBitmap* owner) : owner_(owner) {}
    // Gives up the device context that has the bitmap selected. TBitmap calls this before it
    // replaces, hands out or draws its bitmap.
    void release() { setHandle(nullptr); }

  protected:
    HDC CreateHandle() override {
        HDC dc = CreateCompatibleDC(nullptr);
        // Handle makes a 0x0 bitmap when the owner has none, so there is a bitmap to select.
        SelectObject(dc, owner_->Handle());
        return dc;
    }

  private:
    // Not owned. The owner holds this canvas in canvas_ and destroys it first, so the pointer
    // outlasts its use.
    TBitmap* owner_;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    // The canvas goes first, since its device context may still have the bitmap selected.
    canvas_.reset();
    if (bmp_) DeleteObject(bmp_);
}

static BitmapObj* bitmapObj(HBITMAP h) {
    return objectAs<BitmapObj>(h, OBJ_BITMAP);
}

int TBitmap::Width() const {
    auto* b = bitmapObj(bmp_);
    return b ? b->image.width() : 0;
}
int TBitmap::Height() const {
    auto* b = bitmapObj(bmp_);
    return b ? b->image.height() : 0;
}
TPixelFormat TBitmap::PixelFormat() const {
    auto* b = bitmapObj(bmp_);
    // pfDevice stands for having no bitmap at all. A 0x0 bitmap still reports its own depth.
    return b ? formatOf(b->bits) : pfDevice;
}

// Takes ownership of h, and null empties the bitmap. Passing the handle already held keeps it and
// only notifies.
void TBitmap::replace(HBITMAP h) {
    if (canvas_) canvas_->release();
    if (bmp_ && bmp_ != h) DeleteObject(bmp_);
    bmp_ = h;
    changed();
}

void TBitmap::SetSize(int w, int h) {
    // The product is taken in 64 bits so that it cannot overflow. The limit is 268435456 pixels:
    // 16384x16384 just passes.
    if (w < 0 || h < 0 || static_cast<int64_t>(w) * h > (1 << 28))
        throw EOutOfResources("Not enough storage");
    auto* b = bitmapObj(bmp_);
    int bits = b ? b->bits : 32;
    // An unchanged size returns before replace, so the canvas keeps its context and OnChange does
    // not fire.
    if (b && b->image.width() == w && b->image.height() == h) return;
    std::vector<QRgb> pal;
    // The existing colour table is carried over, because the rows copied below hold indexes into
    // it. The built-in palettes serve only a bitmap without a table.
    if (b && !b->image.colorTable().isEmpty()) {
        auto t = b->image.colorTable();
        pal.assign(t.begin(), t.end());
    } else if (bits == 8) {
        pal = cubePalette();
    } else if (bits == 4) {
        pal = vgaPalette();
    }
    QImage img = makeImage(w, h, bits, &pal);
    if (b && !b->image.isNull()) {
        // Keep what was drawn, as the class library does.
        int rows = std::min(h, b->image.height());
        int cols = std::min(w, b->image.width());
        // Bytes of each row to copy. At 1 bit, 10 columns need (10 + 7) / 8 = 2 bytes. 4-bit
        // images hold one index per byte in memory, so they count like 8-bit ones. Deeper formats
        // copy the shorter of the two row lengths.
        int bytes = bits == 1   ? (cols + 7) / 8
                    : bits <= 8 ? cols
                                : std::min(img.bytesPerLine(), b->image.bytesPerLine());
        for (int y = 0; y < rows; ++y) std::memcpy(img.scanLine(y), b->image.constScanLine(y), bytes);
    }
    replace(makeBitmap(std::move(img), bits));
}
void TBitmap::setWidth(int w) {
    SetSize(w, Height());
}
void TBitmap::setHeight(int h) {
    SetSize(Width(), h);
}

void TBitmap::setPixelFormat(TPixelFormat f) {
    int bits = bitsOf(f);
    auto* b = bitmapObj(bmp_);
    if (!b) {
        std::vector<QRgb> pal = bits == 4 ? vgaPalette() : bits == 8 ? cubePalette() : std::vector<QRgb>{};
        // An empty bitmap records the wanted depth, which a later SetSize reads back from it.
        replace(makeBitmap(makeImage(0, 0, bits, &pal), bits));
        return;
    }
    // Asking for the current depth does nothing, so the pixels and a custom colour table survive.
    if (b->bits == bits) return;
    replace(makeBitmap(convertTo(b->image, bits), bits));
}

// Rows count from the top, and a 4-bit row has one index per byte. The pointer refers to the
// current bitmap and must not be kept across a change of size, format or handle.
void* TBitmap::ScanLine(int y) {
    auto* b = bitmapObj(bmp_);
    if (!b || y < 0 || y >= b->image.height()) throw EInvalidGraphic("Scan line index out of range");
    return b->image.scanLine(y);
}

TCanvas* TBitmap::Canvas() {
    // Made once and kept until the TBitmap is destroyed. A new bitmap only releases its handle, so
    // a caller's canvas pointer remains usable after a resize.
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(this);
    return canvas_.get();
}

HBITMAP TBitmap::Handle() {
    // A caller gets a real handle even from an empty TBitmap, which goes on owning it.
    if (!bmp_) bmp_ = makeBitmap(makeImage(0, 0, 32), 32);
    return bmp_;
}
void TBitmap::setHandle(HBITMAP h) {
    // Checked before replace, so a wrong handle throws and leaves the present bitmap alone. A
    // valid one becomes owned.
    if (h && !bitmapObj(h)) throw EInvalidGraphic("Invalid bitmap handle");
    replace(h);
}
HBITMAP TBitmap::ReleaseHandle() {
    if (canvas_) canvas_->release();
    HBITMAP h = bmp_;
    // Cleared without a delete, as the caller now owns the handle. OnChange does not fire.
    bmp_ = nullptr;
    return h;
}

TColor TBitmap::TransparentColor() {
    // clDefault means that no colour was chosen. The pixel is then read anew on each call, so the
    // answer follows what is drawn there.
    if (transparentColor_ != clDefault) return transparentColor_;
    // The bottom-left pixel, as the class library picks it.
    if (Width() == 0 || Height() == 0) return clDefault;
    return Canvas()->Pixels(0, Height() - 1);
}

void TBitmap::Assign(TPersistent* Source) {
    if (!Source) {
        replace(nullptr);
        return;
    }
    if (auto* src = dynamic_cast<TBitmap*>(Source)) {
        if (src == this) return;
        auto* b = bitmapObj(src->bmp_);
        // A deep copy at the same depth, so later drawing on one bitmap does not show in the
        // other.
        replace(b ? makeBitmap(b->image.copy(), b->bits) : nullptr);
        transparentColor_ = src->transparentColor_;
        transparent_ = src->transparent_;
        return;
    }
    if (auto* jpg = dynamic_cast<TJPEGImage*>(Source)) {
        // AssignTo comes back into this method with the JPEG's inner TBitmap and takes the branch
        // above.
        jpg->AssignTo(this);
        return;
    }
    TPersistent::Assign(Source);
}

void TBitmap::LoadFromStream(TStream* s) {
    std::string data = s->ReadAll();
    int bits = 32;
    QImage img =
        kivo::gui::detail::decodeBmp(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &bits);
    // The decoder sets the depth, which may differ from the file's: a 16-bit file with 5-5-5 masks
    // gives 15.
    replace(makeBitmap(std::move(img), bits));
}

void TBitmap::SaveToStream(TStream* s) {
    // Handle, unlike bmp_, supplies a bitmap when there is none, so b is not null here.
    auto* b = bitmapObj(Handle());
    std::string data = kivo::gui::detail::encodeBmp(b->image, b->bits);
    s->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TBitmap::DrawTo(HDC dc, const TRect& r) {
    HDC src = CreateCompatibleDC(nullptr);
    // GDI lets a bitmap be selected into only one device context at a time, so the canvas must let
    // go before src takes it.
    if (canvas_) canvas_->release();
    SelectObject(src, Handle());
    if (transparent_)
        TransparentBlt(dc, r.left, r.top, r.Width(), r.Height(), src, 0, 0, Width(), Height(),
                       ColorToRGB(TransparentColor()));
    else
        StretchBlt(dc, r.left, r.top, r.Width(), r.Height(), src, 0, 0, Width(), Height(), SRCCOPY);
    DeleteDC(src);
}

// ---- TJPEGImage ----
TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;
int TJPEGImage::Width() const {
    return pixels_.Width();
}
int TJPEGImage::Height() const {
    return pixels_.Height();
}
void TJPEGImage::setCompressionQuality(int q) {
    // Out-of-range values are pulled in: 0 becomes 1 and 250 becomes 100.
    quality_ = std::clamp(q, 1, 100);
}
void TJPEGImage::Assign(TPersistent* Source) {
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        pixels_.Assign(b);
        // Only the inner copy is converted, so the source keeps its own depth.
        pixels_.setPixelFormat(pf24bit);
        changed();
        return;
    }
    if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
        pixels_.Assign(&j->pixels_);
        quality_ = j->quality_;
        grayscale_ = j->grayscale_;
        changed();
        return;
    }
    TPersistent::Assign(Source);
}
void TJPEGImage::AssignTo(TBitmap* b) const {
    // The cast only satisfies Assign's parameter type: with a TBitmap as source, Assign just reads
    // it.
    b->Assign(const_cast<TBitmap*>(&pixels_));
}
void TJPEGImage::LoadFromStream(TStream* s) {
    std::string data = s->ReadAll();
    QImage img = kivo::gui::detail::decodeJpeg(reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), grayscale_);
    pixels_.setHandle(makeBitmap(std::move(img), 24));
    changed();
}
void TJPEGImage::SaveToStream(TStream* s) {
    if (pixels_.Empty()) throw EInvalidGraphic("JPEG error: no picture");
    auto* b = bitmapObj(pixels_.Handle());
    std::string data = kivo::gui::detail::encodeJpeg(b->image, quality_, grayscale_);
    s->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}
void TJPEGImage::DrawTo(HDC dc, const TRect& r) {
    pixels_.DrawTo(dc, r);
}

// ---- TPicture ----
TPicture::TPicture() = default;
TPicture::~TPicture() = default;
void TPicture::changed() {
    if (OnChange) OnChange(this);
}
TBitmap* TPicture::Bitmap() {
    auto* b = dynamic_cast<TBitmap*>(graphic_.get());
    // A bitmap already held is returned as is. Otherwise the picture turns into one: a JPEG's
    // pixels are copied, and the JPEG object is destroyed when graphic_ is replaced, so pointers
    // to it end here.
    if (b) return b;
    auto nb = std::make_unique<TBitmap>();
    if (graphic_) {
        if (auto* j = dynamic_cast<TJPEGImage*>(graphic_.get())) j->AssignTo(nb.get());
    }
    b = nb.get();
    // Hooked up after the copy, so the conversion itself raises no change event.
    b->OnChange = [this](TObject*) { changed(); };
    graphic_ = std::move(nb);
    return b;
}
void TPicture::setBitmap(TBitmap* b) {
    Bitmap()->Assign(b);
    changed();
}
void TPicture::setGraphic(TGraphic* g) {
    if (!g) {
        graphic_.reset();
    } else if (dynamic_cast<TBitmap*>(g)) {
        auto nb = std::make_unique<TBitmap>();
        // The copy is finished before graphic_ gives up its old object, so g may be the very
        // graphic this picture holds.
        nb->Assign(g);
        graphic_ = std::move(nb);
    } else if (dynamic_cast<TJPEGImage*>(g)) {
        auto nj = std::make_unique<TJPEGImage>();
        nj->Assign(g);
        graphic_ = std::move(nj);
    } else {
        throw EInvalidGraphic("Unsupported graphic");
    }
    graphic_->OnChange = [this](TObject*) { changed(); };
    changed();
}
void TPicture::LoadFromStream(TStream* s) {
    int64_t start = s->Position();
    unsigned char sig[2] = {0, 0};
    s->Read(sig, 2);
    // The two signature bytes are only peeked at, since the decoder has to see the stream from its
    // start. A stream shorter than that leaves zeros in sig, matches neither kind and throws.
    s->setPosition(start);
    std::unique_ptr<TGraphic> g;
    if (sig[0] == 'B' && sig[1] == 'M')
        g = std::make_unique<TBitmap>();
    else if (sig[0] == 0xFF && sig[1] == 0xD8)
        g = std::make_unique<TJPEGImage>();
    else
        throw EInvalidGraphic("Unknown picture file extension");
    g->LoadFromStream(s);
    graphic_ = std::move(g);
    graphic_->OnChange = [this](TObject*) { changed(); };
    changed();
}
void TPicture::LoadFromFile(const std::string& path) {
    TMemoryStream m;
    kivo::gui::detail::loadPictureFile(path, &m);
    LoadFromStream(&m);
}
void TPicture::SaveToFile(const std::string& path) {
    if (!graphic_) throw EInvalidGraphic("No picture");
    // The held graphic decides the format, not the extension: a JPEG saved as "a.bmp" is still
    // written as JPEG.
    graphic_->SaveToFile(path);
}
void TPicture::Assign(TPersistent* Source) {
    if (!Source) return setGraphic(nullptr);
    if (auto* p = dynamic_cast<TPicture*>(Source)) return setGraphic(p->graphic_.get());
    if (auto* g = dynamic_cast<TGraphic*>(Source)) return setGraphic(g);
    TPersistent::Assign(Source);
}

}  // namespace kivo::vcl

namespace kivo::gui::detail {

void loadPictureFile(const std::string& path, vcl::TMemoryStream* into) {
    constexpr size_t kMaxPictureFile = 64 * 1024 * 1024;  // a 4096x4096 bitmap of 32 bits
    std::string host = kivo::win::toHostPath(path);
    // A path with no host form is tried as it was given.
    if (host.empty()) host = path;
    std::string data, why;
    if (!kivo::win::readBoundedFile(host, kMaxPictureFile, &data, &why))
        throw vcl::EFOpenError("Cannot open file \"" + path + "\". " + why);
    into->Clear();
    into->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing leaves the position at the end, and the loaders read from the current position.
    into->setPosition(0);
}

}  // namespace kivo::gui::detail
