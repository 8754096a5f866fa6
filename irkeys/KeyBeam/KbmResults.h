// KeyBeam's result codes and the messages between its threads and windows.
#pragma once

#include "win/types.h"

typedef DWORD KBM_RESULT;

constexpr KBM_RESULT KBM_OK = 0;
constexpr KBM_RESULT KBM_E_GENERIC = 0xE0000000;
constexpr KBM_RESULT KBM_E_FILE_NOT_FOUND = 0xE0000001;
constexpr KBM_RESULT KBM_E_NOT_WELL_FORMED = 0xE0000002;
constexpr KBM_RESULT KBM_E_ALREADY_OPEN = 0xE0000003;
constexpr KBM_RESULT KBM_E_NOT_OPEN = 0xE0000005;
constexpr KBM_RESULT KBM_E_NO_PATH = 0xE0000006;
constexpr KBM_RESULT KBM_E_NO_DOM = 0xE0000007;
constexpr KBM_RESULT KBM_E_OUT_OF_MEMORY = 0xE0000008;
constexpr KBM_RESULT KBM_E_RC_DATA = 0xE000000B;
constexpr KBM_RESULT KBM_E_RC_SKEY = 0xE000000C;
constexpr KBM_RESULT KBM_E_JOB = 0xE000000D;
constexpr KBM_RESULT KBM_E_SKEY = 0xE000000E;
constexpr KBM_RESULT KBM_E_ACCESS_DENIED = 0xE0000011;
constexpr KBM_RESULT KBM_E_NO_CONFIG = 0xE0000100;
constexpr KBM_RESULT KBM_E_NO_RC_FILE = 0xE0000200;
constexpr KBM_RESULT KBM_E_NO_SCHEME = 0xE0000300;
constexpr KBM_RESULT KBM_E_NO_KEYCODE_FILE = 0xE0000500;

// A receiver or plug-in reports a vanished device with this software exception.
constexpr DWORD EXCEPTION_DEVICE_REMOVAL = 0xE0100000;

// Sent by the engine's threads to the main window: wParam the key code, lParam the engine.
#define WM_KBM_RC_CLICKED 1133
#define WM_KBM_UNKNOWN_KEY 1134
// Posted to a registered viewer window: wParam the SKEY index, lParam KEYBEAM_BUTTON_TAG.
#define WM_KEYBEAM_BUTTON 1234
#define WM_KEYBEAM_REGISTER 1235
#define KEYBEAM_BUTTON_TAG 0x888
