// Panels, bevels, images, paint boxes, speed buttons and timers.
#include "gui/extctrls.h"

#include <QPainter>
#include <unordered_map>

#include "gdi_internal.h"
#include "gui/forms.h"
#include "gui_internal.h"
#include "peer.h"

using namespace kivo::gui::detail;

namespace kivo::vcl {
namespace {

// Draws width nested one-pixel frames, each inset one pixel further than the last. The upper and
// left edges take the light colour when raised and the dark one when lowered. The lower and right
// edges are drawn second, so their colour wins at the two corners both pairs share. A width of 0
// draws nothing.
void bevel(QPainter& p, QRect r, bool raised, int width) {
    QColor light = qcolor(GetSysColor(COLOR_BTNHIGHLIGHT)), dark = qcolor(GetSysColor(COLOR_BTNSHADOW));
    for (int i = 0; i < width; ++i) {
        QRect q = r.adjusted(i, i, -i, -i);
        p.setPen(raised ? light : dark);
        p.drawLine(q.topLeft(), q.topRight());
        p.drawLine(q.topLeft(), q.bottomLeft());
        p.setPen(raised ? dark : light);
        p.drawLine(q.bottomLeft(), q.bottomRight());
        p.drawLine(q.topRight(), q.bottomRight());
    }
}

// Paints a TPanel. It keeps no copy of the bevel or caption settings but reads them from the panel
// on every paint.
class PanelPeer : public Peer {
  public:
    explicit PanelPeer(TPanel* p) : Peer(p, nullptr) { widget_ = new HostWidget(nullptr, this); }
    void paint(QPainter& p) override {
        // The cast holds because the constructor accepts nothing but a TPanel.
        auto* panel = static_cast<TPanel*>(control_);
        QRect r(0, 0, panel->Width(), panel->Height());
        if (panel->BevelOuter() != bvNone && panel->BevelOuter() != bvSpace)
            bevel(p, r, panel->BevelOuter() == bvRaised, panel->BevelWidth());
        // The inner bevel is inset by BevelWidth even when the outer one is absent, and both share
        // that width. With BevelWidth 2 on a 185 by 41 panel, the inner frame starts at (2, 2) and
        // covers 181 by 37.
        if (panel->BevelInner() != bvNone && panel->BevelInner() != bvSpace)
            bevel(p,
                  r.adjusted(panel->BevelWidth(), panel->BevelWidth(), -panel->BevelWidth(),
                             -panel->BevelWidth()),
                  panel->BevelInner() == bvRaised, panel->BevelWidth());
        if (!panel->Caption().empty()) {
            p.setFont(qfont(panel->Font()));
            p.setPen(qcolorOf(panel->Font()->Color()));
            Qt::Alignment a = panel->Alignment() == taCenter         ? Qt::AlignHCenter
                              : panel->Alignment() == taRightJustify ? Qt::AlignRight
                                                                     : Qt::AlignLeft;
            p.drawText(r, static_cast<int>(a | Qt::AlignVCenter), fromUtf8(panel->Caption()));
        }
    }
};

}  // namespace

// ---- TPanel ----
TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    width_ = 185;
    height_ = 41;
    tabStop_ = false;
}
// Like the other panel setters, this stores the value before calling SyncPeer, so a repaint that
// follows reads the new setting.
void TPanel::setBevelOuter(TBevelCut b) {
    bevelOuter_ = b;
    SyncPeer();
}
void TPanel::setBevelInner(TBevelCut b) {
    bevelInner_ = b;
    SyncPeer();
}
void TPanel::setBevelWidth(int w) {
    bevelWidth_ = w;
    SyncPeer();
}
void TPanel::setAlignment(TAlignment a) {
    alignment_ = a;
    SyncPeer();
}
Peer* TPanel::CreatePeer() {
    return new PanelPeer(this);
}

