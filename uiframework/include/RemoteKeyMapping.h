// Remote codes and keyboard keys to UI keys: the key vocabulary, the IR map built once per process
// from a built-in table or IR_Map.ini, and the map in force written to IR_Map_Current.ini.
#pragma once

#include <string>

#include "SettingString.h"

inline constexpr int IR_MAP_CAPACITY = 140;
inline constexpr const char* IR_MAP_FILE = "IR_Map.ini";
inline constexpr const char* IR_MAP_CURRENT_FILE = "IR_Map_Current.ini";

class RemoteKeyMapping {
  public:
    RemoteKeyMapping() { buildKeyMaps(); }

    static void buildKeyMaps();
    static int lookupIrMapKey(int irCode);
    // Shift state: the class library's set (ssShift, ssCtrl); other modifiers are not read.
    static int mapKeyboardKey(int shift, int virtualKey);
    static int mapRemoteType1Code(int irCode);
    static int mapRemoteType2Code(int irCode);
    static bool saveCurrentIrMap();

    // The vocabulary of mappable keys, {UI key, key name}, in its fixed order.
    static SettingString* getKeyVocabulary();
    static int getIrMapCount();
    // An IR_Map.ini value: decimal with a sign, or hexadecimal after "$", "X" or "0X"; false for
    // anything else (a trailing blank or an overflow included).
    static bool parseIrCode(const std::string& text, int* value);

    // The folder of IR_Map.ini and IR_Map_Current.ini: the program's folder unless set (tests).
    static std::string getMapFolder();
    static void setMapFolder(const std::string& folder);
    // Forgets the built maps, so that the next use builds them again (tests).
    static void resetForTesting();
};
