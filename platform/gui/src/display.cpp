// The display: widgets kept in step with the window list, Qt events and window messages in one
// loop, painting through WM_PAINT, input as window messages, focus, capture, keys and the screen.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "gdi_internal.h"
#include "gui_internal.h"
#include "peer.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/input_keys.h"
#include "win/keyboard.h"
#include "win/screen.h"
#include "win/sync.h"
#include "win/window_observer.h"

namespace kivo::gui::detail {
namespace {

// Joins the Win32-style window list to Qt. Display observes windows and keeps a widget for those
// that are not library controls; it also merges the two event sources, so that waits for window
// messages run Qt events and Qt's own loops dispatch window messages. InputFilter turns Qt input
// into window messages, and invalidation gathers in a window's surface until deliverPaint sends
// WM_PAINT and refreshes the widget. Widgets belong to the UI thread, so calls from other threads
// are queued to it. installDisplay must run before the observer and filter take part; this stamp
// tells other threads when the UI thread last looked at its queue.
std::atomic<uint64_t> gUiLooked{0};
// Exit code of a WM_QUIT that pumpFromQt took while Qt's loop was in charge, kept until pumpOnce
// posts it again; -1 means none.
int gPendingQuit = -1;
// Set while waitFor runs. The code that called the wait will read the queue itself, so pumpFromQt
// must leave the messages alone.
thread_local bool t_inKivoWait = false;
// Set while the UI thread waits for another thread to answer a message sent to it.
thread_local bool t_inSendWait = false;

// QPointer turns null when Qt deletes a widget along with its parent, so a stale entry reads as no
// widget.
std::unordered_map<HWND, QPointer<QWidget>>& widgets() {
    static std::unordered_map<HWND, QPointer<QWidget>> m;
    return m;
}

using Screen = kivo::win::ScreenSpec;
const Screen& screen() {
    return kivo::win::screenSpec();
}

// Windows of other code (not the class library's) get a plain widget.
class Display : public QObject, public kivo::win::WindowObserver {
  public:
    Display() {
        wakeTimer_.setSingleShot(true);
        timerTimer_.setSingleShot(true);
        // Under Qt's own loop no one asks for window timers, so this timer calls the pump when the
        // next one is due.
        QObject::connect(&timerTimer_, &QTimer::timeout, [this] { pumpFromQt(); });
        int fd = kivo::win::messageQueueWakeFd();
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
            if (t_inKivoWait) {
                // The queue is not drained here, so the descriptor stays readable and an enabled
                // notifier would fire again and again.
                notifier_->setEnabled(false);  // the waiting loop reads the queue itself
                return;
            }
            pumpFromQt();
        });
    }

    bool runsEventsOnThisThread() override { return onUiThread(); }

    void waitForEvents(uint64_t deadlineMs) override { waitFor(deadlineMs, QEventLoop::AllEvents); }

    // Paints and queued work run (a box raised by the receiver is shown from here); the user's
    // input waits, as it would for a thread stuck in a send.
    void waitForEventsWhileSending(uint64_t deadlineMs) override {
        // Saved and put back rather than cleared, because a handler run inside the wait can start
        // another send.
        bool outer = t_inSendWait;
        t_inSendWait = true;
        waitFor(deadlineMs, QEventLoop::ExcludeUserInputEvents);
        t_inSendWait = outer;
    }

    void waitFor(uint64_t deadlineMs, QEventLoop::ProcessEventsFlags flags) {
        noteUiLooked();
        bool outer = t_inKivoWait;
        t_inKivoWait = true;
        // An earlier activation or a WM_QUIT may have left the notifier off; without it a new
        // message would not end the wait before the timer does.
        notifier_->setEnabled(true);
        // The wait lasts at most 20 ms: with a deadline of 1000, a clock of 900 gives 20, 995
        // gives 5, and 1010 gives 0, which just polls.
        uint64_t now = kivo::win::clockNowMs();
        // Capped: waits on objects and the virtual clock are re-checked by the caller.
        int ms = deadlineMs == UINT64_MAX
                     ? 20
                     : static_cast<int>(std::min<uint64_t>(deadlineMs > now ? deadlineMs - now : 0, 20));
        if (ms > 0) {
            // Nothing is connected to this timer; its expiry is simply an event that makes
            // WaitForMoreEvents return.
            wakeTimer_.start(ms);
            QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
            wakeTimer_.stop();
        } else {
            QCoreApplication::processEvents(flags);
        }
        t_inKivoWait = outer;
        // Turned on again in case the activation handler switched it off during the wait; a Qt
        // dialog opened next depends on it.
        notifier_->setEnabled(true);
        noteUiLooked();
    }

