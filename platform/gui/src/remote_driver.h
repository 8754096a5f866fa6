// The driver's window that other processes (kivoguictl) send their commands to.
#pragma once

#include "win/types.h"

namespace kivo::gui::detail {

// A message-only window of this class, captioned with the process id, takes WM_COPYDATA with
// dwData kDriverMagic and "replyfile\ncommand\targ\targ…".
constexpr const char* kDriverClass = "KivoGuiDriver";
constexpr ULONG_PTR kDriverMagic = 0x4B47;

bool remoteDriverEnabled();
// Made with the application when KIVO_GUI_DRIVER=1.
void installRemoteDriver();

}  // namespace kivo::gui::detail
