// KeyBeam's resource ids: dialogs, controls, menu, icons, strings and the window messages of its windows.
#pragma once

#include "win/types.h"

// Dialogs.
constexpr UINT IDD_KEYBEAM_DIALOG = 102;
constexpr UINT IDD_PAGE_HARDWARE = 144;
constexpr UINT IDD_PAGE_OPTIONS = 145;
constexpr UINT IDD_PAGE_MAPPING = 146;
constexpr UINT IDD_PAGE_ABOUT = 147;
constexpr UINT IDD_PAGE_DIAGNOSIS = 148;
constexpr UINT IDD_SCHEME_SAVEAS = 149;

// Icons.
constexpr UINT IDR_MAINFRAME = 128;
// Both ranges include their last id, and RegisterKeyBeamResources supplies an icon for each number
// in them.
constexpr UINT IDI_CLICK_FIRST = 136, IDI_CLICK_LAST = 138;
constexpr UINT IDI_UNKNOWN_FIRST = 139, IDI_UNKNOWN_LAST = 140;
constexpr UINT IDI_TRAY = 142;

// Menu and its commands.
constexpr UINT IDR_TRAY_MENU = 143;
constexpr UINT ID_APP_ABOUT_KBM = 32771;
constexpr UINT ID_OPEN_HARDWARE = 32773;
constexpr UINT ID_OPEN_MAPPING = 32774;
// The string table has a text under this same number, so a new value has to be entered there too.
constexpr UINT ID_APP_SHUTDOWN = 32776;
constexpr UINT ID_OPEN_DIAGNOSIS = 32778;
constexpr UINT ID_OPEN_OPTIONS = 32779;

// Strings.
constexpr UINT IDS_TRAY_TIP = 142;
// The string table writes these numbers as literals, so a change here must be repeated there. Some
// equal a dialog or menu id, as 143 and 149 do; that causes no clash, because each kind of
// resource is registered by its own call.
constexpr UINT IDS_SHEET_CAPTION = 143;
constexpr UINT IDS_SHUTDOWN = 149;
constexpr UINT IDS_DEBUG_CAPTION = 150;
constexpr UINT IDS_VERSION = 151;
constexpr UINT IDS_DEVICE_NAME = 152;
constexpr UINT IDS_STATE = 153;
constexpr UINT IDS_HARDWARE_ID = 154;
constexpr UINT IDS_MANUFACTURE = 155;
constexpr UINT IDS_LOCATION = 156;
constexpr UINT IDS_IR_STATE = 157;
constexpr UINT IDS_ENABLE = 158;
constexpr UINT IDS_DISABLE = 159;
constexpr UINT IDS_PROPERTIES = 160;
constexpr UINT IDS_PLUGINS = 161;
constexpr UINT IDS_NAME = 162;
constexpr UINT IDS_FILE_PATH = 163;

// Controls.
constexpr UINT IDC_DEVICE_LIST = 1001;
constexpr UINT IDC_ABOUT_EXIT = 1007;
constexpr UINT IDC_RC_CODE = 1009, IDC_RC_KEY = 1010, IDC_JOB = 1011, IDC_INSTRUCTION = 1012, IDC_KEYBOARD = 1013;
constexpr UINT IDC_SCHEME = 1015, IDC_SAVE_AS = 1016, IDC_DELETE = 1017;
// Control ids need to be unique only within one page: 1017 is also IDC_DELETE on the Mapping page,
// just as 1026 and 1039 each serve two pages.
constexpr UINT IDC_DELAY = 1017, IDC_RATE = 1018, IDC_STARTUP = 1019;
constexpr UINT IDC_MAP_LIST = 1023, IDC_HOTKEY = 1024, IDC_ASSIGN = 1025, IDC_REMOVE = 1026;
constexpr UINT IDC_TEST = 1026, IDC_CLEAR = 1027;
constexpr UINT IDC_UNRECOGNIZED = 1029, IDC_STATUS_ICON = 1030;
constexpr UINT IDC_COMMAND_MODE = 1031, IDC_KEY_MODE = 1032;
constexpr UINT IDC_SAVEAS_NAME = 1034;
constexpr UINT IDC_MANUFACTURER = 1035, IDC_LOCATION = 1036, IDC_IR_STATE = 1037;
constexpr UINT IDC_ENABLE = 1038, IDC_PROPERTIES = 1039;
constexpr UINT IDC_PLUGIN_LABEL = 1039, IDC_PLUGIN_LIST = 1040;
constexpr UINT IDC_DUMP_SKEY = 1041;
constexpr UINT IDC_SHEET_SHUTDOWN = 1137;

// Window messages of KeyBeam's own windows.
#define WM_KBM_KEY_CAPTURED 1136
// These values lie above WM_USER (1024), so they have meaning only for KeyBeam's own windows. 1133
// and 1134 are taken in KbmResults.h; a new message must avoid them as well.
#define WM_KBM_SHEET_RESULT_SHUTDOWN 1137
#define WM_KBM_SHUTDOWN 1138
#define WM_KBM_TRAY_NOTIFY 1139

// The dialogs, menu, icons and strings, registered once at start.
void RegisterKeyBeamResources();