    // Qt's own loop runs (a Qt dialog): window messages are dispatched from here.
    void pumpFromQt() {
        if (t_inKivoWait) return;
        noteUiLooked();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // Qt's loop cannot be ended from here, so the code is put aside for pumpOnce, and
                // the rest of the queue is left for later.
                gPendingQuit = static_cast<int>(m.wParam);
                notifier_->setEnabled(false);
                break;
            }
            // The same pre-translation as every other loop (dialog keys, tool tips' relays).
            if (preTranslateHook() && preTranslateHook()(m)) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // A negative value means that no timer is running. One already due gives 0, raised to 1 ms
        // so that the loop does not spin.
        int next = kivo::win::messageQueueNextTimerMs();
        if (next >= 0) timerTimer_.start(std::max(next, 1));
    }

    void windowCreated(HWND h) override {
        if (!onUiThread()) {
            // The renderer may make its window on a graph's thread; the UI thread shows it.
            if (isVideoWindow(h))
                QMetaObject::invokeMethod(
                    qApp, [this, h] { adoptForeignWindow(h); }, Qt::QueuedConnection);
            return;
        }
        // Library controls make their own widgets. The flag covers the moment when a control's
        // window exists but FindControl does not know it yet.
        if (vcl::TWinControl::FindControl(h) || creatingControl()) return;
        adoptForeignWindow(h);
    }

    void adoptForeignWindow(HWND h) {
        // The call may have been queued: by now the window can be gone or have been adopted by
        // another path.
        if (!IsWindow(h) || widgetOf(h)) return;
        if (isVideoWindow(h)) adoptVideoWindow(h);
        QWidget* parent = nullptr;
        if (HWND p = GetParent(h)) parent = widgetOf(p);
        auto* w = new HostWidget(h, nullptr);
        w->background = qcolor(GetSysColor(COLOR_BTNFACE));
        if (parent) w->setParent(parent);
        registerWidget(h, w);
        // The window had a state before its widget did, so position, title and visibility are all
        // copied once.
        windowChanged(h, kivo::win::kWindowGeometry | kivo::win::kWindowText | kivo::win::kWindowShown);
        InvalidateRect(h, nullptr, TRUE);
    }

    void windowDestroyed(HWND h) override {
        if (!onUiThread()) {
            // A video window adopted from a graph's thread goes with its widget.
            forgetVideoWindow(h);
            QMetaObject::invokeMethod(
                qApp,
                [this, h] {
                    // The handle is tested again because this runs later: if it names a live
                    // window once more, that window's widget must stay.
                    if (!IsWindow(h) && widgetOf(h)) windowDestroyed(h);
                },
                Qt::QueuedConnection);
            return;
        }
        // Asked before anything is unregistered. A control deletes its own widget; the widgets
        // made by adoptForeignWindow are deleted here.
        bool ours = vcl::TWinControl::FindControl(h) != nullptr;
        QPointer<QWidget> w = widgetOf(h);
        unregisterWidget(h);
        forgetSurface(h);
        forgetVideoWindow(h);
        if (!ours && w) delete w.data();
    }

    void windowChanged(HWND h, unsigned what) override {
        if (!onUiThread()) {
            QMetaObject::invokeMethod(
                qApp, [this, h, what] { windowChanged(h, what); }, Qt::QueuedConnection);
            return;
        }
        if (vcl::TWinControl::FindControl(h)) return;  // the control keeps its widget in step
        QWidget* w = widgetOf(h);
        if (!w && isVideoWindow(h)) {
            adoptForeignWindow(h);  // made before the display was
            w = widgetOf(h);
        }
        if (!w) return;
        if (what & kivo::win::kWindowGeometry) {
            RECT r{};
            GetWindowRect(h, &r);
            // Window rectangles are in screen coordinates, widget positions relative to the
            // parent: a child at left 130 in a parent at 100 gets x 30. Windows without WS_CHILD
            // keep the origin 0,0.
            POINT o{0, 0};
            if (HWND p = GetParent(h); p && (GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) {
                RECT pr{};
                GetWindowRect(p, &pr);
                o = POINT{pr.left, pr.top};
            }
            w->setGeometry(r.left - o.x, r.top - o.y, r.right - r.left, r.bottom - r.top);
        }
        if (what & kivo::win::kWindowText) {
            // Read without a message: the window may belong to a thread that is not reading its
            // queue (the renderer's), and a sent WM_GETTEXT would wait for it for ever.
            wchar_t buf[512];
            int n = InternalGetWindowText(h, buf, 512);
            w->setWindowTitle(QString::fromWCharArray(buf, n));
        }
        if (what & (kivo::win::kWindowShown | kivo::win::kWindowStyle))
            w->setVisible((GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0);
        if (what & kivo::win::kWindowEnabled) w->setEnabled(IsWindowEnabled(h));
        // A style change can make a re-parented window a child (the renderer is given its owner
        // first and WS_CHILD after).
        if (what & (kivo::win::kWindowParent | kivo::win::kWindowStyle)) {
            HWND p = GetParent(h);
            QWidget* pw = p ? widgetOf(p) : nullptr;
            if (w->parentWidget() != pw) {
                // QWidget::setParent hides the widget, so its visibility is read first and
                // restored after.
                bool vis = w->isVisible();
                w->setParent(pw);
                w->setVisible(vis);
                // The position was relative to the former parent and has to be worked out anew.
                // The call passes just the geometry bit, so it does not come back to this branch.
                windowChanged(h, kivo::win::kWindowGeometry);
            }
        }
    }

    // A box or dialog shown from inside a wait is a modal loop of its own: the thread's window
    // messages are dispatched meanwhile, unless the thread is stuck in a send.
    void runModalTurn(const std::function<void()>& fn) {
        bool outer = t_inKivoWait;
        // With the flag down, pumpFromQt works again for the loop inside fn. During a send it
        // keeps its value, so messages wait until the send is over.
        if (!t_inSendWait) t_inKivoWait = false;
        notifier_->setEnabled(true);
        fn();
        t_inKivoWait = outer;
    }

    // One flag per thread, reached from outside through creatingControlFlag; while it is set,
    // windowCreated makes no widget.
    static bool& creatingControl() {
        static thread_local bool flag = false;
        return flag;
    }

  private:
    QSocketNotifier* notifier_ = nullptr;
    QTimer wakeTimer_;
    QTimer timerTimer_;
};

Display* gDisplay = nullptr;

// Climbs from w to the nearest ancestor that stands for a window, adding up positions on the way.
// For a plain child at (5,7) inside the window's widget, the offset is (5,7), and a click at (2,3)
// in it is (7,10) in the window. On null the offset is not written.
HWND hwndOfWidget(QWidget* w, QPoint* offset) {
    QPoint off(0, 0);
    for (QWidget* c = w; c; c = c->parentWidget()) {
        for (auto& [h, pw] : widgets())
            if (pw.data() == c) {
                if (offset) *offset = off;
                return h;
            }
        off += c->pos();
    }
    return nullptr;
}

// Letters, digits and function keys are consecutive in both sets, so a distance from the first is
// enough: Key_C is two past Key_A and gives 'C'. 0 means no match.
WPARAM vkOfQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<WPARAM>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:  // Shift+Tab
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Meta:
            return VK_LWIN;
        case Qt::Key_Menu:
            return VK_APPS;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_Print:
            return VK_SNAPSHOT;
        case Qt::Key_VolumeMute:
            return VK_VOLUME_MUTE;
        case Qt::Key_VolumeDown:
            return VK_VOLUME_DOWN;
        case Qt::Key_VolumeUp:
            return VK_VOLUME_UP;
        case Qt::Key_MediaNext:
            return VK_MEDIA_NEXT_TRACK;
        case Qt::Key_MediaPrevious:
            return VK_MEDIA_PREV_TRACK;
        case Qt::Key_MediaStop:
            return VK_MEDIA_STOP;
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaTogglePlayPause:
            return VK_MEDIA_PLAY_PAUSE;
        default:
            return 0;
    }
}

