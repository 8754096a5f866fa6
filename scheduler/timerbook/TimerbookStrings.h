// The schedule editor's string table, window names and the constants of its program-file imports.
#pragma once

#include <cstdint>

inline constexpr int STR_RECORD_MODE_SPECIFY_DATE = 51550;  // .. 51560, the eleven record modes
inline constexpr int STR_COLUMN_NO = 51567;
inline constexpr int STR_COLUMN_SOURCE = 51568;
inline constexpr int STR_COLUMN_PROGRAM_NAME = 51570;
inline constexpr int STR_COLUMN_START_DATE = 51571;
inline constexpr int STR_COLUMN_START_TIME = 51572;
inline constexpr int STR_COLUMN_STOP_TIME = 51573;
inline constexpr int STR_COLUMN_FILE_NAME = 51574;
inline constexpr int STR_COLUMN_RECORD_STOP = 51578;
inline constexpr int STR_STOP_APPLICATION = 51579;
inline constexpr int STR_STOP_PC = 51580;
inline constexpr int STR_TIME_ERROR = 51581;
inline constexpr int STR_STOP_NEXT_DAY = 51582;

// The editor's main window, found by a second start (and by the installer and the viewer).
inline constexpr const char* EDITOR_WINDOW_CLASS = "TreservationDataForm";
inline constexpr const char* EDITOR_WINDOW_CAPTION = "_TimerbookMain_";
// The tray scheduler's program, started from the editor's folder when its window is not there.
inline constexpr const char* TRAY_PROGRAM_FILE = "traywatch.exe";

// The country whose program files are iEPG files; every other country's are TVPI files.
inline constexpr int COUNTRY_JAPAN = 122;
// The decryption component of TVPI files and its call's fixed parameter and key.
inline constexpr const char* TVPI_DECRYPT_DLL = "dmcrypto";
inline constexpr const char* TVPI_DECRYPT_FUNCTION = "read_tvpi_encrypted";
inline constexpr uint32_t TVPI_DECRYPT_PARAM = 0x4B56B001u;
// The key's default; the suite key's value TVPI_DECRYPT_KEY_VALUE (32 characters) replaces it.
inline constexpr const char* TVPI_DECRYPT_KEY = "Kv7pQ2sLx9Tb4Rm8Wn3Jc6Hd1Fg5Ze0Y";
inline constexpr const char* TVPI_DECRYPT_KEY_VALUE = "TvpiDecryptKey";
inline constexpr int TVPI_DECRYPT_KEY_LENGTH = 32;
// int read_tvpi_encrypted(const char* path, uint32_t param, const char* key, int keyLength):
// 0 when the file at path now holds the plain tag text.
using ReadTvpiEncryptedFn = int (*)(const char*, uint32_t, const char*, int);

// The box of an import that a running editor cannot take.
inline constexpr const char* EDITOR_BUSY_TEXT =
    "The schedule editor is already open. Close it to import the program file:";
// The box of a record folder that can be neither found nor created.
inline constexpr const char* RECORD_FOLDER_ERROR_TEXT = "The record folder cannot be created:";

// Registers the editor's string table.
void registerTimerbookStrings();
