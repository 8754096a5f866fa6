// The popup menu that is open now (headless), for the driver to choose from.
#pragma once

#include "gui/menus.h"

namespace kivo::gui::detail {

struct PopupState {
    vcl::TPopupMenu* menu = nullptr;
    vcl::TMenuItem* chosen = nullptr;
    bool* closed = nullptr;
};
PopupState& currentPopup();

}  // namespace kivo::gui::detail
