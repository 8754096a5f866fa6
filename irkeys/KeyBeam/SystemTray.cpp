// CSystemTray: KeyBeam's icon in the notification area, its menu and its blinking.
#include "SystemTray.h"

#include <cstring>

#include "KbmResource.h"
#include "win/clock.h"
#include "win/osinfo.h"

BEGIN_MESSAGE_MAP(CSystemTray, CWnd)
ON_MESSAGE(WM_KBM_TRAY_NOTIFY, OnTrayNotification)
ON_WM_TIMER()
END_MESSAGE_MAP()

CSystemTray::~CSystemTray() {
    StopAnimation();
    if (visible_) Notify(NIM_DELETE);
    if (m_hWnd) DestroyWindow();
}

BOOL CSystemTray::Notify(DWORD message) {
    return Shell_NotifyIconA(message, &data_);
}

BOOL CSystemTray::Create(CWnd* owner, UINT callbackMessage, const std::string& tip, HICON icon, UINT id) {
    OSVERSIONINFOA os{};
    os.dwOSVersionInfoSize = sizeof os;
    if (!GetVersionExA(&os) || os.dwMajorVersion < 4) return FALSE;
    owner_ = owner;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KeyBeamTrayWnd";
    RegisterClassA(&wc);
    RECT r{0, 0, 10, 10};
    if (!CreateEx(0, wc.lpszClassName, "KeyBeamTray", WS_POPUP, r, nullptr, 0)) return FALSE;
    data_.cbSize = sizeof data_;
    data_.hWnd = m_hWnd;
    data_.uID = id;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    std::strncpy(data_.szTip, tip.c_str(), sizeof data_.szTip - 1);
    visible_ = Notify(NIM_ADD) != FALSE;
    return visible_;
}

void CSystemTray::SetMenuDefaultItem(UINT item, BOOL byPosition) {
    defaultItem_ = item;
    defaultByPos_ = byPosition;
}

void CSystemTray::HideIcon() {
    if (!visible_) return;
    Notify(NIM_DELETE);
    visible_ = false;
    hidden_ = true;
}

void CSystemTray::ShowIcon() {
    if (!hidden_) return;
    visible_ = Notify(NIM_ADD) != FALSE;
    hidden_ = !visible_;
}

LRESULT CSystemTray::OnTrayNotification(WPARAM w, LPARAM l) {
    if (w != data_.uID || !owner_) return 0;
    if (l == WM_RBUTTONUP) {
        CMenu menu;
        if (!menu.LoadMenu(IDR_TRAY_MENU)) return 0;
        CMenu* popup = menu.GetSubMenu(0);
        if (!popup) return 0;
        popup->SetDefaultItem(defaultItem_, defaultByPos_);
        POINT pt{};
        GetCursorPos(&pt);
        ::SetForegroundWindow(owner_->m_hWnd);
        popup->TrackPopupMenu(TPM_LEFTBUTTON, pt.x, pt.y, owner_);
        owner_->PostMessage(WM_NULL, 0, 0);
    } else if (l == WM_LBUTTONDBLCLK) {
        CMenu menu;
        UINT command = 0;
        if (menu.LoadMenu(IDR_TRAY_MENU))
            if (CMenu* popup = menu.GetSubMenu(0))
                command = defaultByPos_ ? GetMenuItemID(popup->m_hMenu, static_cast<int>(defaultItem_))
                                        : defaultItem_;
        ::SetForegroundWindow(owner_->m_hWnd);
        if (command) owner_->SendMessage(WM_COMMAND, command, 0);
    }
    return 1;
}

void CSystemTray::Animate(UINT firstIcon, UINT lastIcon, UINT stepMs, int seconds) {
    StopAnimation();
    frames_.clear();
    for (UINT id = firstIcon; id <= lastIcon; ++id)
        if (HICON i = LoadIconA(nullptr, MAKEINTRESOURCEA(id))) frames_.push_back(i);
    if (frames_.empty() || !m_hWnd) return;
    startTick_ = GetTickCount();
    seconds_ = seconds;
    saved_ = data_.hIcon;
    step_ = 0;
    animating_ = true;
    SetTimer(kAnimationTimer, stepMs);
}

void CSystemTray::StopAnimation() {
    if (!animating_) return;
    animating_ = false;
    if (m_hWnd) KillTimer(kAnimationTimer);
    data_.hIcon = saved_;
    if (visible_) Notify(NIM_MODIFY);
}

void CSystemTray::OnTimer(UINT_PTR id) {
    if (id != kAnimationTimer) {
        Default();
        return;
    }
    if (GetTickCount() - startTick_ > static_cast<DWORD>(seconds_) * 1000u) {
        StopAnimation();
        return;
    }
    data_.hIcon = frames_[step_++ % frames_.size()];
    if (visible_) Notify(NIM_MODIFY);
}
