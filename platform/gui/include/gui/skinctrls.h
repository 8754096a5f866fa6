// Skinned controls drawn from bitmap lists: bitmap buttons and images with glyph strips, sliders,
// bitmap check and radio boxes, filled panels, LED number panels and gauges.
//
// A bitmap list file (.bml) is "KIVOBML1", a 32-bit little-endian count, then for each bitmap its
// 32-bit length and a BMP file of that length.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls.h"
#include "gui/graphics.h"

namespace kivo::vcl {

class TMMBitmapList : public TComponent {
  public:
    explicit TMMBitmapList(TComponent* AOwner) : TComponent(AOwner) {}
    int Count() const { return static_cast<int>(bitmaps_.size()); }
    // EListError for an index out of range.
    TBitmap* Items(int i) const;
    int Add(TBitmap* b);
    void Clear() { bitmaps_.clear(); }
    // EInvalidGraphic for a broken list or a broken bitmap in it; EFOpenError.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

  private:
    std::vector<std::unique_ptr<TBitmap>> bitmaps_;
};

// The glyph index proposed for a state (0 up, 1 pressed); a handler may change it.
using TGetGlyphIndexEvent = std::function<void(TObject* Sender, bool IsDown, int& Index)>;

// Draws glyph `glyph` of `numGlyphs` side by side in `b` into `dest`; with `transparent` set, its
// pixels of that colour leave what is below.
void drawGlyph(TCanvas* c, TBitmap* b, int glyph, int numGlyphs, const TRect& dest,
               TColor transparent = clNone);

// A control drawn from one bitmap of a bitmap list, cut into equal glyphs side by side.
class TMMGlyphControl : public TGraphicControl {
  public:
    explicit TMMGlyphControl(TComponent* AOwner) : TGraphicControl(AOwner) {}
    TMMBitmapList* BitmapList() const { return list_; }
    void setBitmapList(TMMBitmapList* l);
    // -1: no bitmap.
    int BitmapIndex() const { return index_; }
    void setBitmapIndex(int i);
    int NumGlyphs() const { return numGlyphs_; }
    void setNumGlyphs(int n);
    // Sized to one glyph.
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool a);

  protected:
    // The bitmap of BitmapIndex, null without one.
    TBitmap* bitmap() const { return listBitmap(index_); }
    TBitmap* listBitmap(int i) const;
    virtual void adjust();
    TMMBitmapList* list_ = nullptr;
    int index_ = -1;
    int numGlyphs_ = 1;
    bool autoSize_ = false;
};

// Which colour of a glyph is see-through: its bottom-left pixel's, or TransparentColor.
enum TTransparentMode { tmAuto, tmFixed };
// btsNormal frames the glyph as a raised button; btsNone draws the glyph only.
enum TMMButtonStyle { btsNone, btsNormal };

class TMMBitmapButton : public TMMGlyphControl {
  public:
    explicit TMMBitmapButton(TComponent* AOwner);
    TColor TransparentColor() const { return transparentColor_; }
    void setTransparentColor(TColor c) {
        transparentColor_ = c;
        Invalidate();
    }
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void setTransparentMode(TTransparentMode m) {
        transparentMode_ = m;
        Invalidate();
    }
    // Disabled, the glyph is drawn in grey.
    bool AutoGray() const { return autoGray_; }
    void setAutoGray(bool a) {
        autoGray_ = a;
        Invalidate();
    }
    // Pressed, the glyph is drawn one pixel down and right.
    bool ShowPressed() const { return showPressed_; }
    void setShowPressed(bool s) {
        showPressed_ = s;
        Invalidate();
    }
    TMMButtonStyle ButtonStyle() const { return buttonStyle_; }
    void setButtonStyle(TMMButtonStyle s) {
        buttonStyle_ = s;
        Invalidate();
    }
    // The glyph drawn now (after OnGetGlyphIndex).
    int GlyphIndex();
    bool Down() const { return down_; }