// The key a person pressed. Keys that type a character are taken by their place on the keyboard
// (X key codes are the PC scan codes plus 8), so Shift+1 is the key '1', not '!'.
WPARAM vkOfKeyEvent(const QKeyEvent* ke, bool printable) {
    quint32 code = ke->nativeScanCode();
    // Code 10 less 8 is scan code 2, the key '1', whatever character Shift made of it. Codes
    // outside the range, and places without a key, fall back to Qt's key value.
    if (printable && code > 8 && code < 8 + 0x60)
        if (UINT vk = kivo::win::keyOfScanCode(static_cast<BYTE>(code - 8), false)) return vk;
    return vkOfQtKey(ke->key());
}

// A modifier let go while no window of ours had the keyboard (Alt, after Alt+F4 closed the window
// that had it) stays down in the shared key state, and every later key would be a system key. The
// modifiers that the display reports with each input event are what the keyboard holds: one it no
// longer holds is let go, without a message (its key-up went elsewhere).
void releaseModifiersNotHeld(Qt::KeyboardModifiers held, WPARAM ownKey) {
    struct Modifier {
        Qt::KeyboardModifier flag;
        BYTE generic, left, right;
    };
    static const Modifier kModifiers[] = {{Qt::ShiftModifier, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                                          {Qt::ControlModifier, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                                          {Qt::AltModifier, VK_MENU, VK_LMENU, VK_RMENU}};
    // Acts on a modifier that the shared state has down but the event does not report, unless it
    // is the very key of this event.
    for (const Modifier& m : kModifiers) {
        // A modifier's own event may report the state before it.
        if (ownKey == m.generic || (held & m.flag) || !(GetAsyncKeyState(m.generic) & 0x8000)) continue;
        // Qt's flag does not tell left from right, so both sides are let go.
        kivo::win::noteKeyInput(m.left, false);
        kivo::win::noteKeyInput(m.right, false);
    }
}

// With a display, the user's input becomes the messages the system would send; the widgets
// themselves only draw.
class InputFilter : public QObject {
  public:
    // Installed on the application, so it sees the events of other objects too. Returning true
    // keeps an event from the widget; false lets Qt handle it as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: {
                auto* me = static_cast<QMouseEvent*>(e);
                QPoint off;
                HWND h = hwndOfWidget(w, &off);
                // Widgets that belong to no window, such as those of a Qt dialog, keep Qt's own
                // handling.
                if (!h) return false;
                releaseModifiersNotHeld(me->modifiers(), 0);
                QPoint pt = me->position().toPoint() + off;
                WPARAM keys = ((me->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0) |
                              ((me->buttons() & Qt::RightButton) ? MK_RBUTTON : 0) |
                              ((me->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0) |
                              ((me->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0);
                bool right = me->button() == Qt::RightButton;
                UINT msg = e->type() == QEvent::MouseMove ? WM_MOUSEMOVE
                           : e->type() == QEvent::MouseButtonDblClick
                               ? (right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK)
                           : e->type() == QEvent::MouseButtonPress ? (right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN)
                                                                   : (right ? WM_RBUTTONUP : WM_LBUTTONUP);
                RECT r{};
                GetWindowRect(h, &r);
                // Stored in screen coordinates, because the window may move before the event is
                // taken from the queue; runQueuedInput converts them back.
                queueInput(InputEvent{h, msg, QPoint(r.left + pt.x(), r.top + pt.y()), keys});
                runQueuedInput();
                // Input wakes the thread's loop, as the system's does: the handlers ran inside this
                // Qt event, and a modal loop waiting for a message would not see what they did
                // (its form's modal result set by a click) until some other message came.
                PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
                return true;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                if (!hwndOfWidget(w, nullptr)) return false;
                auto* ke = static_cast<QKeyEvent*>(e);
                bool down = e->type() == QEvent::KeyPress;
                // Control characters, below 32, do not count: Enter and Backspace carry text but
                // are known by their key.
                bool printable = !ke->text().isEmpty() && ke->text()[0].unicode() >= 32;
                WPARAM vk = vkOfKeyEvent(ke, printable);
                releaseModifiersNotHeld(ke->modifiers(), vk);
                if (vk) {
                    // The system's own key input: hot keys, Alt's system keys, the key state, and
                    // the character that the loop's TranslateMessage makes of it.
                    keybd_event(static_cast<BYTE>(vk), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
                } else if (down && printable) {
                    // No key of its own (a composed character): the character alone, as an input
                    // method gives it.
                    for (char32_t c : ke->text().toStdU32String()) deliverKey(WM_CHAR, c, 1);
                }
                return true;
            }
            case QEvent::Close: {
                QPoint off;
                HWND h = hwndOfWidget(w, &off);
                if (!h || w->parentWidget()) return false;
                // Closing becomes a request to the window, which may refuse it. Ignoring the Qt
                // event keeps the widget on screen until the window itself goes.
                PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                e->ignore();
                return true;
            }
            default:
                return false;
        }
    }
};

// Mouse events waiting for delivery. runMoveLoop takes from the same queue, which is how it gets
// the events that follow the click that started it. There is no lock, so use it from the UI
// thread.
std::deque<InputEvent>& inputQueue() {
    static std::deque<InputEvent> q;
    return q;
}

// May outlive its window: users test it with IsWindow, and GetFocus clears a dead handle.
HWND gFocus = nullptr;
HWND gCapture = nullptr;
HWND gActive = nullptr;
// Last known pointer position in screen pixels, written by mouse delivery, the move loop and
// SetCursorPos.
POINT gCursor{0, 0};

QPoint screenPoint(HWND h, QPoint pt) {
    RECT r{};
    GetWindowRect(h, &r);
    return QPoint(r.left + pt.x(), r.top + pt.y());
}

// True when h and its ancestors up to the top-level window are enabled. The climb stops at the
// first window without WS_CHILD, so a dialog works even though its owner is disabled.
bool enabledChain(HWND h) {
    for (HWND w = h; w; w = (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
        if (!IsWindowEnabled(w)) return false;
    return true;
}

}  // namespace

// Without a display, or off the UI thread, there is no wait state to adjust and fn runs directly.
void runModalTurn(const std::function<void()>& fn) {
    if (gDisplay && onUiThread())
        gDisplay->runModalTurn(fn);
    else
        fn();
}

void installDisplay() {
    if (gDisplay) return;
    gDisplay = new Display;
    kivo::win::setWindowObserver(gDisplay);
    // Without a first stamp, the time of the last look would be 0 until the first pump.
    noteUiLooked();
    QString p = QGuiApplication::platformName();
    // The offscreen and minimal platforms have no user, so Qt events are not turned into input
    // there.
    if (p != "offscreen" && p != "minimal") qApp->installEventFilter(new InputFilter);
}

void noteUiLooked() {
    gUiLooked.store(kivo::win::clockNowMs());
}
uint64_t uiLastLookedMs() {
    return gUiLooked.load();
}

void runOnUi(std::function<void()> fn, bool wait) {
    ensureApp();
    // Runs at once on the UI thread, even when wait is false; queuing and then waiting here would
    // block the thread that has to run it.
    if (onUiThread()) {
        fn();
        return;
    }
    if (!wait) {
        QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
        return;
    }
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    QMetaObject::invokeMethod(
        qApp,
        [fn = std::move(fn), done] {
            fn();
            SetEvent(done);
        },
        Qt::QueuedConnection);
    // There is no time limit, unlike runOnUiFor: fn will use the event, so the handle must stay
    // open until it is signalled. Sent messages are answered meanwhile, or a UI thread sending to
    // this one would hang with it.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) break;
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(done);
}

bool pumpOnce(bool wait) {
    ensureApp();
    noteUiLooked();
    if (gPendingQuit >= 0) {
        int code = gPendingQuit;
        gPendingQuit = -1;
        // Posted again so that the loop below meets it as an ordinary WM_QUIT.
        PostQuitMessage(code);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    runQueuedInput();
    MSG m;
    bool any = false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Put back before returning false, so that the loops further out see the quit as well
            // and end in turn.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        if (!preTranslateHook() || !preTranslateHook()(m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        any = true;
    }
    // Blocks just when this turn dispatched nothing; otherwise the caller should first look at
    // what the handlers changed.
    if (!any && wait) MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

// Called for a message before it is translated; true means it has been dealt with and must not be
// dispatched. It is empty until assigned through this reference, hence the test before a call.
std::function<bool(MSG&)>& preTranslateHook() {
    static std::function<bool(MSG&)> hook;
    return hook;
}

bool& creatingControlFlag() {
    return Display::creatingControl();
}

// ---- widgets ----
void registerWidget(HWND h, QWidget* w) {
    widgets()[h] = w;
}
void unregisterWidget(HWND h) {
    widgets().erase(h);
}
QWidget* widgetOf(HWND h) {
    // Null covers both a window without a widget and one whose widget Qt has already deleted.
    auto it = widgets().find(h);
    return it == widgets().end() ? nullptr : it->second.data();
}

namespace {
// Shows what a window has drawn into its layer on top of a widget that does not paint the layer
// itself. Mouse events pass through to the widget below, and the object name is how refreshWidget
// finds it again instead of adding a second one.
class LayerOverlay : public QWidget {
  public:
    LayerOverlay(QWidget* parent, HWND h) : QWidget(parent), hwnd_(h) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("kivoLayer");
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        WindowSurface* s = surfaceOf(hwnd_, false);
        if (!s) return;
        QPainter p(this);
        p.drawImage(0, 0, s->layer);
    }

  private:
    HWND hwnd_;
};
}  // namespace

void refreshWidget(HWND h) {
    if (!onUiThread()) {
        QMetaObject::invokeMethod(
            qApp, [h] { refreshWidget(h); }, Qt::QueuedConnection);
        return;
    }
    QWidget* w = widgetOf(h);
    if (!w) return;
    WindowSurface* s = surfaceOf(h, false);
    if (s) {
        if (s->hasRegion)
            w->setMask(s->region);
        else
            w->clearMask();
        // HostWidget paints the layer in its own paintEvent; other widgets need the overlay.
        if (s->layerUsed && !dynamic_cast<HostWidget*>(w)) {
            auto* o = w->findChild<LayerOverlay*>("kivoLayer", Qt::FindDirectChildrenOnly);
            if (!o) {
                o = new LayerOverlay(w, h);
                o->show();
            }
            // Set on each refresh, because the widget may have been resized or given new children
            // since the last one.
            o->setGeometry(0, 0, w->width(), w->height());
            o->raise();
            o->update();
        }
    }
    w->update();
}

void deliverPaint(HWND h) {
    WindowSurface* s = surfaceOf(h, false);
    // A queued request can come late: the paint may have been done by UpdateWindow or cancelled by
    // ValidateRect, and then there is nothing to do.
    if (!s || !s->paintPending || !IsWindow(h)) return;
    // Cleared before any message is sent, so that an InvalidateRect made by the handler queues a
    // fresh paint instead of being lost.
    s->paintPending = false;
    bool video = isVideoWindow(h);
    // A window of another thread is not sent its paint: that thread may be waiting for this one.
    bool own = GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId();
    if (s->erase) {
        HDC dc = GetDC(h);
        // A nonzero reply means that the window erased its background itself.
        LRESULT erased = own ? SendMessageA(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : 0;
        ReleaseDC(h, dc);
        if (!erased && video) eraseVideoWindow(h);  // the class's background is the key
        // Looked up again because the handler may have destroyed the window, and its surface with
        // it.
        if ((s = surfaceOf(h, false))) s->erase = false;
    }
    if (own) SendMessageA(h, WM_PAINT, 0, 0);
    if ((s = surfaceOf(h, false))) s->update = QRegion();
    // Schedules a Qt paint. For a HostWidget that paint calls deliverPaint once more, which
    // returns early unless something was invalidated in between, so the two do not chase each
    // other.
    refreshWidget(h);
}

// ---- host widget ----
HostWidget::HostWidget(HWND hwnd, Peer* peer) : hwnd_(hwnd), peer_(peer) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void HostWidget::paintEvent(QPaintEvent* e) {
    // Pending WM_PAINT work comes first, so that the layer is up to date when it is drawn below.
    // The order is then background, peer, layer, and graphic controls on top.
    if (hwnd_) deliverPaint(hwnd_);
    QPainter p(this);
    if (paintBackground && background.isValid()) p.fillRect(rect(), background);
    if (peer_) peer_->paint(p);
    if (hwnd_) {
        WindowSurface* s = surfaceOf(hwnd_, false);
        QImage shown;
        if (s && composeVideo(hwnd_, s->layer, &shown))
            p.drawImage(0, 0, shown);
        else if (s && s->layerUsed)
            p.drawImage(0, 0, s->layer);
        paintGraphicControls(hwnd_, p, e->rect());
    }
}

// ---- input ----
void deliverMouse(HWND target, UINT msg, QPoint pt, WPARAM keys) {
    if (!IsWindow(target)) return;
    QPoint sp = screenPoint(target, pt);
    gCursor = POINT{sp.x(), sp.y()};
    HWND dest = target;
    // A window with capture gets the event wherever the pointer is, without the region and enabled
    // checks.
    if (gCapture && IsWindow(gCapture)) {
        dest = gCapture;
        RECT r{};
        GetWindowRect(dest, &r);
        // Can be negative: pointer at (150,90) and window at (100,100) give (50,-10). The casts to
        // short below keep the sign within the packed value.
        pt = QPoint(sp.x() - r.left, sp.y() - r.top);
    } else {
        // A shaped window takes input only inside its region.
        HWND top = GetAncestor(target, GA_ROOT);
        if (WindowSurface* s = surfaceOf(top, false); s && s->hasRegion) {
            RECT tr{};
            GetWindowRect(top, &tr);
            if (!s->region.contains(QPoint(sp.x() - tr.left, sp.y() - tr.top))) return;
        }
        if (!enabledChain(dest)) return;
    }
    // Mouse input is the thread's queued input: the loop's pre-translation sees it first.
    MSG m{dest, msg, keys, MAKELPARAM(static_cast<short>(pt.x()), static_cast<short>(pt.y())), 0, gCursor};
    // The hook gets the message by reference, and what is sent afterwards is read back from m.
    if (preTranslateHook() && preTranslateHook()(m)) return;
    // A window of another thread (a renderer's on its graph thread) gets it in its queue, as input
    // is: that thread may be waiting for this one.
    if (GetWindowThreadProcessId(m.hwnd, nullptr) != GetCurrentThreadId()) {
        PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
        return;
    }
    SendMessageA(m.hwnd, m.message, m.wParam, m.lParam);
}

void setKeyDown(int vk, bool down) {
    // Bounds keep the value within a BYTE and leave out 0, which vkOfQtKey gives for an unknown
    // key.
    if (vk > 0 && vk < 255) kivo::win::noteKeyInput(static_cast<BYTE>(vk), down);
}

void deliverKey(UINT msg, WPARAM vk, LPARAM data) {
    // Keys go to the focused window, or to the active one when there is no live focus.
    HWND dest = gFocus && IsWindow(gFocus) ? gFocus : gActive;
    if (!dest || !IsWindow(dest)) return;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) setKeyDown(static_cast<int>(vk), true);
    if (msg == WM_KEYUP || msg == WM_SYSKEYUP) setKeyDown(static_cast<int>(vk), false);
    // Checked after the key state is stored, so a key let go over a disabled window does not stay
    // down.
    if (!enabledChain(dest)) return;
    // Posted, so that the loop can translate the message before it is dispatched.
    PostMessageA(dest, msg, vk, data);
}

void queueInput(const InputEvent& e) {
    inputQueue().push_back(e);
}
bool takeInput(InputEvent* e) {
    if (inputQueue().empty()) return false;
    *e = inputQueue().front();
    inputQueue().pop_front();
    return true;
}
// Runs until the queue is empty, including events that the handlers add. The window's place is
// read for each event, since an earlier one may have moved it: screen x 210 with the window now at
// 200 gives 10.
void runQueuedInput() {
    InputEvent e;
    while (takeInput(&e)) {
        RECT r{};
        GetWindowRect(e.target, &r);
        deliverMouse(e.target, e.msg, QPoint(e.screen.x() - r.left, e.screen.y() - r.top), e.keys);
    }
}

// Drags the top-level window of h from queued mouse events until the left button goes up. Other
// events taken meanwhile are dropped, not delivered.
void runMoveLoop(HWND h) {
    HWND top = GetAncestor(h, GA_ROOT);
    if (!top) return;
    POINT last = gCursor;
    for (;;) {
        InputEvent e;
        if (!takeInput(&e)) {
            // With the queue empty, a headless run ends here instead of waiting for input that
            // will not come. With a display, the loop pumps as long as the button is held.
            if (headless() || !(QApplication::mouseButtons() & Qt::LeftButton)) break;
            pumpOnce(true);
            continue;
        }
        QPoint sp = e.screen;
        gCursor = POINT{sp.x(), sp.y()};
        if (e.msg == WM_MOUSEMOVE || e.msg == WM_LBUTTONUP) {
            RECT r{};
            GetWindowRect(top, &r);
            // Moves by the distance since the last event: from 300 to 310, a window at left 100
            // goes to 110. That way the pointer stays over the same spot of the window.
            SetWindowPos(top, nullptr, r.left + sp.x() - last.x, r.top + sp.y() - last.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            last = gCursor;
        }
        if (e.msg == WM_LBUTTONUP) break;
    }
}

}  // namespace kivo::gui::detail

using namespace kivo::gui::detail;

int kivo::gui::screenPixelsPerInch() {
    return screen().ppi;
}

bool kivo::gui::saveBitmapPng(HBITMAP bitmap, const std::string& path) {
    auto* b = objectAs<BitmapObj>(bitmap, OBJ_BITMAP);
    if (!b) return false;
    ensureApp();
    // The result is whether the file was written.
    return b->image.convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path), "PNG");
}

// ---- invalidation ----
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* r, BOOL bErase) {
    if (!IsWindow(hWnd)) return FALSE;
    std::optional<QRect> rect;
    // Copied, because the work may run on the UI thread after the caller's rectangle is gone. No
    // rectangle means the whole layer.
    if (r) rect = QRect(r->left, r->top, r->right - r->left, r->bottom - r->top);
    ensureApp();
    runOnUi(
        [hWnd, rect, bErase] {
            WindowSurface* s = surfaceOf(hWnd, true);
            s->update += rect ? QRegion(*rect) : QRegion(s->layer.rect());
            // Once asked for, erasing stays due until the paint, even if later calls pass FALSE.
            s->erase = s->erase || bErase;
            // Further calls before the paint just enlarge the update region; one queued
            // deliverPaint serves them all.
            if (!s->paintPending) {
                s->paintPending = true;
                QMetaObject::invokeMethod(
                    qApp, [hWnd] { deliverPaint(hWnd); }, Qt::QueuedConnection);
            }
        },
        false);
    return TRUE;
}
// Ignores the rectangle and validates the whole window. A deliverPaint already queued then finds
// nothing pending.
BOOL WINAPI ValidateRect(HWND hWnd, const RECT*) {
    if (!onUiThread()) return FALSE;
    if (WindowSurface* s = surfaceOf(hWnd, false)) {
        s->update = QRegion();
        s->paintPending = false;
    }
    return TRUE;
}
BOOL WINAPI UpdateWindow(HWND hWnd) {
    if (!IsWindow(hWnd)) return FALSE;
    // From another thread nothing is painted at once; the paint queued by InvalidateRect does the
    // work.
    if (onUiThread()) deliverPaint(hWnd);
    return TRUE;
}
BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* r, HRGN, UINT flags) {
    // On the UI thread InvalidateRect marks the surface before it returns, so the UpdateWindow
    // that follows paints this very change.
    if (flags & RDW_INVALIDATE) InvalidateRect(hWnd, r, (flags & RDW_ERASE) != 0);
    if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
    return TRUE;
}
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT r, BOOL) {
    WindowSurface* s = onUiThread() ? surfaceOf(hWnd, false) : nullptr;
    if (!s || s->update.isEmpty()) {
        if (r) *r = RECT{};
        return FALSE;
    }
    QRect b = s->update.boundingRect();
    // QRect's right and bottom are the last pixel inside, RECT's the first outside: left 10 and
    // width 5 give right 14, returned as 15.
    if (r) *r = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return TRUE;
}

