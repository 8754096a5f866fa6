// Skinned controls: bitmap lists, glyph controls (buttons, images, sliders, check and radio boxes),
// filled panels, LED panels and gauges.
#include "gui/skinctrls.h"

#include <algorithm>
#include <cstring>

#include "imagecodec.h"

namespace kivo::vcl {
namespace {

uint32_t rd32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// ---- TMMBitmapList ----
TBitmap* TMMBitmapList::Items(int i) const {
    if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", i));
    return bitmaps_[static_cast<size_t>(i)].get();
}
int TMMBitmapList::Add(TBitmap* b) {
    auto copy = std::make_unique<TBitmap>();
    if (b) copy->Assign(b);
    bitmaps_.push_back(std::move(copy));
    return Count() - 1;
}
void TMMBitmapList::LoadFromFile(const std::string& path) {
    TMemoryStream ms;
    kivo::gui::detail::loadPictureFile(path, &ms);
    const auto* d = static_cast<const unsigned char*>(ms.Memory());
    size_t n = static_cast<size_t>(ms.Size()), at = 12;
    if (n < 12 || std::memcmp(d, "KIVOBML1", 8) != 0) throw EInvalidGraphic("Bitmap list is not valid");
    uint32_t count = rd32(d + 8);
    std::vector<std::unique_ptr<TBitmap>> loaded;
    for (uint32_t i = 0; i < count; ++i) {
        if (n - at < 4) throw EInvalidGraphic("Bitmap list is truncated");
        uint32_t len = rd32(d + at);
        at += 4;
        if (len > n - at) throw EInvalidGraphic("Bitmap list is truncated");
        TMemoryStream one;
        one.WriteBuffer(d + at, len);
        one.setPosition(0);
        auto b = std::make_unique<TBitmap>();
        b->LoadFromStream(&one);
        loaded.push_back(std::move(b));
        at += len;
    }
    bitmaps_ = std::move(loaded);
}
void TMMBitmapList::SaveToFile(const std::string& path) const {
    TMemoryStream out;
    out.WriteBuffer("KIVOBML1", 8);
    auto put32 = [&out](uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        out.WriteBuffer(b, 4);
    };
    put32(static_cast<uint32_t>(bitmaps_.size()));
    for (auto& b : bitmaps_) {
        TMemoryStream one;
        b->SaveToStream(&one);
        put32(static_cast<uint32_t>(one.Size()));
        out.WriteBuffer(one.Memory(), one.Size());
    }
    out.SaveToFile(path);
}

// ---- glyph controls ----
void drawGlyph(TCanvas* c, TBitmap* b, int glyph, int numGlyphs, const TRect& dest, TColor transparent) {
    if (!b || numGlyphs < 1 || b->Width() < numGlyphs) return;
    int gw = b->Width() / numGlyphs, g = std::clamp(glyph, 0, numGlyphs - 1);
    if (numGlyphs == 1 && transparent == clNone) {
        c->StretchDraw(dest, b);  // the whole bitmap: no copy of a glyph needed
        return;
    }
    // Straight from the strip: the blits keep the strip's conversion and see-through mask between paints.
    const TRect glyphRect = Rect(g * gw, 0, (g + 1) * gw, b->Height());
    if (transparent == clNone) {
        c->CopyRect(dest, b->Canvas(), glyphRect);
        return;
    }
    HDC to = c->Handle(), from = b->Canvas()->Handle();
    if (!to || !from) return;
    TransparentBlt(to, dest.left, dest.top, dest.Width(), dest.Height(), from, glyphRect.left, glyphRect.top,
                   glyphRect.Width(), glyphRect.Height(), ColorToRGB(transparent));
}

void TMMGlyphControl::setBitmapList(TMMBitmapList* l) {
    list_ = l;
    adjust();
}
void TMMGlyphControl::setBitmapIndex(int i) {
    index_ = i;
    adjust();
}
void TMMGlyphControl::setNumGlyphs(int n) {
    numGlyphs_ = std::max(1, n);
    adjust();
}
void TMMGlyphControl::setAutoSize(bool a) {
    autoSize_ = a;
    adjust();
}
TBitmap* TMMGlyphControl::listBitmap(int i) const {
    return list_ && i >= 0 && i < list_->Count() ? list_->Items(i) : nullptr;
}
void TMMGlyphControl::adjust() {
    if (TBitmap* b = bitmap(); b && autoSize_) SetBounds(left_, top_, b->Width() / numGlyphs_, b->Height());
    Invalidate();
}

// ---- TMMBitmapButton ----
TMMBitmapButton::TMMBitmapButton(TComponent* AOwner) : TMMGlyphControl(AOwner) {
    width_ = 25;
    height_ = 25;
    transparent_ = true;
}
int TMMBitmapButton::GlyphIndex() {
    int index = down_ && numGlyphs_ > 1 ? 1 : 0;
    if (OnGetGlyphIndex) OnGetGlyphIndex(this, down_, index);
    return std::clamp(index, 0, numGlyphs_ - 1);
}
void TMMBitmapButton::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft) down_ = true;
    Invalidate();
    TGraphicControl::MouseDown(b, s, x, y);
}
void TMMBitmapButton::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft) down_ = false;
    Invalidate();
    TGraphicControl::MouseUp(b, s, x, y);
}
void TMMBitmapButton::Dispatch(void* Message) {
    auto& m = *static_cast<TMessage*>(Message);
    if (m.Msg == WM_MOUSEMOVE && !over_) {
        over_ = true;
        Invalidate();
    }
    if (m.Msg == CM_MOUSELEAVE && over_) {
        over_ = false;
        Invalidate();
        if (OnMouseExit) OnMouseExit(this);
    }
    TGraphicControl::Dispatch(Message);
}
void TMMBitmapButton::Paint() {
    TBitmap* b = bitmap();
    if (!b) return;
    int g = GlyphIndex(), gw = b->Width() / numGlyphs_;
    TColor see = transparentColor_;
    if (transparentMode_ == tmAuto && gw > 0)
        see = b->Canvas()->Pixels(std::clamp(g, 0, numGlyphs_ - 1) * gw, b->Height() - 1);
    int shift = showPressed_ && down_ ? 1 : 0;
    TRect dest(shift, shift, width_ + shift, height_ + shift);
    if (autoGray_ && !enabled_) {
        // A grey copy of the glyph, its see-through colour kept.
        TBitmap grey;
        grey.setPixelFormat(pf24bit);
        grey.SetSize(gw, b->Height());
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < gw; ++x) {
                TColor p = b->Canvas()->Pixels(g * gw + x, y);
                int l = (GetRValue(p) * 30 + GetGValue(p) * 59 + GetBValue(p) * 11) / 100;
                grey.Canvas()->setPixels(x, y, p == see ? see : static_cast<TColor>(RGB(l, l, l)));
            }
        drawGlyph(Canvas(), &grey, 0, 1, dest, see);
    } else {
        drawGlyph(Canvas(), b, g, numGlyphs_, dest, see);
    }
    if (buttonStyle_ == btsNormal) {
        TCanvas* c = Canvas();
        c->Pen()->setWidth(1);
        c->Pen()->setColor(down_ ? clGray : clWhite);
        c->MoveTo(0, height_ - 1);
        c->LineTo(0, 0);
        c->LineTo(width_ - 1, 0);
        c->Pen()->setColor(down_ ? clWhite : clGray);
        c->LineTo(width_ - 1, height_ - 1);
        c->LineTo(0, height_ - 1);
    }
}

