// Skinned controls drawn from bitmap lists: bitmap buttons with glyph strips, LED number panels
// and gauges.
//
// A bitmap list file (.bml) is "KIVOBML1", a 32-bit little-endian count, then for each bitmap its
// 32-bit length and a BMP file of that length.
#pragma once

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

// The glyph index for a state: 0 up, 1 disabled, 2 down, 3 mouse over, 4 …; a handler may change it.
using TGetGlyphIndexEvent = std::function<void(TObject* Sender, bool IsDown, int& Index)>;

class TMMBitmapButton : public TGraphicControl {
  public:
    explicit TMMBitmapButton(TComponent* AOwner);
    TMMBitmapList* BitmapList() const { return list_; }
    void setBitmapList(TMMBitmapList* l);
    int BitmapIndex() const { return index_; }
    void setBitmapIndex(int i);
    // Glyphs side by side in the bitmap.
    int NumGlyphs() const { return numGlyphs_; }
    void setNumGlyphs(int n);
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool a);
    TColor TransparentColor() const { return transparentColor_; }
    void setTransparentColor(TColor c) {
        transparentColor_ = c;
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
    TBitmap* bitmap() const;
    void adjust();
    TMMBitmapList* list_ = nullptr;
    int index_ = -1;
    int numGlyphs_ = 1;
    bool autoSize_ = false;
    TColor transparentColor_ = clYellow;
    bool down_ = false;
    bool over_ = false;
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
    int Spacing() const { return spacing_; }
    void setSpacing(int s) {
        spacing_ = s;
        Invalidate();
    }
    // The text shown ("007" for 7 in three digits).
    std::string DisplayText() const;

  protected:
    void Paint() override;
    int value_ = 0, min_ = 0, max_ = 999, digits_ = 3, spacing_ = 2;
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
