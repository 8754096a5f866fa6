// The tray icon of the display tests' programs: id 1005, a tip, and a callback message.
#pragma once

#include <cstdio>

#include "vcl.h"

inline NOTIFYICONDATAA trayIconOf(HWND window, UINT callback, HICON picture) {
    NOTIFYICONDATAA icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1005;
    icon.uFlags = NIF_MESSAGE | NIF_TIP | (picture ? NIF_ICON : 0);
    icon.uCallbackMessage = callback;
    icon.hIcon = picture;
    std::snprintf(icon.szTip, sizeof icon.szTip, "Tv Schedule");
    return icon;
}