// ---- TMMBitmapListImage ----
TMMBitmapListImage::TMMBitmapListImage(TComponent* AOwner) : TMMGlyphControl(AOwner) {
    width_ = 32;
    height_ = 32;
}
void TMMBitmapListImage::setGlyphIndex(int g) {
    glyph_ = std::clamp(g, 0, numGlyphs_ - 1);
    Invalidate();
}
void TMMBitmapListImage::adjust() {
    glyph_ = std::clamp(glyph_, 0, numGlyphs_ - 1);
    TMMGlyphControl::adjust();
}
void TMMBitmapListImage::Paint() {
    drawGlyph(Canvas(), bitmap(), glyph_, numGlyphs_, Rect(0, 0, width_, height_));
}

// ---- TMMBitmapSlider ----
TMMBitmapSlider::TMMBitmapSlider(TComponent* AOwner) : TMMGlyphControl(AOwner) {
    width_ = 150;
    height_ = 20;
}
void TMMBitmapSlider::setBitmapThumbIndex(int i) {
    thumbIndex_ = i;
    Invalidate();
}
void TMMBitmapSlider::setNumThumbGlyphs(int n) {
    numThumbGlyphs_ = std::max(1, n);
    Invalidate();
}
void TMMBitmapSlider::setRange(int lo, int hi) {
    int pos = std::clamp(position_, lo, hi);
    if (lo == min_ && hi == max_ && pos == position_) return;
    min_ = lo;
    max_ = hi;
    position_ = pos;
    Invalidate();
    if (OnChange) OnChange(this);
}
void TMMBitmapSlider::setPosition(int p) {
    p = std::clamp(p, min_, max_);
    if (p == position_) return;
    position_ = p;
    Invalidate();
    if (OnChange) OnChange(this);
}
void TMMBitmapSlider::adjust() {
    if (TBitmap* b = bitmap(); b && autoSize_)
        SetBounds(left_, top_, b->Width() / numGlyphs_, std::max(b->Height(), thumbSize().cy));
    Invalidate();
}
TSize TMMBitmapSlider::thumbSize() const {
    if (TBitmap* t = listBitmap(thumbIndex_)) return TSize{t->Width() / numThumbGlyphs_, t->Height()};
    return TSize{std::max(1, height_ / 2), height_};
}
TRect TMMBitmapSlider::ThumbRectAt(int position) const {
    position = std::clamp(position, min_, max_);
    TSize t = thumbSize();
    int travel = std::max(0, width_ - 2 * margin_ - t.cx), span = max_ - min_;
    int x =
        margin_ + (span > 0 ? static_cast<int>(static_cast<long long>(position - min_) * travel / span) : 0);
    int y = (height_ - t.cy) / 2;
    return TRect(x, y, x + t.cx, y + t.cy);
}
int TMMBitmapSlider::positionAt(int x) const {
    int travel = std::max(1, width_ - 2 * margin_ - thumbSize().cx), span = max_ - min_;
    int at = std::clamp(x - margin_ - thumbSize().cx / 2, 0, travel);
    return min_ + static_cast<int>((static_cast<long long>(at) * span + travel / 2) / travel);
}
int TMMBitmapSlider::ThumbGlyphIndex() {
    int index = thumbDown_ && numThumbGlyphs_ > 1 ? 1 : 0;
    if (OnGetThumbGlyphIndex) OnGetThumbGlyphIndex(this, thumbDown_, index);
    return std::clamp(index, 0, numThumbGlyphs_ - 1);
}
void TMMBitmapSlider::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft) {
        thumbDown_ = true;
        setPosition(positionAt(x));
        Invalidate();
    }
    TGraphicControl::MouseDown(b, s, x, y);
}
void TMMBitmapSlider::MouseMove(TShiftState s, int x, int y) {
    if (thumbDown_) setPosition(positionAt(x));
    TGraphicControl::MouseMove(s, x, y);
}
void TMMBitmapSlider::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft && thumbDown_) {
        setPosition(positionAt(x));
        thumbDown_ = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(b, s, x, y);
}
void TMMBitmapSlider::Paint() {
    TRect all(0, 0, width_, height_);
    if (TBitmap* back = listBitmap(backIndex_)) Canvas()->StretchDraw(all, back);
    if (TBitmap* track = bitmap()) {
        int y = (height_ - track->Height()) / 2;
        drawGlyph(Canvas(), track, 0, numGlyphs_, Rect(0, y, width_, y + track->Height()));
    }
    if (TBitmap* thumb = listBitmap(thumbIndex_)) {
        drawGlyph(Canvas(), thumb, ThumbGlyphIndex(), numThumbGlyphs_, ThumbRect());
    } else {
        Canvas()->Brush()->setColor(clBtnFace);
        Canvas()->FillRect(ThumbRect());
    }
}

