// Modal loops: they keep Qt events and window messages flowing until their end.
#include "modal.h"

#include <QCoreApplication>

#include "gui_internal.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/message.h"
#include "gui/gdi.h"
#include "win/window.h"

namespace kivo::gui::detail {
namespace {
// Runs modal loops. A loop first fires the one-shot callback left for it, then offers itself to
// the start hook, and pumps messages until done() turns true. It ends early through cancel() when
// the pump reports false, or, under the in-process driver, when a turn finds nothing to do. The
// hook, the callback and the driver flag are function-local statics.
ModalStartHook& startHook() {
    static ModalStartHook h;
    return h;
}
}  // namespace

void setModalStartHook(ModalStartHook hook) {
    startHook() = std::move(hook);
}

namespace {
std::function<void()>& nextModalLoop() {
    static std::function<void()> fn;
    return fn;
}
}  // namespace

void onNextModalLoop(std::function<void()> fn) {
    nextModalLoop() = std::move(fn);
}

void noteModalLoopBegins() {
    // Taken first: what it runs may start a loop of its own.
    std::function<void()> fn = std::move(nextModalLoop());
    // A moved-from std::function has an unspecified state; the explicit null is what makes the
    // callback run once only.
    nextModalLoop() = nullptr;
    if (fn) fn();
}

bool& inProcessDriver() {
    static bool on = false;
    return on;
}

void runModalLoop(ModalKind kind, vcl::TObject* what, const std::function<bool()>& done,
                  const std::function<void()>& cancel, HWND window) {
    ensureApp();
    bool handled = false;
    noteModalLoopBegins();
    if (startHook()) handled = startHook()(kind, what, window);
    while (!done()) {
        MSG m;
        // Message and timer are both read before the pump, so the idle checks below judge the
        // queue as this turn found it.
        bool pending = PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) != 0;
        int nextTimer = kivo::win::messageQueueNextTimerMs();
        if (!pumpOnce(false)) {
            cancel();
            break;
        }
        if (done()) break;
        if (inProcessDriver() && !handled && !pending && nextTimer != 0) {
            OutputDebugStringA(("kivogui: modal " + (what ? what->ClassName() : std::string("loop")) +
                                " idle with no handler; cancelled\n")
                                   .c_str());
            cancel();
            break;
        }
        if (inProcessDriver() && handled && !pending && nextTimer != 0) {
            // The handler ran and nothing is left to do: the loop would wait forever.
            OutputDebugStringA("kivogui: modal loop idle after its handler; cancelled\n");
            cancel();
            break;
        }
        if (!inProcessDriver()) pumpOnce(true);
    }
}

void runModalWindow(HWND h, HWND owner, const std::function<bool()>& done,
                    const std::function<void()>& cancel) {
    // Remembered so that an owner already disabled, say by an outer modal window, stays disabled
    // afterwards.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(h, SW_SHOW);
    SetActiveWindow(h);
    runModalLoop(ModalKind::Dialog, nullptr, done, cancel, h);
    // The owner is enabled before the window goes, so that Windows can activate it. The loop may
    // have destroyed either window, hence the IsWindow checks.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(h)) DestroyWindow(h);
}

}  // namespace kivo::gui::detail
