// What the GUI layer's parts share inside the library: the Qt application, the UI thread and the
// per-window paint layers and regions.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "win/message.h"
#include "win/types.h"

class QWidget;

namespace kivo::gui::detail {

// Creates the Qt application on first use (offscreen when there is no display or a test asks).
void ensureApp();
// No display: boxes and dialogs are answered by the responder or their defaults.
bool headless();
bool onUiThread();
DWORD uiThreadId();
// Runs fn on the UI thread; wait: until it has run (the caller keeps handling sent messages).
void runOnUi(std::function<void()> fn, bool wait);

struct WindowSurface {
    QImage layer;  // what GDI drew on the window, shown over its widget
    bool layerUsed = false;
    QRegion region;  // SetWindowRgn, in window coordinates
    bool hasRegion = false;
    QRegion update;  // invalid area waiting for WM_PAINT
    bool erase = false;
    bool paintPending = false;
    std::optional<QRgb> base;  // what new parts of the layer start as (a video window's key)
};
// The window's surface (created with a layer of the window's size); UI thread only.
WindowSurface* surfaceOf(HWND h, bool create = true);
void forgetSurface(HWND h);
// The widget that shows a window (null before the window layer made one).
QWidget* widgetOf(HWND h);
// Repaints the window's widget (after GDI drew on its layer or its region changed).
void refreshWidget(HWND h);
// Sends WM_ERASEBKGND and WM_PAINT for the pending update area now.
void deliverPaint(HWND h);

// Video windows of the renderer: adopted when made (the frame sink installed, the surface in the
// colour key), erased with their key, shown with the newest frame where the surface holds the key.
bool isVideoWindow(HWND h);
void adoptVideoWindow(HWND h);
void forgetVideoWindow(HWND h);
void eraseVideoWindow(HWND h);
// The layer with the frame shown through its key pixels; false for other windows.
bool composeVideo(HWND h, const QImage& layer, QImage* out);
uint64_t videoFramesShown(HWND h);

// The observer of the window list and the loop integration (made with the application).
void installDisplay();
// Application->OnMessage and dialog keys: true when the message was handled before dispatch.
std::function<bool(MSG&)>& preTranslateHook();
// Set while the class library creates a control's window (the control makes its own widget).
bool& creatingControlFlag();

// Qt events and window messages in one loop step (a modal loop's turn); false after WM_QUIT
// was seen (it is posted again for the outer loop).
bool pumpOnce(bool wait);

// Runs fn (a box or dialog's own loop) on the UI thread so that the thread's window messages are
// dispatched while it runs, also when it was started from inside a wait.
void runModalTurn(const std::function<void()>& fn);

// Marks that the UI thread read its queue (for the worker boxes' hung check).
void noteUiLooked();
uint64_t uiLastLookedMs();

// What an icon shows (a registered icon's picture, else a plain framed square).
QImage iconPicture(HICON h);

// Qt text <-> UTF-8.
std::string toUtf8(const class QString& s);
class QString fromUtf8(const std::string& s);

}  // namespace kivo::gui::detail
