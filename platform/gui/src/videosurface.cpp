// The renderer's video windows: the frames the renderer hands over on its streaming thread, kept
// per window, and shown on the UI thread where the window's surface holds the colour key.
#include <QApplication>
#include <QPainter>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dshow/videorenderer.h"
#include "gdi_internal.h"
#include "gui_internal.h"
#include "peer.h"

namespace kivo::gui::detail {
namespace {

struct VideoState {
    QImage frame;  // the newest frame, RGB32
    QRect source, destination;
    COLORREF key = RGB(16, 0, 16);
    uint64_t frames = 0;
    // The frame scaled to the destination, made once per frame.
    QImage scaled;
    uint64_t scaledFrame = 0;
    std::atomic<bool> refreshPosted{false};
    std::atomic<bool> keyChanged{false};
};

std::mutex& videoMutex() {
    static std::mutex m;
    return m;
}
// Shared pointers: a frame may arrive while the UI thread forgets the window.
std::unordered_map<HWND, std::shared_ptr<VideoState>>& videoStates() {
    static std::unordered_map<HWND, std::shared_ptr<VideoState>> m;
    return m;
}

QRect qrect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// On the streaming thread: keep a copy and ask the UI thread to show it.
void onFrame(const kivo::dshow::VideoFrame& f) {
    if (!f.window || !f.pixels || f.width <= 0 || f.height <= 0) return;
    std::shared_ptr<VideoState> st;
    {
        std::lock_guard<std::mutex> g(videoMutex());
        auto it = videoStates().find(f.window);
        if (it == videoStates().end()) return;  // not a window this layer shows
        st = it->second;
        if (st->frame.width() != f.width || st->frame.height() != f.height)
            st->frame = QImage(f.width, f.height, QImage::Format_RGB32);
        for (LONG y = 0; y < f.height; ++y)
            std::memcpy(st->frame.scanLine(y), f.pixels + static_cast<size_t>(y) * f.width * 4,
                        static_cast<size_t>(f.width) * 4);
        st->source = qrect(f.source);
        st->destination = qrect(f.destination);
        if (st->frames > 0 && st->key != f.colorKey) st->keyChanged = true;
        st->key = f.colorKey;
        ++st->frames;
    }
    if (!st->refreshPosted.exchange(true) && qApp) {
        HWND h = f.window;
        QMetaObject::invokeMethod(
            qApp,
            [h, st] {
                st->refreshPosted = false;
                // A new key: the surface is erased again, so that the video shows where it did.
                if (st->keyChanged.exchange(false)) InvalidateRect(h, nullptr, TRUE);
                refreshWidget(h);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace

bool isVideoWindow(HWND h) {
    char cls[64] = {};
    return h && GetClassNameA(h, cls, sizeof cls) > 0 &&
           std::strcmp(cls, kivo::dshow::kVideoWindowClass) == 0;
}

COLORREF videoColorKey(HWND h) {
    return static_cast<COLORREF>(GetWindowLongPtrA(h, kivo::dshow::kVideoWindowColorKeyIndex));
}

void adoptVideoWindow(HWND h) {
    {
        std::lock_guard<std::mutex> g(videoMutex());
        auto& st = videoStates()[h];
        if (!st) st = std::make_shared<VideoState>();
    }
    kivo::dshow::setDefaultVideoFrameSink(onFrame);
    if (onUiThread()) {
        WindowSurface* s = surfaceOf(h, true);
        s->base = qcolor(videoColorKey(h)).rgb();
        s->layer.fill(*s->base);
    }
}

void forgetVideoWindow(HWND h) {
    std::lock_guard<std::mutex> g(videoMutex());
    videoStates().erase(h);
}

uint64_t videoFramesShown(HWND h) {
    std::lock_guard<std::mutex> g(videoMutex());
    auto it = videoStates().find(h);
    return it == videoStates().end() ? 0 : it->second->frames;
}

void eraseVideoWindow(HWND h) {
    WindowSurface* s = surfaceOf(h, true);
    s->base = qcolor(videoColorKey(h)).rgb();
    s->layer.fill(*s->base);
}

bool composeVideo(HWND h, const QImage& layer, QImage* out) {
    std::shared_ptr<VideoState> st;
    QImage scaled;
    QRect dst;
    COLORREF key;
    {
        std::lock_guard<std::mutex> g(videoMutex());
        auto it = videoStates().find(h);
        if (it == videoStates().end()) return false;
        st = it->second;
        key = videoColorKey(h);  // the renderer's key now, also before its first frame
        dst = st->destination;
        if (st->frames > 0 && dst.isValid()) {
            if (st->scaledFrame != st->frames || st->scaled.size() != dst.size()) {
                QRect src =
                    st->source.isValid() ? st->source.intersected(st->frame.rect()) : st->frame.rect();
                st->scaled =
                    st->frame.copy(src).scaled(dst.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                st->scaledFrame = st->frames;
            }
            scaled = st->scaled;
        }
    }
    *out = layer.convertToFormat(QImage::Format_ARGB32);
    QRgb keyRgb = qcolor(key).rgb();
    if (scaled.isNull()) {
        // Nothing shown yet: the surface as drawn, unpainted parts in the key.
        for (int y = 0; y < out->height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(out->scanLine(y));
            for (int x = 0; x < out->width(); ++x)
                if (qAlpha(row[x]) == 0) row[x] = keyRgb;
        }
        return true;
    }
    QRect area = dst.intersected(out->rect());
    for (int y = 0; y < out->height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out->scanLine(y));
        const QRgb* video = y >= area.top() && y <= area.bottom()
                                ? reinterpret_cast<const QRgb*>(scaled.constScanLine(y - dst.top()))
                                : nullptr;
        for (int x = 0; x < out->width(); ++x) {
            bool keyed = qAlpha(row[x]) == 0 || (row[x] | 0xFF000000u) == keyRgb;
            if (!keyed) continue;
            row[x] = video && x >= area.left() && x <= area.right() ? (video[x - dst.left()] | 0xFF000000u)
                                                                    : keyRgb;
        }
    }
    return true;
}

}  // namespace kivo::gui::detail