// ---- TMMBitmapCheckBox, TMMBitmapRadioButton ----
TMMBitmapCheckBox::TMMBitmapCheckBox(TComponent* AOwner) : TMMGlyphControl(AOwner) {
    width_ = 100;
    height_ = 17;
    transparent_ = true;
}
void TMMBitmapCheckBox::setChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    Invalidate();
    TGraphicControl::Click();
}
void TMMBitmapCheckBox::Click() {
    setChecked(!checked_);
}
int TMMBitmapCheckBox::GlyphIndex() const {
    int g = checked_ ? 1 : 0;
    if (!enabled_ && numGlyphs_ >= 4) g += 2;
    return std::min(g, numGlyphs_ - 1);
}
void TMMBitmapCheckBox::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->setStyle(bsSolid);
    int box = height_;
    if (TBitmap* b = bitmap()) {
        box = b->Width() / numGlyphs_;
        int y = (height_ - b->Height()) / 2;
        drawGlyph(c, b, GlyphIndex(), numGlyphs_, Rect(0, y, box, y + b->Height()), transparentColor_);
    } else {
        // Without a bitmap: a plain box with a filled mark.
        int s = std::min(13, height_), y = (height_ - s) / 2;
        box = s;
        c->Brush()->setColor(clWhite);
        c->FillRect(Rect(0, y, s, y + s));
        c->Brush()->setColor(clBlack);
        c->FrameRect(Rect(0, y, s, y + s));
        if (checked_) c->FillRect(Rect(3, y + 3, s - 3, y + s - 3));
    }
    c->Font()->Assign(&font_);
    if (!enabled_) c->Font()->setColor(clGray);
    c->Brush()->setStyle(bsClear);
    std::string text = Caption();
    c->TextOut(box + 4, (height_ - c->TextHeight(text)) / 2, text);
}
void TMMBitmapRadioButton::setChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    Invalidate();
    if (!c) return;
    if (parent_)
        for (int i = 0; i < parent_->ControlCount(); ++i)
            if (auto* r = dynamic_cast<TMMBitmapRadioButton*>(parent_->Controls(i)); r && r != this)
                r->setChecked(false);
    TGraphicControl::Click();
}
void TMMBitmapRadioButton::Click() {
    if (!checked_)
        setChecked(true);
    else
        TGraphicControl::Click();
}

