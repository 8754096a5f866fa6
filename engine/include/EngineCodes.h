// The engine's vocabulary shared with the programs: command ids, command results, engine states,
// notifications, device-change reasons and the window messages that carry them.
#pragma once

#include "IHwControlBase.h"   // device status codes 34 to 37, answered as command results
#include "RingBufferTypes.h"  // NOTIFY_TIME_SHIFT_STATUS, raised by the time-shift filters

// Window messages: engine notifications to the registered window, command progress from the
// mailbox callback, and video-window news to the video window's owner.
inline constexpr unsigned WM_ENGINE_NOTIFY = 1126;
inline constexpr unsigned WM_UI_CMD_NOTIFY = 1135;
inline constexpr unsigned WM_VIDEO_WINDOW_NOTIFY = 1153;

// Engine commands.
inline constexpr int CMD_START_PREVIEW = 1;
inline constexpr int CMD_STOP = 2;
inline constexpr int CMD_PAUSE_TOGGLE = 3;
inline constexpr int CMD_START_RECORD = 5;
inline constexpr int CMD_START_PREVIEW_RECORD = 6;
inline constexpr int CMD_SET_VIDEO_SIGNAL_TYPE = 7;
inline constexpr int CMD_SET_CHANNEL = 9;
inline constexpr int CMD_SET_BRIGHTNESS = 10;
inline constexpr int CMD_SET_SATURATION = 11;
inline constexpr int CMD_SET_VIDEO_SOURCE = 12;
inline constexpr int CMD_SET_CONTRAST = 13;
inline constexpr int CMD_SET_HUE = 14;
inline constexpr int CMD_SET_FINE_TUNE = 15;
inline constexpr int CMD_SET_AUDIO_MTS = 16;
inline constexpr int CMD_SET_VOLUME = 17;
inline constexpr int CMD_SET_AIR_CABLE = 18;
inline constexpr int CMD_REFRESH_SOURCE = 19;
inline constexpr int CMD_SET_GAMMA = 20;
inline constexpr int CMD_SCAN_CHANNEL_BY_DECODER = 22;
inline constexpr int CMD_SCAN_CHANNEL_BY_TUNER = 23;
inline constexpr int CMD_SET_MUTE = 24;
inline constexpr int CMD_FIX_RECORDED_FILE = 27;
inline constexpr int CMD_SET_3D_FILTER = 39;
inline constexpr int CMD_SET_GR_OPTION = 40;
inline constexpr int CMD_SET_STREAM_POSITION = 60;
inline constexpr int CMD_GET_STILL_IMAGE = 82;
inline constexpr int CMD_SURF_CHANNEL = 83;
inline constexpr int CMD_SET_SHARPNESS = 92;
inline constexpr int CMD_ADJUST_COLOR = 93;
inline constexpr int CMD_AUTO_PLAY = 217;
inline constexpr int CMD_PLAY_FILE = 219;
inline constexpr int CMD_DEVICE_CHANGED = 230;
inline constexpr int CMD_SET_VIDEO_WINDOW = 235;
inline constexpr int CMD_FIND_SOFTWARE_DECODER = 250;
inline constexpr int CMD_START_SCHEDULE_RECORD = 251;
inline constexpr int CMD_VIDEO_WINDOW_OPTION = 252;
inline constexpr int CMD_EEPROM_COMMAND = 276;
inline constexpr int CMD_READ_BOARD_SENSOR = 278;
inline constexpr int CMD_TOGGLE_TV_OUT = 279;
inline constexpr int CMD_ALWAYS_ON_TOP = 285;
inline constexpr int CMD_OSD_MENU_CHANGED = 288;
inline constexpr int CMD_VIDEO_INFO = 289;
inline constexpr int CMD_SET_NOISE_REDUCTION = 292;
inline constexpr int CMD_START_RECORD_WHILE_PREVIEW = 295;
inline constexpr int CMD_STOP_RECORD_KEEP_PREVIEW = 298;
inline constexpr int CMD_WAIT_UI_ACK = 500;
inline constexpr int CMD_PING = 550;