// ---- TBevel ----
TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 50;
    height_ = 50;
    transparent_ = true;
}
void TBevel::setShape(TBevelShape s) {
    shape_ = s;
    Invalidate();
}
void TBevel::setStyle(TBevelStyle s) {
    style_ = s;
    Invalidate();
}
void TBevel::Paint() {
    TCanvas* c = Canvas();
    TColor light = clBtnHighlight, dark = clBtnShadow;
    // The dark-then-light order below gives a sunken look; swapping the two colours turns every
    // shape into its raised form.
    if (style_ == bsRaised) std::swap(light, dark);
    auto line = [&](int x1, int y1, int x2, int y2, TColor col) {
        c->Pen()->setColor(col);
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    int w = width_, h = height_;
    switch (shape_) {
        case bsBox:
        case bsFrame:
            // The light lines come last, so they own the corners where they meet the dark ones.
            line(0, 0, w, 0, dark);
            line(0, 0, 0, h, dark);
            line(0, h - 1, w, h - 1, light);
            line(w - 1, 0, w - 1, h, light);
            break;
        // The single-edge shapes are a groove two pixels thick: one dark line and one light line
        // side by side, kept inside the control's bounds.
        case bsTopLine:
            line(0, 0, w, 0, dark);
            line(0, 1, w, 1, light);
            break;
        case bsBottomLine:
            line(0, h - 2, w, h - 2, dark);
            line(0, h - 1, w, h - 1, light);
            break;
        case bsLeftLine:
            line(0, 0, 0, h, dark);
            line(1, 0, 1, h, light);
            break;
        case bsRightLine:
            line(w - 2, 0, w - 2, h, dark);
            line(w - 1, 0, w - 1, h, light);
            break;
        default:
            break;
    }
}

// ---- TImage ----
TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 105;
    height_ = 105;
    transparent_ = true;
    // The callback captures this, so it must not outlive the image; the destructor clears it.
    picture_.OnChange = [this](TObject*) { pictureChanged(); };
}
TImage::~TImage() {
    // picture_ is destroyed after this body has run, and a change notice from it then would reach
    // a partly destroyed image.
    picture_.OnChange = nullptr;
}
// Gives access to the picture's own pixels, not the control's surface. With no graphic loaded, it
// first creates a white bitmap of the control's current size, so callers can draw at once.
TCanvas* TImage::Canvas() {
    if (!picture_.Graphic()) {
        TBitmap* b = picture_.Bitmap();
        b->setPixelFormat(pf24bit);
        b->SetSize(width_, height_);
        b->Canvas()->Brush()->setColor(clWhite);
        b->Canvas()->FillRect(Rect(0, 0, width_, height_));
    }
    return picture_.Bitmap()->Canvas();
}
void TImage::pictureChanged() {
    // The width test keeps an auto-sized image from collapsing to nothing when its picture is
    // empty.
    if (autoSize_ && picture_.Width() > 0) SetBounds(left_, top_, picture_.Width(), picture_.Height());
    Invalidate();
}
void TImage::setStretch(bool s) {
    stretch_ = s;
    Invalidate();
}
void TImage::setCenter(bool c) {
    center_ = c;
    Invalidate();
}
void TImage::setProportional(bool p) {
    proportional_ = p;
    Invalidate();
}
void TImage::setAutoSize(bool a) {
    autoSize_ = a;
    pictureChanged();
}
void TImage::Paint() {
    TGraphic* g = picture_.Graphic();
    if (!g || g->Empty()) return;
    TRect r(0, 0, g->Width(), g->Height());
    if (stretch_) {
        r = TRect(0, 0, width_, height_);
        if (proportional_) {
            // The smaller ratio makes the whole graphic fit. A 200 by 50 graphic in a 100 by 100
            // control gives k = min(0.5, 2) = 0.5, so it is drawn 100 by 25 with its top at 37.
            // Proportional has no effect unless stretch is also on.
            double k = std::min(double(width_) / g->Width(), double(height_) / g->Height());
            int w = int(g->Width() * k), h = int(g->Height() * k);
            r = Bounds((width_ - w) / 2, (height_ - h) / 2, w, h);
        }
    } else if (center_) {
        // A graphic larger than the control gets negative offsets, so its middle stays in view.
        r = Bounds((width_ - g->Width()) / 2, (height_ - g->Height()) / 2, g->Width(), g->Height());
    }
    // The qualified call is needed: plain Canvas() would return the picture's bitmap and draw the
    // image into itself.
    TGraphicControl::Canvas()->StretchDraw(r, g);
}

// ---- TPaintBox ----
TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 105;
    height_ = 105;
    transparent_ = true;
}
void TPaintBox::Paint() {
    if (OnPaint) OnPaint(this);
}

