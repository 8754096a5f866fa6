// The settings program's string table, its folder and the character set its forms take.
#pragma once

#include <string>

#include <vcl.h>

inline constexpr int APP_SETTING_STRING_ID = 51577;
inline constexpr int SELECT_PRODUCT_STRING_ID = 51853;
inline constexpr const char* APP_SETTING_TEXT = "Application Setting";
inline constexpr const char* SELECT_PRODUCT_TEXT = "Please Select One Product First";

// Registers the program's string table (loadResourceString).
void registerPrefsDeskStrings();
// The running program's folder, with its trailing separator.
std::string prefsDeskFolder();
// The character set the system gives fonts by default.
TFontCharset defaultFontCharset();
