// Skinned controls: bitmap lists, bitmap buttons, LED panels and gauges.
#include "gui/skinctrls.h"

#include <algorithm>
#include <cstring>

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
    ms.LoadFromFile(path);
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

// ---- TMMBitmapButton ----
TMMBitmapButton::TMMBitmapButton(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 25;
    height_ = 25;
    transparent_ = true;
}
void TMMBitmapButton::setBitmapList(TMMBitmapList* l) {
    list_ = l;
    adjust();
}
void TMMBitmapButton::setBitmapIndex(int i) {
    index_ = i;
    adjust();
}
void TMMBitmapButton::setNumGlyphs(int n) {
    numGlyphs_ = std::max(1, n);
    adjust();
}
void TMMBitmapButton::setAutoSize(bool a) {
    autoSize_ = a;
    adjust();
}
TBitmap* TMMBitmapButton::bitmap() const {
    return list_ && index_ >= 0 && index_ < list_->Count() ? list_->Items(index_) : nullptr;
}
void TMMBitmapButton::adjust() {
    if (TBitmap* b = bitmap(); b && autoSize_) SetBounds(left_, top_, b->Width() / numGlyphs_, b->Height());
    Invalidate();
}
int TMMBitmapButton::GlyphIndex() {
    int index = !enabled_ ? 1 : down_ ? 2 : over_ ? 3 : 0;
    if (index >= numGlyphs_) index = 0;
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
    int gw = b->Width() / numGlyphs_, g = GlyphIndex();
    TBitmap part;
    part.setPixelFormat(pf24bit);
    part.SetSize(gw, b->Height());
    part.Canvas()->CopyRect(Rect(0, 0, gw, b->Height()), b->Canvas(),
                            Rect(g * gw, 0, (g + 1) * gw, b->Height()));
    part.setTransparent(true);
    part.setTransparentColor(transparentColor_);
    Canvas()->StretchDraw(Rect(0, 0, width_, height_), &part);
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
    int dw = (width_ - spacing_ * (digits_ + 1)) / digits_, dh = height_ - 2 * spacing_,
        t = std::max(1, dw / 6);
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