// ---- TMMPanelFill ----
TMMPanelFill::TMMPanelFill(TComponent* AOwner) : TSkinnedControl(AOwner) {
    width_ = 185;
    height_ = 41;
}
void TMMPanelFill::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->setColor(color_);
    c->FillRect(Rect(0, 0, width_, height_));
    TBitmap* b = list_ && index_ >= 0 && index_ < list_->Count() ? list_->Items(index_) : nullptr;
    if (!b || b->Width() <= 0 || b->Height() <= 0) return;
    for (int y = 0; y < height_; y += b->Height())
        for (int x = 0; x < width_; x += b->Width()) c->Draw(x, y, b);
}

// ---- TMMLEDPanel ----
TMMLEDPanel::TMMLEDPanel(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 60;
    height_ = 30;
    color_ = clBlack;
}
void TMMLEDPanel::setValue(int v) {
    value_ = std::clamp(v, min_, std::max(min_, max_));
    Invalidate();
}
std::string TMMLEDPanel::DisplayText() const {
    std::string s = std::to_string(std::abs(value_));
    if (static_cast<int>(s.size()) < digits_)
        s = std::string(static_cast<size_t>(digits_) - s.size(), '0') + s;
    if (static_cast<int>(s.size()) > digits_) s = s.substr(s.size() - static_cast<size_t>(digits_));
    if (value_ < 0) s[0] = '-';
    return s;
}
void TMMLEDPanel::Paint() {
    // Segments a..g of each digit, as bits 0..6.
    static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    TCanvas* c = Canvas();
    c->Brush()->setColor(color_);
    c->FillRect(Rect(0, 0, width_, height_));
    std::string text = DisplayText();
    int dw = digitWidth_ > 0 ? digitWidth_ : (width_ - spacing_ * (digits_ + 1)) / digits_,
        dh = digitHeight_ > 0 ? digitHeight_ : height_ - 2 * spacing_, t = std::max(1, dw / 6);
    for (int i = 0; i < digits_; ++i) {
        int x = spacing_ + i * (dw + spacing_), y = spacing_;
        int bits = text[static_cast<size_t>(i)] == '-' ? 0x40 : kSegments[text[static_cast<size_t>(i)] - '0'];
        const TRect seg[7] = {Rect(x + t, y, x + dw - t, y + t),
                              Rect(x + dw - t, y + t, x + dw, y + dh / 2),
                              Rect(x + dw - t, y + dh / 2, x + dw, y + dh - t),
                              Rect(x + t, y + dh - t, x + dw - t, y + dh),
                              Rect(x, y + dh / 2, x + t, y + dh - t),
                              Rect(x, y + t, x + t, y + dh / 2),
                              Rect(x + t, y + dh / 2 - t / 2, x + dw - t, y + dh / 2 + (t + 1) / 2)};
        for (int s = 0; s < 7; ++s) {
            bool on = (bits >> s) & 1;
            if (!on && inactiveColor_ == clNone) continue;
            c->Brush()->setColor(on ? ledColor_ : inactiveColor_);
            c->FillRect(seg[s]);
        }
    }
}

// ---- TMMGauge ----
TMMGauge::TMMGauge(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 100;
    height_ = 12;
}
void TMMGauge::setProgress(int p) {
    progress_ = std::clamp(p, 0, 100);
    Invalidate();
}
TRect TMMGauge::FilledRect() const {
    return TRect(0, 0, width_ * progress_ / 100, height_);
}
void TMMGauge::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->setColor(backColor_);
    c->FillRect(Rect(0, 0, width_, height_));
    c->Brush()->setColor(foreColor_);
    if (progress_ > 0) c->FillRect(FilledRect());
}

}  // namespace kivo::vcl