// ---- TSpeedButton ----
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) {
    width_ = 23;
    height_ = 22;
}
TSpeedButton::~TSpeedButton() = default;
// Buttons with the same non-zero groupIndex_ under one parent act as a radio group. Unless
// allowAllUp_ is set, a request to release the down button is ignored; it comes up when another in
// the group goes down.
void TSpeedButton::setDown(bool d) {
    if (d == down_) return;
    if (!d && groupIndex_ && !allowAllUp_) return;
    down_ = d;
    if (d && groupIndex_ && parent_)
        for (int i = 0; i < parent_->ControlCount(); ++i)
            if (auto* s = dynamic_cast<TSpeedButton*>(parent_->Controls(i));
                s && s != this && s->groupIndex_ == groupIndex_) {
                // Written directly because setDown(false) would refuse the release when all-up is
                // not allowed.
                s->down_ = false;
                s->Invalidate();
            }
    Invalidate();
}
void TSpeedButton::Click() {
    // The state changes before the inherited Click, so code run from there sees the new down_.
    // Ungrouped buttons do not latch.
    if (groupIndex_) setDown(allowAllUp_ ? !down_ : true);
    TGraphicControl::Click();
}
void TSpeedButton::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    pressed_ = b == mbLeft && enabled_;
    Invalidate();
    TGraphicControl::MouseDown(b, s, x, y);
}
void TSpeedButton::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
    pressed_ = false;
    Invalidate();
    TGraphicControl::MouseUp(b, s, x, y);
}
void TSpeedButton::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->setColor(clBtnFace);
    c->FillRect(Rect(0, 0, width_, height_));
    bool sunken = down_ || pressed_;
    if (!flat_ || sunken) {
        RECT r{0, 0, width_, height_};
        DrawEdge(c->Handle(), &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    if (!glyph_.Empty()) {
        // The glyph is a horizontal strip of equal images: 0 normal, 1 disabled, 2 sunken. A strip
        // 64 wide with 4 images gives gw = 16, and a sunken button copies x 32 to 48. Disabled
        // takes precedence over sunken, and missing images fall back to 0.
        int gw = glyph_.Width() / std::max(1, numGlyphs_);
        int index = !enabled_ && numGlyphs_ > 1 ? 1 : (sunken && numGlyphs_ > 2 ? 2 : 0);
        TBitmap part;
        part.setPixelFormat(pf24bit);
        part.SetSize(gw, glyph_.Height());
        part.Canvas()->CopyRect(Rect(0, 0, gw, glyph_.Height()), glyph_.Canvas(),
                                Rect(index * gw, 0, (index + 1) * gw, glyph_.Height()));
        part.setTransparent(true);
        c->Draw((width_ - gw) / 2, (height_ - glyph_.Height()) / 2, &part);
    } else if (!text_.empty()) {
        c->Brush()->setStyle(bsClear);
        // The font must be set before TextExtent, or the centring would use the wrong
        // measurements.
        c->Font()->Assign(&font_);
        TSize s = c->TextExtent(text_);
        c->TextOut((width_ - s.cx) / 2, (height_ - s.cy) / 2, text_);
    }
}

// ---- TTimer ----
namespace {

// Maps each timer window to its owner, since the window procedure receives only the handle.
std::unordered_map<HWND, TTimer*>& timers() {
    static std::unordered_map<HWND, TTimer*> m;
    return m;
}

LRESULT CALLBACK timerWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TIMER) {
        auto it = timers().find(h);
        if (it != timers().end()) {
            try {
                // Exceptions are handled here so that they do not unwind into the system's message
                // dispatch.
                it->second->Timer();
            } catch (Exception& e) {
                if (Application) Application->HandleException(&e);
            }
        }
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

}  // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    // The static initialiser registers the window class once per process, on the first timer
    // created.
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = timerWndProc;
        wc.lpszClassName = "TTimer";
        RegisterClassA(&wc);
        return true;
    }();
    (void)registered;
    // A message-only window is never shown but still receives WM_TIMER. It goes into the map
    // before update() can start the timer, so each tick finds its owner.
    window_ = CreateWindowExA(0, "TTimer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    timers()[window_] = this;
    update();
}
TTimer::~TTimer() {
    if (running_) KillTimer(window_, 1);
    // The map entry goes before the window does, so no late tick can reach the dying object.
    timers().erase(window_);
    DestroyWindow(window_);
}
void TTimer::setEnabled(bool e) {
    enabled_ = e;
    update();
}
void TTimer::setInterval(unsigned ms) {
    interval_ = ms;
    update();
}
// Stops any running timer and starts afresh, so setting either property restarts the countdown,
// even with an unchanged value. An interval of 0 leaves it stopped, and running_ stays false if
// SetTimer fails. The id 1 can be constant because each timer has its own window.
void TTimer::update() {
    if (running_) KillTimer(window_, 1);
    running_ = false;
    if (enabled_ && interval_ > 0) running_ = SetTimer(window_, 1, interval_, nullptr) != 0;
}
void TTimer::Timer() {
    // KillTimer does not remove a WM_TIMER already queued, so enabled_ is checked again here.
    if (enabled_ && OnTimer) OnTimer(this);
}

}  // namespace kivo::vcl