// ---- focus, capture, cursor, keys ----
HWND WINAPI SetFocus(HWND h) {
    HWND old = gFocus;
    if (h == old) return old;
    if (h && !IsWindow(h)) return nullptr;
    // Set before any message goes out, so that a WM_KILLFOCUS handler calling GetFocus sees the
    // new window.
    gFocus = h;
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    // The handler may have moved the focus elsewhere; then this window must not be told that it
    // has it.
    if (h && gFocus == h) {
        HWND top = GetAncestor(h, GA_ROOT);
        if (top && top != gActive) SetActiveWindow(top);
        SendMessageA(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}
HWND WINAPI GetFocus() {
    if (gFocus && !IsWindow(gFocus)) gFocus = nullptr;
    return gFocus;
}
HWND WINAPI SetActiveWindow(HWND h) {
    HWND old = gActive;
    if (h == old) return old;
    // Changed before the messages, so that a handler activating the same window again returns at
    // the check above instead of recursing.
    gActive = h;
    if (old && IsWindow(old)) SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
    if (h && IsWindow(h)) {
        SendMessageA(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        SetForegroundWindow(h);
    }
    return old;
}
HWND WINAPI GetActiveWindow() {
    if (gActive && !IsWindow(gActive)) gActive = nullptr;
    return gActive;
}
HWND WINAPI SetCapture(HWND h) {
    HWND old = gCapture;
    gCapture = h;
    // Taking the capture again for the same window sends no notice.
    if (old && old != h && IsWindow(old))
        SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
    return old;
}
BOOL WINAPI ReleaseCapture() {
    HWND old = gCapture;
    // Cleared first: a WM_CAPTURECHANGED handler that calls ReleaseCapture again finds no owner
    // and sends nothing more.
    gCapture = nullptr;
    if (old && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}
HWND WINAPI GetCapture() {
    return gCapture;
}
BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    *p = gCursor;
    return TRUE;
}
BOOL WINAPI SetCursorPos(int x, int y) {
    // Changes the stored position alone; no mouse message follows from it.
    gCursor = POINT{x, y};
    return TRUE;
}
HWND WINAPI WindowFromPoint(POINT pt) {
    for (auto& [h, w] : widgets()) {
        // Starts from visible top-level windows; children are reached below, from their parents.
        if (!w || !IsWindowVisible(h) || (GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) continue;
        RECT r{};
        GetWindowRect(h, &r);
        if (PtInRect(&r, pt)) {
            HWND best = h;
            // Goes down a level at a time, into the first visible child that contains the point,
            // and stops when no child does.
            for (bool deeper = true; deeper;) {
                deeper = false;
                for (HWND c = GetWindow(best, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    RECT cr{};
                    GetWindowRect(c, &cr);
                    if (IsWindowVisible(c) && PtInRect(&cr, pt)) {
                        best = c;
                        deeper = true;
                        break;
                    }
                }
            }
            return best;
        }
    }
    return nullptr;
}
HCURSOR WINAPI SetCursor(HCURSOR c) {
    // Remembered just so that the previous cursor can be returned, as callers restore it after a
    // wait.
    static HCURSOR current = nullptr;
    HCURSOR old = current;
    current = c;
    return old;
}
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    // Nothing is loaded: the name pointer or resource number itself serves as the handle.
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}
BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
    RECT r{};
    if (!p || !GetWindowRect(h, &r)) return FALSE;
    // The client area is taken to start at the window's own corner, with no frame between: (5,5)
    // in a window at (100,50) is (105,55). On failure the point is left as it was.
    p->x += r.left;
    p->y += r.top;
    return TRUE;
}
BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
    RECT r{};
    if (!p || !GetWindowRect(h, &r)) return FALSE;
    p->x -= r.left;
    p->y -= r.top;
    return TRUE;
}

// ---- screen ----
int WINAPI GetSystemMetrics(int i) {
    const Screen& s = screen();
    switch (i) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
            return s.width;
        case SM_CYSCREEN:
            return s.height;
        case SM_CYFULLSCREEN:
            // Leaves out the task bar (30, as in the work area below) and a caption (19, as
            // SM_CYCAPTION): a screen 1080 high gives 1031.
            return s.height - 30 - 19;
        case SM_CXVSCROLL:
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}
BOOL WINAPI SystemParametersInfoA(UINT action, UINT, PVOID pv, UINT) {
    // The work area is the one query answered; other actions return FALSE and leave pv untouched.
    if (action == SPI_GETWORKAREA && pv) {
        // The task bar takes the bottom 30 pixels.
        *static_cast<RECT*>(pv) = RECT{0, 0, screen().width, screen().height - 30};
        return TRUE;
    }
    return FALSE;
}