    TGetGlyphIndexEvent OnGetGlyphIndex;
    TNotifyEvent OnMouseExit;

  protected:
    void Paint() override;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void Dispatch(void* Message) override;
    TColor transparentColor_ = clYellow;
    TTransparentMode transparentMode_ = tmFixed;
    bool autoGray_ = false, showPressed_ = false;
    TMMButtonStyle buttonStyle_ = btsNone;
    bool down_ = false;
    bool over_ = false;
};

// Shows one glyph of its bitmap, chosen by GlyphIndex (kept within the glyphs).
class TMMBitmapListImage : public TMMGlyphControl {
  public:
    explicit TMMBitmapListImage(TComponent* AOwner);
    int GlyphIndex() const { return glyph_; }
    void setGlyphIndex(int g);

  protected:
    void Paint() override;
    void adjust() override;
    int glyph_ = 0;
};

// A track bitmap (its first glyph) over a back bitmap, and a thumb that the mouse drags along it.
// A change of Min, Max or Position fires OnChange; Position is kept within Min..Max.
class TMMBitmapSlider : public TMMGlyphControl {
  public:
    explicit TMMBitmapSlider(TComponent* AOwner);
    int BitmapBackIndex() const { return backIndex_; }
    void setBitmapBackIndex(int i) {
        backIndex_ = i;
        Invalidate();
    }
    int BitmapThumbIndex() const { return thumbIndex_; }
    void setBitmapThumbIndex(int i);
    int NumThumbGlyphs() const { return numThumbGlyphs_; }
    void setNumThumbGlyphs(int n);
    int Min() const { return min_; }
    void setMin(int v) { setRange(v, std::max(v, max_)); }
    int Max() const { return max_; }
    void setMax(int v) { setRange(std::min(v, min_), v); }
    int Position() const { return position_; }
    void setPosition(int p);
    // Pixels kept free at each end of the track.
    int Margin() const { return margin_; }
    void setMargin(int m) {
        margin_ = std::max(0, m);
        Invalidate();
    }
    bool ThumbDown() const { return thumbDown_; }
    // Where the thumb is drawn, in client coordinates (at a given position).
    TRect ThumbRect() const { return ThumbRectAt(position_); }
    TRect ThumbRectAt(int position) const;
    // The thumb glyph drawn now (after OnGetThumbGlyphIndex): proposed 1 while down, else 0.
    int ThumbGlyphIndex();

    TNotifyEvent OnChange;
    TGetGlyphIndexEvent OnGetThumbGlyphIndex;

  protected:
    void Paint() override;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void adjust() override;
    void setRange(int lo, int hi);
    TSize thumbSize() const;
    int positionAt(int x) const;
    int backIndex_ = -1, thumbIndex_ = -1, numThumbGlyphs_ = 1;
    int min_ = 0, max_ = 10, position_ = 0, margin_ = 0;
    bool thumbDown_ = false;
};

// A bitmap check box: glyph 0 unchecked, 1 checked (2 and 3 the same while disabled, when the
// bitmap has them), its caption beside it. Setting Checked fires OnClick, as a click does.
class TMMBitmapCheckBox : public TMMGlyphControl {
  public:
    explicit TMMBitmapCheckBox(TComponent* AOwner);
    bool Checked() const { return checked_; }
    virtual void setChecked(bool c);
    TColor TransparentColor() const { return transparentColor_; }
    void setTransparentColor(TColor c) {
        transparentColor_ = c;
        Invalidate();
    }
    int GlyphIndex() const;

  protected:
    void Paint() override;
    void Click() override;
    void SetText(const std::string& s) override {
        TGraphicControl::SetText(s);
        Invalidate();
    }
    bool checked_ = false;
    TColor transparentColor_ = clNone;
};

