// Product table (hardware id to model name, USB ids), string resources, build-date code and setup-list
// parsers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SettingString.h"
#include "TextTools.h"

// Keys of the UI-type choice setting.
inline constexpr int UI_REMOTE_TYPE = 1;
inline constexpr int UI_VCR_TYPE = 2;
inline constexpr int UI_BRACKWELL_TYPE = 3;
inline constexpr int UI_QV_TYPE = 5;

// The setup ini's default UI-type list and device id list.
inline constexpr const char* DEFAULT_UI_TYPE_LIST =
    "UI_QV_TYPE|Professional Type|UI_BRACKWELL_TYPE|Brackwell Type";
inline constexpr const char* DEFAULT_VID_PID_LIST = "USB|0000,0000";

// One device id of a product.
struct VidPidEntry {
    int bus;  // 1 USB, 0 PCI
    int vendorId;
    int productId;
};

// Size of the static buffers of loadResourceString and getBuildDateCode.
inline constexpr int RESOURCE_STRING_BUFFER_SIZE = 256;

// The model name of a hardware id; "Error" for an id not in the table.
const char* getProductName(int hardwareId);
bool isUsbHardware(int hardwareId);

// The program's string resource `id` in a static buffer (at most 255 characters; empty when unknown).
char* loadResourceString(int id);
// The program's string table: the resources that loadResourceString finds (the stand-in of the
// resource module; a program registers its table once at start).
void setResourceStrings(const std::vector<std::pair<int, std::string>>& table);

// A build date text of the form "Mmm dd yyyy" as "yymmdd" in a static buffer.
char* getBuildDateCodeOf(const char* dateText);
// The build date of the calling module (its own compilation date).
inline char* getBuildDateCode() {
    return getBuildDateCodeOf(__DATE__);
}

bool fillUiTypeSetting(const char* list, SettingString* setting, int selectedKey);
// The key of a UI type word ("UI_VCR_TYPE" gives UI_VCR_TYPE); fallback for any other text.
int uiTypeKeyOf(const char* typeWord, int fallback);
// Parses "BUS|vid,pid|vid,pid…" into at most *count entries; *count becomes the number stored.
bool parseVidPidList(const char* list, VidPidEntry* entries, int* count);
