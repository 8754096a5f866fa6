// The Qt application behind the GUI layer, the UI thread, and the windows' paint layers.
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "dialog_internal.h"
#include "gui_internal.h"
#include "gui/syswindows.h"
#include "remote_driver.h"
#include "win/sync.h"
#include "win/window.h"

namespace kivo::gui::detail {
namespace {

// Starts Qt on first need, notes the calling thread as the UI thread, and keeps one paint image
// per window. headless and uiThreadId go through ensureApp, so either may start the application,
// while onUiThread only looks and answers false before there is one. surfaceOf makes or resizes a
// window's entry in the shared map, and forgetSurface drops it.
DWORD gUiThread = 0;

std::unordered_map<HWND, WindowSurface>& surfaces() {
    static std::unordered_map<HWND, WindowSurface> m;
    return m;
}

}  // namespace

void ensureApp() {
    static std::once_flag once;
    // The setup below makes windows, which come back here.
    static thread_local bool settingUp = false;
    // Without this return, a window made during setup would enter call_once again on the same
    // thread and deadlock.
    if (settingUp) return;
    std::call_once(once, [] {
        settingUp = true;
        if (QCoreApplication::instance()) {
            gUiThread = GetCurrentThreadId();
            settingUp = false;
            return;
        }
        const char* plat = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // Qt reads this variable while QApplication is constructed, so the fallback has to be set
        // first.
        if ((!plat || !*plat) && (!display || !*display) && (!wayland || !*wayland))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "kivo";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        gUiThread = GetCurrentThreadId();
        installDisplay();
        installMessageBoxHandler();
        registerSystemWindowClasses();
        installRemoteDriver();
        settingUp = false;
    });
}

bool headless() {
    ensureApp();
    QString p = QGuiApplication::platformName();
    return p == "offscreen" || p == "minimal";
}

bool onUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

DWORD uiThreadId() {
    ensureApp();
    return gUiThread;
}

// The pointer stays valid until forgetSurface, since the map's entries do not move when it grows.
WindowSurface* surfaceOf(HWND h, bool create) {
    auto& m = surfaces();
    auto it = m.find(h);
    if (it == m.end()) {
        if (!create) return nullptr;
        it = m.emplace(h, WindowSurface{}).first;
    }
    RECT rc{};
    GetClientRect(h, &rc);
    // At least 1x1, so a window with an empty client area still gets a usable image.
    QSize want(std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1));
    WindowSurface& s = it->second;
    if (s.layer.size() != want) {
        QImage img(want, QImage::Format_ARGB32_Premultiplied);
        if (s.base)
            img.fill(*s.base);
        else
            img.fill(Qt::transparent);
        if (!s.layer.isNull()) {
            QPainter p(&img);
            // Source mode copies the old pixels with their alpha instead of blending them. Growing
            // from 100x50 to 120x50 keeps 100 columns and leaves 20 in the base colour.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, s.layer);
        }
        s.layer = std::move(img);
    }
    return &s;
}

void forgetSurface(HWND h) {
    surfaces().erase(h);
}

std::string toUtf8(const QString& s) {
    return s.toUtf8().toStdString();
}
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace kivo::gui::detail