// Modes of CMD_FIX_RECORDED_FILE's parameter, (mode << 16) | record format.
inline constexpr int FIX_MODE_DISC = 0;
inline constexpr int FIX_MODE_SPLIT = 1;
inline constexpr int FIX_MODE_FINISH = 8192;

// Command results (RESULT_FIRMWARE_FILE_MISSING to RESULT_SRC_FILTER_ERROR, 34 to 37, are the
// device status codes of IHwControlBase.h).
inline constexpr int RESULT_OK = 0;
inline constexpr int RESULT_GRAPH_FAIL = 2;
inline constexpr int RESULT_SRC_FILTER_NOT_FOUND = 10;
inline constexpr int RESULT_NO_SPACE = 12;
inline constexpr int RESULT_PLAY_FAIL = 16;
inline constexpr int RESULT_RECORD_FAIL = 20;
inline constexpr int RESULT_PLAY_RECORD_FAIL = 22;
inline constexpr int RESULT_NO_SIGNAL = 30;
inline constexpr int RESULT_TD_PREROLL_FAIL = 44;
inline constexpr int RESULT_TD_FILE_MISSING = 45;
inline constexpr int RESULT_TD_FILE_ERROR = 46;
inline constexpr int RESULT_RECORD_PATH_ERROR = 47;

// Engine states.
inline constexpr int STATUS_NONE = 6788;
inline constexpr int STATUS_NO_HW_NORMAL = 6789;
inline constexpr int STATUS_NO_HW_PLAY_FILE = 6790;
inline constexpr int STATUS_HW_PLAY_FILE = 6791;
inline constexpr int STATUS_HW_PLAY_ONLY = 6792;
inline constexpr int STATUS_HW_PLAY_RECORD = 6793;
inline constexpr int STATUS_HW_RECORD_ONLY = 6795;
inline constexpr int STATUS_HW_NORMAL = 6796;
inline constexpr int STATUS_HW_SCHEDULE_RECORD = 6798;

// Notifications: wParam of WM_ENGINE_NOTIFY, the value in lParam.
inline constexpr int NOTIFY_GRAPH_COMPLETE = 2456;
inline constexpr int NOTIFY_DEVICE_ERROR = 2457;
inline constexpr int NOTIFY_GRAPH_ABORTED = 2459;
inline constexpr int NOTIFY_WINDOW_DESTROYED = 2460;
inline constexpr int NOTIFY_PAUSE_BUFFER_LOW = 2461;
inline constexpr int NOTIFY_SYSTEM_SPACE_LOW = 2463;
inline constexpr int NOTIFY_STATE_CHANGED = 3469;
inline constexpr int NOTIFY_REMOTE_KEY = 3479;
inline constexpr int NOTIFY_IR_BUTTON = 3480;
inline constexpr int NOTIFY_SOUND_CARD_LEVEL = 3482;
inline constexpr int NOTIFY_BOARD_BUTTON = 3485;
// Value of NOTIFY_DEVICE_ERROR once the engine has dropped its device.
inline constexpr int NOTIFY_DEVICE_GONE_VALUE = 1234;
// Graph events that the engine answers itself and never posts: the graph's board went away; a write of
// the stream failed for want of space.
inline constexpr int GRAPH_EVENT_DEVICE_LOST = 2470;
inline constexpr int GRAPH_EVENT_DISK_FULL = 2471;

// Reasons of CMD_DEVICE_CHANGED and the answers of a device check.
inline constexpr int DEVCHG_RECHECK = 1;
inline constexpr int DEVCHG_REMOVED = 800;
inline constexpr int DEVCHG_ARRIVED = 801;
inline constexpr int DEVICE_PRESENT = 1134;
inline constexpr int DEVICE_ABSENT = 1136;

// wParam of WM_VIDEO_WINDOW_NOTIFY.
inline constexpr int VIDEO_WINDOW_NOTIFY_RENDERER = 1;
inline constexpr int VIDEO_WINDOW_NOTIFY_COLOR_KEY = 2;
inline constexpr int VIDEO_WINDOW_NOTIFY_NO_COLOR_KEY = 3;
