// The skin loader shared by the viewer and its launcher: a skin's layout and bitmaps applied to a
// main form, and the language file of the texts beside the skins.
#pragma once

#include <string>

namespace kivo::vcl {
class TComponent;
class TMMBitmapList;
}  // namespace kivo::vcl

// The skin folder's name below the program folder, and the three skins by preference.
inline constexpr const char* SKIN_FOLDER = "Skin/";
inline constexpr const char* SKIN_QV = "qvSkin";
inline constexpr const char* SKIN_BRACKWELL = "bwSkin";
inline constexpr const char* SKIN_OTHER = "omSkin";
inline constexpr const char* SKIN_LAYOUT_EXT = ".yml";
inline constexpr const char* SKIN_BITMAPS_EXT = ".bml";

// The texts file's section, keys and their defaults.
inline constexpr const char* APP_CONFIG_SECTION = "AppConfig";
inline constexpr const char* APP_TITLE_DEFAULT = "Encodex Suite";

// Empties `bitmaps`, loads it from the bitmap-list file and moves, points and re-colours every
// skinned control that `form` owns from the layout file's section of the control's name.
void loadSkin(kivo::vcl::TComponent* form, const std::string& layoutPath, const std::string& bitmapsPath,
              kivo::vcl::TMMBitmapList* bitmaps);

// The texts file for the user's locale in `programFolder`'s skin folder; appConfig.ini when the
// locale's own file is missing.
std::string appConfigPath(const std::string& programFolder);
// One text of the AppConfig section of the texts file in `programFolder`.
std::string readAppConfigText(const std::string& programFolder, const std::string& key,
                              const std::string& fallback);
// The viewer's application title from the texts file in `programFolder` (the running program's).
std::string loadApplicationTitle(const std::string& programFolder);
std::string loadApplicationTitle();

// The program folder of the running program, with its trailing separator.
std::string programFolder();