// A bitmap radio button: checking it unchecks the bitmap radio buttons of the same parent.
class TMMBitmapRadioButton : public TMMBitmapCheckBox {
  public:
    explicit TMMBitmapRadioButton(TComponent* AOwner) : TMMBitmapCheckBox(AOwner) {}
    void setChecked(bool c) override;

  protected:
    void Click() override;
};

// A windowed control drawn by its own Paint, painted as soon as its window exists.
class TSkinnedControl : public TCustomControl {
  public:
    explicit TSkinnedControl(TComponent* AOwner) : TCustomControl(AOwner) {}

  protected:
    void CreateWnd() override {
        TCustomControl::CreateWnd();
        Invalidate();
    }
};

// A container filled with its colour, or tiled with a bitmap of a bitmap list.
class TMMPanelFill : public TSkinnedControl {
  public:
    explicit TMMPanelFill(TComponent* AOwner);
    TMMBitmapList* BitmapList() const { return list_; }
    void setBitmapList(TMMBitmapList* l) {
        list_ = l;
        Invalidate();
    }
    int BitmapIndex() const { return index_; }
    void setBitmapIndex(int i) {
        index_ = i;
        Invalidate();
    }

  protected:
    void Paint() override;
    bool ClicksOnMouseUp() const override { return true; }
    TMMBitmapList* list_ = nullptr;
    int index_ = -1;
};

// Digits of seven segments; inactive segments are not drawn when InactiveColor is clNone.
class TMMLEDPanel : public TGraphicControl {
  public:
    explicit TMMLEDPanel(TComponent* AOwner);
    int Value() const { return value_; }
    // Kept within MinValue..MaxValue.
    void setValue(int v);
    int MinValue() const { return min_; }
    void setMinValue(int v) {
        min_ = v;
        setValue(value_);
    }
    int MaxValue() const { return max_; }
    void setMaxValue(int v) {
        max_ = v;
        setValue(value_);
    }
    int Digits() const { return digits_; }
    void setDigits(int d) {
        digits_ = std::max(1, d);
        Invalidate();
    }
    TColor LEDColor() const { return ledColor_; }
    void setLEDColor(TColor c) {
        ledColor_ = c;
        Invalidate();
    }
    TColor InactiveColor() const { return inactiveColor_; }
    void setInactiveColor(TColor c) {
        inactiveColor_ = c;
        Invalidate();
    }
    // The size of one digit; 0 shares the panel out among the digits.
    int DigitWidth() const { return digitWidth_; }
    void setDigitWidth(int w) {
        digitWidth_ = std::max(0, w);
        Invalidate();
    }
    int DigitHeight() const { return digitHeight_; }
    void setDigitHeight(int h) {
        digitHeight_ = std::max(0, h);
        Invalidate();
    }
    int Spacing() const { return spacing_; }
    void setSpacing(int s) {
        spacing_ = s;
        Invalidate();
    }
    // The text shown ("007" for 7 in three digits).
    std::string DisplayText() const;

  protected:
    void Paint() override;
    int value_ = 0, min_ = 0, max_ = 999, digits_ = 3, spacing_ = 2, digitWidth_ = 0, digitHeight_ = 0;
    TColor ledColor_ = clLime, inactiveColor_ = clNone;
};

class TMMGauge : public TGraphicControl {
  public:
    explicit TMMGauge(TComponent* AOwner);
    int Progress() const { return progress_; }
    // 0..100.
    void setProgress(int p);
    TColor ForeColor() const { return foreColor_; }
    void setForeColor(TColor c) {
        foreColor_ = c;
        Invalidate();
    }
    TColor BackColor() const { return backColor_; }
    void setBackColor(TColor c) {
        backColor_ = c;
        Invalidate();
    }
    // The filled part, in client coordinates.
    TRect FilledRect() const;

  protected:
    void Paint() override;
    int progress_ = 0;
    TColor foreColor_ = clAqua, backColor_ = 8404992;
};

}  // namespace kivo::vcl
