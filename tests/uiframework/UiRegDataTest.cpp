// The suite's UI settings through the registry: defaults, the record period text, the unset
// marker, saving only what changed, the OEM record paths and the search for a running main window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "IKivoProp.h"
#include "TunerCom.h"
#include "UiRegData.h"
#include "win/registry.h"
#include "win/window.h"

namespace {

// The key that setInt, stored and storedInt work on. The first test below expects it to be absent
// when it starts.
constexpr const char* KEY = "Software\\Kivo Devices\\RDX418\\1.00.000";

// Takes the key as an argument because the OEM test writes a value outside the suite's own key.
void setString(const char* key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

// Writes the four raw bytes of a DWORD, the form that storedInt reads back.
void setInt(const char* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

// The stored bytes of a value, or nothing when it is missing.
std::string stored(const char* name) {
    HKEY k = nullptr;
    // An absent key and an absent value get different marker texts, so a test can tell "nothing
    // was ever saved" from "this value was not saved".
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    const LSTATUS status =
        RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    if (status != ERROR_SUCCESS) return "<none>";
    // Built from the length so that zero bytes survive, both inside binary values and at the end
    // of a string.
    return std::string(buffer, size);
}

// Anything that is not four bytes long reads as 0, including the markers of 6 and 8 characters, so
// expecting 0 here would not prove that a value was stored.
DWORD storedInt(const char* name) {
    const std::string bytes = stored(name);
    DWORD v = 0;
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

}  // namespace

TEST(UiRegData, WithoutAKeyEveryValueIsItsDefaultAndTheDefaultPeriodIsFourZeros) {
    { UiRegData untouched; }
    // The object above ended with its block, and the destructor is where changes are saved. The
    // key's absence shows that it wrote nothing.
    EXPECT_EQ(stored("AlwaysOnTop"), "<no key>") << "a program that changed nothing writes nothing";
    UiRegData data;
    EXPECT_EQ(data.alwaysOnTop.getValue(), 0);
    EXPECT_EQ(data.bMute.getValue(), 0);
    EXPECT_EQ(data.runAutoTest.getValue(), 1);
    EXPECT_EQ(data.captureEnabled, 0);
    EXPECT_EQ(data.captureHours, 0);
    EXPECT_EQ(data.captureMinutes, 0);
    // With no stored text the seconds are 0, unlike the 30 that a malformed text leaves in the
    // next test.
    EXPECT_EQ(data.captureSeconds, 0);
}

TEST(UiRegData, APeriodThatIsNotFourNumbersKeepsTheBuiltInThirtySeconds) {
    // Too few numbers, a word among them, too many numbers, and one beyond the 32-bit range. Each
    // text is refused as a whole: the valid leading "1" must not reach captureEnabled.
    for (const char* text : {"\"1\" \"2\" \"3\"", "\"1\" \"x\" \"3\" \"4\"", "\"1\" \"2\" \"3\" \"4\" \"5\"",
                             "\"1\" \"99999999999\" \"3\" \"4\""}) {
        setString(KEY, "CapturePeriod", text);
        UiRegData data;
        EXPECT_EQ(data.captureEnabled, 0) << text;
        EXPECT_EQ(data.captureHours, 0) << text;
        EXPECT_EQ(data.captureMinutes, 0) << text;
        EXPECT_EQ(data.captureSeconds, 30) << text;
    }
    // The order is enabled, hours, minutes, seconds. A negative number and the blank at the end
    // are both accepted.
    setString(KEY, "CapturePeriod", "\"1\" \"2\" \"30\" \"-4\" ");
    UiRegData data;
    EXPECT_EQ(data.captureEnabled, 1);
    EXPECT_EQ(data.captureHours, 2);
    EXPECT_EQ(data.captureMinutes, 30);
    EXPECT_EQ(data.captureSeconds, -4);
}

TEST(UiRegData, AStoredUnsetMarkerLoadsAsTheDefault) {
    // 1234567 is the number that stands for "unset", so it must not come out as a mute setting.
    // AlwaysOnTop is stored beside it to show that the key is really being read.
    setInt("bMute", 1234567);
    setInt("AlwaysOnTop", 1);
    UiRegData data;
    EXPECT_EQ(data.bMute.getValue(), 0);
    EXPECT_EQ(data.alwaysOnTop.getValue(), 1);
}

TEST(UiRegData, TheSavedPeriodIsFourQuotedNumbersEachFollowedByABlank) {
    {
        // The values are written when this object is destroyed at the end of the block, so the
        // stored text can be checked only after it.
        UiRegData data;
        data.captureEnabled = 1;
        data.captureHours = 2;
        data.captureMinutes = 30;
        data.captureSeconds = 0;
    }
    // The three one-digit numbers take 4 bytes each with quotes and blank, "30" takes 5, and the
    // terminator makes 18. The length is given explicitly so that the final zero is part of the
    // comparison.
    EXPECT_EQ(stored("CapturePeriod"), std::string("\"1\" \"2\" \"30\" \"0\" \0", 18));
    UiRegData again;
    EXPECT_EQ(again.captureEnabled, 1);
    EXPECT_EQ(again.captureMinutes, 30);
}

// Two programs of the suite hold the settings at once: the one that ends last keeps what the other
// changed unless it changed the same value itself.
TEST(UiRegData, AProgramSavesOnlyWhatItChanged) {
    setInt("AlwaysOnTop", 0);
    // Held by pointer so the test decides when it ends. It loads AlwaysOnTop as 0 before the other
    // program changes it, so its own copy is out of date when it saves.
    auto viewer = std::make_unique<UiRegData>();
    {
        UiRegData settingsProgram;
        settingsProgram.alwaysOnTop.setValue(1);
        // The window position is changed by writing an element, not through setValue, and has to
        // be noticed as a change all the same.
        settingsProgram.mainWinPos[0] = 77;
    }
    EXPECT_EQ(storedInt("AlwaysOnTop"), 1u);
    viewer->bMute.setValue(1);
    viewer->videoWinPos[4] = 1;
    // Ending the viewer saves its two changes, after the other program has already saved.
    viewer.reset();
    EXPECT_EQ(storedInt("AlwaysOnTop"), 1u) << "the viewer did not change it and must not overwrite it";
    EXPECT_EQ(storedInt("bMute"), 1u);
    // A value that neither program changed is not created in the registry.
    EXPECT_EQ(stored("RunAutoTest"), "<none>");
    const std::string main = stored("MainWinPosReg");
    ASSERT_EQ(main.size(), 20u);
    EXPECT_EQ(main[0], 77);
    const std::string video = stored("VideoWinPosReg");
    ASSERT_EQ(video.size(), 20u);
    // The 20 bytes are five 4-byte integers, so element 4 begins at byte 16, its lowest byte on a
    // little-endian machine.
    EXPECT_EQ(video[16], 1);
}

TEST(UiRegData, TheOemModeMovesTheRecordFilesIntoTheAlbumFolder) {
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    IKivoProp* prop = tunerCom_getKivoProp();
    prop->getRecordFileNameSetting()->setValue("D:\\Video\\Rec.mpg");
    prop->getPauseFileNameSetting()->setValue("c:\\KivoRecord\\SU0.mpg");
    // With mode 200 the call leaves the paths alone; the same call with 199 further down moves
    // them.
    prop->getRecordPathModeSetting()->setValue(200);
    UiRegData::applyOemRecordPaths();
    EXPECT_STREQ(prop->getRecordFileNameSetting()->getValue(), "D:\\Video\\Rec.mpg");

    // The blanks around the path and its closing backslash must not show up in the results below.
    setString("SOFTWARE\\brackwell\\Disc Forge\\Disc Forge", "AppPath", "  E:\\Forge\\  ");
    prop->getRecordPathModeSetting()->setValue(199);
    UiRegData::applyOemRecordPaths();
    // Only the folder is exchanged: the last part of D:\Video\Rec.mpg is kept and put below the
    // album folder. The pause file is treated the same way.
    EXPECT_STREQ(prop->getRecordFileNameSetting()->getValue(), "E:\\Forge\\Albums\\Capture\\Rec.mpg");
    EXPECT_STREQ(prop->getPauseFileNameSetting()->getValue(), "E:\\Forge\\Albums\\Capture\\SU0.mpg");
    // The folder part of the second argument is dropped, and the backslash that ends the first is
    // not doubled.
    EXPECT_EQ(UiRegData::joinFolderAndFileName("X:\\", "a\\b.mpg"), "X:\\b.mpg");
}

TEST(UiRegData, TheDefaultAlbumFolderIsBelowTheBuiltInAppPath) {
    // This test stores no AppPath, so the built-in path is the one that Albums\Capture is added
    // to.
    EXPECT_EQ(UiRegData::getOemAlbumFolder(),
              "C:\\Program Files\\brackwell\\Disc Forge 2.0\\Disc Forge 2.0\\Albums\\Capture");
}

TEST(UiRegData, TheTestProgramCountsOnlyOnceItsCaptionChanged) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TtestMainForm";
    RegisterClassA(&wc);
    HWND test = CreateWindowExA(0, "TtestMainForm", "RDX418 Test Program", 0, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    // The class name matches already, but the caption is still the one the window was created
    // with, so it is passed over.
    EXPECT_EQ(UiRegData::findSuiteMainWindow(), nullptr);
    SetWindowTextA(test, "RDX418 Test");
    EXPECT_EQ(UiRegData::findSuiteMainWindow(), test);

    wc.lpszClassName = "Tkel471BForm";
    RegisterClassA(&wc);
    HWND viewer = CreateWindowExA(0, "Tkel471BForm", "KivoKel471BMain", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    // Both windows exist at this point, so this also shows that the viewer is chosen ahead of the
    // test program.
    EXPECT_EQ(UiRegData::findSuiteMainWindow(), viewer);
    DestroyWindow(viewer);
    DestroyWindow(test);
}
