// Colours, fonts, pens, brushes, the canvas (drawing through a GDI DC) and the graphics: TBitmap,
// TJPEGImage and TPicture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/classes.h"
#include "gui/gdi.h"

namespace kivo::vcl {

// 0x00BBGGRR; 0x80000000 | COLOR_x names a system colour.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;
constexpr TColor clSysBase = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSysBase | COLOR_SCROLLBAR, clBackground = clSysBase | COLOR_BACKGROUND,
                 clWindow = clSysBase | COLOR_WINDOW, clWindowText = clSysBase | COLOR_WINDOWTEXT,
                 clHighlight = clSysBase | COLOR_HIGHLIGHT, clHighlightText = clSysBase | COLOR_HIGHLIGHTTEXT,
                 clBtnFace = clSysBase | COLOR_BTNFACE, clBtnShadow = clSysBase | COLOR_BTNSHADOW,
                 clGrayText = clSysBase | COLOR_GRAYTEXT, clBtnText = clSysBase | COLOR_BTNTEXT,
                 clBtnHighlight = clSysBase | COLOR_BTNHIGHLIGHT, clInfoBk = clSysBase | COLOR_INFOBK,
                 clInfoText = clSysBase | COLOR_INFOTEXT;
// The RGB value of a colour (system colours resolved).
COLORREF ColorToRGB(TColor c);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;  // a set of TFontStyle bits
using TFontCharset = unsigned char;
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical };
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TGraphicsObject : public TPersistent {
  public:
    TNotifyEvent OnChange;
    // Counts the changes, so that a canvas makes its GDI objects again only after one.
    unsigned Generation() const { return generation_; }

  protected:
    void changed();

  private:
    unsigned generation_ = 0;
};

class TFont : public TGraphicsObject {
  public:
    TFont();
    const std::string& Name() const { return name_; }
    void setName(const std::string& n);
    // Points at the screen's pixels per inch; Height is pixels (negative: character height).
    int Size() const;
    void setSize(int points);
    int Height() const { return height_; }
    void setHeight(int h);
    TColor Color() const { return color_; }
    void setColor(TColor c);
    TFontStyles Style() const { return style_; }
    void setStyle(TFontStyles s);
    TFontCharset Charset() const { return charset_; }
    void setCharset(TFontCharset c);
    void Assign(TPersistent* Source) override;
    // A new GDI font for these values (the caller deletes it).
    HFONT CreateHandle() const;
    LOGFONTA LogFont() const;

  private:
    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_ = 0;
    TFontCharset charset_ = DEFAULT_CHARSET;
};

class TPen : public TGraphicsObject {
  public:
    TColor Color() const { return color_; }
    void setColor(TColor c);
    int Width() const { return width_; }
    void setWidth(int w);
    TPenStyle Style() const { return style_; }
    void setStyle(TPenStyle s);
    void Assign(TPersistent* Source) override;

  private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
};

class TBitmap;

class TBrush : public TGraphicsObject {
  public:
    ~TBrush() override;
    TColor Color() const { return color_; }
    void setColor(TColor c);
    TBrushStyle Style() const { return style_; }
    void setStyle(TBrushStyle s);
    // A pattern (the brush keeps its own copy).
    TBitmap* Bitmap() const { return bitmap_.get(); }
    void setBitmap(TBitmap* b);
    void Assign(TPersistent* Source) override;

  private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    std::unique_ptr<TBitmap> bitmap_;
};

struct TRect : RECT {
    TRect() : RECT{0, 0, 0, 0} {}
    TRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    TRect(const RECT& r) : RECT(r) {}  // NOLINT
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const TRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
inline TRect Rect(int l, int t, int r, int b) {
    return TRect(l, t, r, b);
}
inline TRect Bounds(int l, int t, int w, int h) {
    return TRect(l, t, l + w, t + h);
}
struct TPoint : POINT {
    TPoint() : POINT{0, 0} {}
    TPoint(int x_, int y_) : POINT{x_, y_} {}
    bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
};
inline TPoint Point(int x, int y) {
    return TPoint(x, y);
}
struct TSize : SIZE {
    TSize() : SIZE{0, 0} {}
    TSize(int w, int h) : SIZE{w, h} {}
};

class TGraphic;

// Draws through a GDI DC: its own (a bitmap's) or one set through setHandle (a window's).
class TCanvas : public TPersistent {
  public:
    TCanvas();
    ~TCanvas() override;
    HDC Handle();
    // A DC that someone else owns (GetDC of a window); null detaches.
    void setHandle(HDC dc);
    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }
    TFont* Font() { return &font_; }
    TColor Pixels(int x, int y);
    void setPixels(int x, int y, TColor c);
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }
    void TextOut(int x, int y, const std::string& text);
    void TextRect(const TRect& r, int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    TSize TextExtent(const std::string& text);
    void Draw(int x, int y, TGraphic* g);
    void StretchDraw(const TRect& r, TGraphic* g);
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);
    void Lock() {}
    void Unlock() {}
    TRect ClipRect();

    TNotifyEvent OnChange;

  protected:
    // A canvas that makes its DC on demand (a bitmap's).
    virtual HDC CreateHandle() { return nullptr; }
    virtual void Changed();
    friend class TBitmap;
    void realize();
    void deselect();

  private:
    HDC dc_ = nullptr;
    bool ownDc_ = false;
    TPen pen_;
    TBrush brush_;
    TFont font_;
    TPoint penPos_;
    HGDIOBJ pen0_ = nullptr, brush0_ = nullptr, font0_ = nullptr;
    HPEN penH_ = nullptr;
    HBRUSH brushH_ = nullptr;
    HFONT fontH_ = nullptr;
    // What realize last selected into dc_, and from which generation of each tool.
    struct Realized {
        HDC dc = nullptr;
        unsigned pen = ~0u, brush = ~0u, font = ~0u;  // none made yet
        HGDIOBJ brushSelected = nullptr;
        COLORREF text = 0, back = 0;
        int mode = 0;
        bool backSet = false, textSet = false;  // set on this DC
    } realized_;
};

