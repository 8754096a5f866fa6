// The tray icons of this process.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace kivo::gui::detail {

struct TrayEntry {
    HWND hwnd;
    UINT id;
    UINT callback;
    std::string tip;
    HICON icon;
};
std::vector<TrayEntry>& trayIconList();

}  // namespace kivo::gui::detail
