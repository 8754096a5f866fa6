// Window messages of the viewer's framework beside the engine's: the video window's mouse, the tray
// scheduler's start and its answer, and the IR keystroke tool's button and registration.
#pragma once

inline constexpr unsigned WM_VIDEOWIN_MOUSE = 1143;
inline constexpr unsigned WM_SCHEDULE_START_RECORD = 1170;
inline constexpr unsigned WM_SCHEDULE_TRAY_CMD = 1171;
inline constexpr unsigned WM_KEYBEAM_BUTTON = 1234;
inline constexpr unsigned WM_KEYBEAM_REGISTER = 1235;

// lParam of WM_SCHEDULE_START_RECORD.
inline constexpr int SCHEDULE_START_MAGIC = 2367;

// The tray scheduler's window.
inline constexpr const char* TRAY_WINDOW_CLASS = "TFormMain";
inline constexpr const char* TRAY_WINDOW_CAPTION = "_KivoTimerbook_";
