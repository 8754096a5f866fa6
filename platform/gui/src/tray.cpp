// Tray icons: recorded for tests and shown with QSystemTrayIcon where the desktop has a tray.
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "gui/shellapi.h"
#include "gui_internal.h"
#include "tray_internal.h"
#include "win/debug.h"
#include "win/message.h"
#include "win/window.h"

namespace kivo::gui::detail {

// Keeps the process's tray icons in two places: a plain list that answers each Shell_NotifyIconA
// call, and a map of the Qt icons that show them. A call looks up its entry by window and id,
// changes the list, then hands runOnUi a copy of the entry or its key to update the Qt side.
// Clicks go the other way, posted to the owning window as its callback message. Headless runs fill
// the list but create no Qt icon.
std::vector<TrayEntry>& trayIconList() {
    static std::vector<TrayEntry> v;
    return v;
}

namespace {
// Reached only from work passed to runOnUi, so the Qt objects are made, changed and destroyed
// there.
std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>>& qtIcons() {
    static std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> m;
    return m;
}

void showQt(const TrayEntry& e) {
    if (headless() || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    // An add and a modify both land here: the lookup makes an empty slot for a new key, and the
    // signal is connected only then, so a modify does not double the click messages.
    auto& icon = qtIcons()[{e.hwnd, e.id}];
    if (!icon) {
        icon = std::make_unique<QSystemTrayIcon>();
        HWND h = e.hwnd;
        UINT id = e.id, cb = e.callback;
        QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                         [h, id, cb](QSystemTrayIcon::ActivationReason r) {
                             // The callback is 0 when the icon was added without NIF_MESSAGE, and
                             // the window may be gone by the time of the click.
                             if (!cb || !IsWindow(h)) return;
                             if (r == QSystemTrayIcon::Context) {
                                 // wParam carries the icon id and lParam the mouse message: a
                                 // right click on icon 7 posts (cb, 7, WM_RBUTTONUP).
                                 PostMessageA(h, cb, id, WM_RBUTTONUP);
                             } else if (r == QSystemTrayIcon::DoubleClick) {
                                 PostMessageA(h, cb, id, WM_LBUTTONDBLCLK);
                             } else {
                                 // Qt reports a click once, so both halves are posted for windows
                                 // that act on either.
                                 PostMessageA(h, cb, id, WM_LBUTTONDOWN);
                                 PostMessageA(h, cb, id, WM_LBUTTONUP);
                             }
                         });
    }
    // Without a picture Qt shows nothing at all.
    icon->setIcon(QIcon(QPixmap::fromImage(iconPicture(e.icon))));
    icon->setToolTip(fromUtf8(e.tip));
    icon->show();
}
bool trayAvailable() {
    bool available = false;
    // Must wait, because the lambda writes to a local of this function.
    runOnUi([&available] { available = QSystemTrayIcon::isSystemTrayAvailable(); }, true);
    return available;
}
}  // namespace

}  // namespace kivo::gui::detail

using namespace kivo::gui::detail;

BOOL WINAPI Shell_NotifyIconA(DWORD msg, PNOTIFYICONDATAA d) {
    if (!d || (msg != NIM_SETVERSION && !IsWindow(d->hWnd))) return FALSE;
    ensureApp();
    auto& list = trayIconList();
    auto it = std::find_if(list.begin(), list.end(),
                           [d](const TrayEntry& e) { return e.hwnd == d->hWnd && e.id == d->uID; });
    switch (msg) {
        case NIM_ADD: {
            if (it != list.end()) return FALSE;
            if (!headless() && !trayAvailable()) {
                // As with no shell running: the icon is not added, and the caller is told.
                OutputDebugStringA(("kivogui: no notification area on this display; tray icon " +
                                    std::to_string(d->uID) + " not shown\n")
                                       .c_str());
                return FALSE;
            }
            // strnlen stops at the array's end when the tip fills it without a terminator.
            TrayEntry e{d->hWnd, d->uID, (d->uFlags & NIF_MESSAGE) ? d->uCallbackMessage : 0,
                        (d->uFlags & NIF_TIP) ? std::string(d->szTip, strnlen(d->szTip, sizeof d->szTip))
                                              : std::string(),
                        (d->uFlags & NIF_ICON) ? d->hIcon : nullptr};
            list.push_back(e);
            runOnUi([e] { showQt(e); }, false);
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == list.end()) return FALSE;
            if (d->uFlags & NIF_MESSAGE) it->callback = d->uCallbackMessage;
            if (d->uFlags & NIF_TIP) it->tip = std::string(d->szTip, strnlen(d->szTip, sizeof d->szTip));
            if (d->uFlags & NIF_ICON) it->icon = d->hIcon;
            runOnUi([e = *it] { showQt(e); }, false);
            return TRUE;
        case NIM_DELETE: {
            if (it == list.end()) return FALSE;
            // Copied first, since erase invalidates the iterator.
            auto key = std::make_pair(it->hwnd, it->id);
            list.erase(it);
            runOnUi([key] { qtIcons().erase(key); }, false);
            return TRUE;
        }
        case NIM_SETVERSION:
            // Versions 0 to 4 are accepted and 5 is refused; nothing is stored.
            return d->uVersion <= 4;
        default:
            return FALSE;
    }
}
