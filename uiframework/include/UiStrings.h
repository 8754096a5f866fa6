// The framework's user texts in the programs' string tables (ids 55500 to 55577), the caption of its
// error boxes, and the registration each program makes at start.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline constexpr int UI_STR_FIRMWARE_FILE_MISSING = 55500;
inline constexpr int UI_STR_HARDWARE_ERROR = 55501;
inline constexpr int UI_STR_SRC_ACTIVATE_ERROR = 55502;
inline constexpr int UI_STR_SRC_FILTER_ERROR = 55503;
inline constexpr int UI_STR_GRAPH_FAIL = 55504;
inline constexpr int UI_STR_NO_SPACE = 55505;
inline constexpr int UI_STR_PLAY_FAIL = 55506;
inline constexpr int UI_STR_RECORD_FAIL = 55507;
inline constexpr int UI_STR_PLAY_RECORD_FAIL = 55508;
inline constexpr int UI_STR_NO_SIGNAL = 55509;
inline constexpr int UI_STR_SRC_FILTER_NOT_FOUND = 55510;
inline constexpr int UI_STR_OVERWRITE_FILE = 55516;
inline constexpr int UI_STR_SATURATION = 55517;
inline constexpr int UI_STR_BRIGHTNESS = 55518;
inline constexpr int UI_STR_CONTRAST = 55519;
inline constexpr int UI_STR_HUE = 55520;
inline constexpr int UI_STR_CHANNEL_NUMBER = 55521;
inline constexpr int UI_STR_AIR = 55523;
inline constexpr int UI_STR_CATV = 55524;
inline constexpr int UI_STR_SOURCE_TUNER = 55529;
inline constexpr int UI_STR_SOURCE_AV1 = 55537;
inline constexpr int UI_STR_SOURCE_SVIDEO1 = 55538;
inline constexpr int UI_STR_ABOUT = 55560;
inline constexpr int UI_STR_VIDEO_WINDOW = 55562;
inline constexpr int UI_STR_PLAYING_FILE = 55563;
inline constexpr int UI_STR_RECORDING_FILE = 55565;
inline constexpr int UI_STR_FILE_NAME = 55566;
inline constexpr int UI_STR_BROWSER = 55567;
inline constexpr int UI_STR_RESERVATION_START_TEMPLATE = 55569;
inline constexpr int UI_STR_RESERVATION_DONE_TEMPLATE = 55570;
inline constexpr int UI_STR_RESERVATION_START_HEADING = 55571;
inline constexpr int UI_STR_RESERVATION_DONE_HEADING = 55572;
inline constexpr int UI_STR_VOLUME = 55575;
inline constexpr int UI_STR_MUTE = 55577;

// Caption of the framework's error boxes (question icon, topmost).
inline constexpr const char* UI_BOX_CAPTION = "Confirmation";
// The box of a reservation whose record path does not fit the engine's command; the path follows.
inline constexpr const char* UI_TEXT_SCHEDULE_PATH_TOO_LONG =
    "The record path of the reservation is too long:";

// The framework's texts, {id, text}, for a program's string table.
std::vector<std::pair<int, std::string>> uiFrameworkStrings();
// Registers the framework's texts (with the program's own, which may add or replace ids).
void registerUiFrameworkStrings(const std::vector<std::pair<int, std::string>>& programStrings = {});
