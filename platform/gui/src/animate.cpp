// Animations of the system's kinds: a folder or page with a moving glass or sheet, by frame.
#include <algorithm>

#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/graphics.h"

namespace kivo::vcl {

TAnimate::TAnimate(TComponent* AOwner) : TGraphicControl(AOwner), timer_(new TTimer(this)) {
    width_ = 272;
    height_ = 60;
    timer_->setEnabled(false);
    timer_->setInterval(66);  // 15 frames a second
    timer_->OnTimer = [this](TObject*) { tick(); };
}

void TAnimate::setCommonAVI(TCommonAVI a) {
    if (active_) Stop();
    avi_ = a;
    frame_ = 0;
    Invalidate();
}

void TAnimate::setActive(bool a) {
    if (a == active_) return;
    if (a)
        Play(0, FrameCount() - 1, repetitions_);
    else
        Stop();
}

void TAnimate::Play(int from, int to, int count) {
    if (FrameCount() == 0) return;
    from_ = std::clamp(from, 0, FrameCount() - 1);
    to_ = std::clamp(to, from_, FrameCount() - 1);
    count_ = std::max(0, count);
    played_ = 0;
    frame_ = from_;
    active_ = true;
    timer_->setEnabled(true);
    Invalidate();
    if (OnStart) OnStart(this);
}

void TAnimate::Stop() {
    if (!active_) return;
    active_ = false;
    timer_->setEnabled(false);
    if (OnStop) OnStop(this);
}

void TAnimate::Seek(int frame) {
    if (active_) Stop();
    frame_ = std::clamp(frame, 0, std::max(0, FrameCount() - 1));
    Invalidate();
}

void TAnimate::tick() {
    if (!active_) return;
    if (frame_ < to_) {
        ++frame_;
    } else if (count_ == 0 || ++played_ < count_) {
        frame_ = from_;
    } else {
        Stop();
        return;
    }
    Invalidate();
}

void TAnimate::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->setColor(clBtnFace);
    c->FillRect(Rect(0, 0, width_, height_));
    if (avi_ == aviNone) return;
    // The still part: a folder (or a page for the file kinds) on the left.
    bool files = avi_ != aviFindFolder && avi_ != aviFindComputer;
    c->Brush()->setColor(files ? clWhite : clYellow);
    c->Pen()->setColor(clBlack);
    c->Rectangle(8, height_ / 4, 8 + height_ / 2, height_ * 3 / 4);
    // The moving part: one step to the right each frame.
    int step = std::max(1, (width_ - height_) / 8);
    int x = 8 + height_ / 2 + 4 + frame_ * step;
    c->Brush()->setColor(files ? clBlue : clAqua);
    c->Ellipse(x, height_ / 3, x + height_ / 3, height_ / 3 + height_ / 3);
}

}  // namespace kivo::vcl