class TGraphic : public TPersistent {
  public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void setWidth(int) {}
    virtual void setHeight(int) {}
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    bool Transparent() const { return transparent_; }
    void setTransparent(bool t) { transparent_ = t; }
    // EInvalidGraphic when the data is not a valid picture of this kind; EFOpenError.
    virtual void LoadFromStream(TStream* s) = 0;
    virtual void SaveToStream(TStream* s) = 0;
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);

    TNotifyEvent OnChange;

  protected:
    void changed();
    friend class TCanvas;
    // Draws the picture stretched into r of the DC.
    virtual void DrawTo(HDC dc, const TRect& r) = 0;
    bool transparent_ = false;
};

class TBitmapCanvas;

class TBitmap : public TGraphic {
  public:
    TBitmap();
    ~TBitmap() override;
    int Width() const override;
    int Height() const override;
    void setWidth(int w) override;
    void setHeight(int h) override;
    void SetSize(int w, int h);
    TPixelFormat PixelFormat() const;
    // Converts the pixels (to 1, 4 and 8 bits through the nearest palette colour).
    void setPixelFormat(TPixelFormat f);
    bool Monochrome() const { return PixelFormat() == pf1bit; }
    void setMonochrome(bool m) { setPixelFormat(m ? pf1bit : pfDevice); }
    // Row y from the top, in the pixel format's layout (rows 4-byte aligned; pf4bit rows hold
    // one byte per pixel). Valid until the next size, format or canvas change.
    void* ScanLine(int y);
    TCanvas* Canvas();
    // The GDI bitmap; the TBitmap keeps owning it.
    HBITMAP Handle();
    // Takes over a GDI bitmap (deleting the one it had).
    void setHandle(HBITMAP h);
    HBITMAP ReleaseHandle();
    TColor TransparentColor();
    void setTransparentColor(TColor c) { transparentColor_ = c; }
    void Assign(TPersistent* Source) override;
    void LoadFromStream(TStream* s) override;
    void SaveToStream(TStream* s) override;
    void Dormant() {}
    void FreeImage() {}

  protected:
    void DrawTo(HDC dc, const TRect& r) override;

  private:
    friend class TJPEGImage;
    void replace(HBITMAP h);
    HBITMAP bmp_ = nullptr;
    std::unique_ptr<TBitmapCanvas> canvas_;
    TColor transparentColor_ = clDefault;
};

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };

// Decoded by libjpeg; saved at CompressionQuality (1..100).
class TJPEGImage : public TGraphic {
  public:
    TJPEGImage();
    ~TJPEGImage() override;
    int Width() const override;
    int Height() const override;
    int CompressionQuality() const { return quality_; }
    void setCompressionQuality(int q);
    bool Grayscale() const { return grayscale_; }
    void setGrayscale(bool g) { grayscale_ = g; }
    TJPEGPerformance Performance() const { return perf_; }
    void setPerformance(TJPEGPerformance p) { perf_ = p; }
    void Compress() {}
    void DIBNeeded() {}
    // From a TBitmap or another TJPEGImage.
    void Assign(TPersistent* Source) override;
    // Into a TBitmap (24-bit).
    void AssignTo(TBitmap* b) const;
    void LoadFromStream(TStream* s) override;
    void SaveToStream(TStream* s) override;

  protected:
    void DrawTo(HDC dc, const TRect& r) override;

  private:
    friend class TBitmap;
    TBitmap pixels_;
    int quality_ = 90;
    bool grayscale_ = false;
    TJPEGPerformance perf_ = jpBestQuality;
};

// Holds one graphic: a bitmap, or a JPEG picture, chosen by the file's content.
class TPicture : public TPersistent {
  public:
    TPicture();
    ~TPicture() override;
    // Makes (and keeps) a bitmap; a JPEG picture held is converted.
    TBitmap* Bitmap();
    void setBitmap(TBitmap* b);
    TGraphic* Graphic() const { return graphic_.get(); }
    void setGraphic(TGraphic* g);
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    // BMP or JPEG by content; EInvalidGraphic for anything else.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(TStream* s);
    void SaveToFile(const std::string& path);
    void Assign(TPersistent* Source) override;

    TNotifyEvent OnChange;

  private:
    void changed();
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace kivo::vcl
