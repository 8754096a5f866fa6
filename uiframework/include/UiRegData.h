// The user-interface settings that the suite's programs keep under the suite key, the OEM album
// folder helpers and the search for a running main window of the suite.
#pragma once

#include <string>

#include "RegData.h"
#include "win/types.h"

inline constexpr const char* UI_REG_KEY = "Software\\KIVO Devices\\RDX418\\1.00.000";
inline constexpr int UI_POSITION_RECORD_BYTES = 20;

class UiRegData {
  public:
    explicit UiRegData(const char* keyPath = UI_REG_KEY);
    // Saves what this process changed.
    ~UiRegData();
    UiRegData(const UiRegData&) = delete;
    UiRegData& operator=(const UiRegData&) = delete;

    // Writes the values that differ from those loaded (or last saved); the others are left to the
    // other programs of the suite.
    void save();

    static std::string getOemAlbumFolder();
    static std::string joinFolderAndFileName(const std::string& folder, const std::string& path);
    // With the OEM record-path mode, the record, pause and play files move into the album folder.
    static void applyOemRecordPaths();
    static HWND findSuiteMainWindow();

    IntRegData alwaysOnTop{"AlwaysOnTop", 0};
    IntRegData bMute{"bMute", 0};
    IntRegData runAutoTest{"RunAutoTest", 1};
    IntRegData i2cCode{"I2C_Code", 0};
    IntRegData bSaveTestResult{"bSaveTestResult", 0};
    StringRegData capturePeriod{"CapturePeriod", "\"0\" \"0\" \"0\" \"0\""};
    BinaryRegData videoWinPosReg{"VideoWinPosReg", UI_POSITION_RECORD_BYTES};
    BinaryRegData mainWinPosReg{"MainWinPosReg", UI_POSITION_RECORD_BYTES};
    BinaryRegData testWinPosReg{"TestWinPosReg", UI_POSITION_RECORD_BYTES};
    IntRegData downLoadFirmwareBeforeTest{"DownLoadFirmwareBeforeTest", 0};
    IntRegData epromWriteMode{"EpromWriteMode", 0};

    // The record period: enabled (1 = on), hours, minutes, seconds.
    int captureEnabled = 0;
    int captureHours = 0;
    int captureMinutes = 0;
    int captureSeconds = 30;
    // Plain copies of the position records, read and written by the windows.
    int videoWinPos[5] = {};
    int mainWinPos[5] = {};
    int testWinPos[5] = {};
    std::string keyPath;

  private:
    struct Snapshot {
        int ints[7] = {};
        std::string capturePeriod;
        int positions[3][5] = {};
    };
    Snapshot current();
    void load();
    std::string capturePeriodText() const;

    Snapshot stored_;
};

// The process's one object, loaded at its first use and saved when the process ends.
UiRegData& getUiRegData();
