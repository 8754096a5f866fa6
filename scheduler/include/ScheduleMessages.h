// The schedule editor's message to the tray scheduler: the schedule file has been saved.
#pragma once

// wParam and lParam 0; sent to the top-level window captioned TRAY_WINDOW_CAPTION (UiMessages.h).
inline constexpr unsigned WM_SCHEDULE_RELOAD = 1169;
