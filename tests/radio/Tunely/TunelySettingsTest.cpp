// The player's settings store: defaults on first start, values of the wrong type or size, presets.
#include <cstring>

#include "TunelyFixture.h"
#include "win/files.h"
#include "win/strings.h"

namespace tunely_test {
namespace {

// Writes raw registry values under the player's per-user key, runs the settings load and checks
// both the application object's fields and what the key holds afterwards. The key is the state
// that the helpers and the application share: put stores a value of any type and size,
// LoadSettings picks it up, and readDword shows what was left behind. Values meant for a load
// therefore have to be put before it. The saving test loads into a second object, so that it sees
// what reached the key and not what stayed in memory.
const wchar_t* const kKey = L"SOFTWARE\\KIVO Devices Co. Ltd.\\TUNELY";

class TunelySettings : public TunelyFixture {
  protected:
    // Unlike the base text this has no [main] section; none of these tests selects a device.
    std::string boardsText() const override { return "none"; }
    // Creates the key when it is missing, so put works before the first LoadSettings. The caller
    // closes the handle.
    HKEY userKey() {
        HKEY k = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr));
        return k;
    }
    void put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY k = userKey();
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(k);
    }
    // The size passed in is the room in *value, so a longer value fails the query instead of
    // overrunning it. A shorter binary value passes the query and is turned down by its type.
    bool readDword(const wchar_t* name, DWORD* value) {
        HKEY k = userKey();
        DWORD type = 0, size = sizeof *value;
        bool ok = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD;
        RegCloseKey(k);
        return ok;
    }
};

TEST_F(TunelySettings, FirstStartWritesTheDefaultsAndMakesMyMusic) {
    ASSERT_TRUE(app->LoadSettings());
    EXPECT_EQ(100700000u, app->m_dwFrequency);
    EXPECT_EQ(70u, app->m_dwVolume);
    EXPECT_EQ(2u, app->m_dwInputType);
    EXPECT_EQ(50000u, app->m_dwStepFreq);
    EXPECT_EQ(100u, app->m_dwMaxSignalStrength);
    for (const auto& p : app->m_Presets) EXPECT_TRUE(IsPresetEmpty(p));
    // Every value with a default is in the key afterwards, the signal limits too.
    for (const wchar_t* name : {L"InputType", L"Frequency", L"DeEmphasis", L"Step Freq", L"Sound Effect",
                                L"Volume", L"Bass", L"Treble", L"Balance", L"RecordAudioFormat",
                                L"RecordAudioAttribue", L"MinSignalStrength", L"MaxSignalStrength"}) {
        DWORD v = 0;
        EXPECT_TRUE(readDword(name, &v)) << kivo::win::toUtf8(name);
    }
    const std::string folder = kivo::win::toUtf8(app->m_strRecordFolder);
    EXPECT_NE(std::string::npos, folder.find("My Documents\\My Music")) << folder;
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so a missing folder
    // has to be ruled out before that bit is tested.
    DWORD attributes = GetFileAttributesA(folder.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << folder;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(PLAY_RADIO, app->m_nPlayState);
    EXPECT_EQ(SEARCH_IDLE, app->m_nSearchMode);
}

// Three mismatches: text for a number, two binary bytes for a four-byte number, and a number for
// text.
TEST_F(TunelySettings, ValuesOfTheWrongTypeOrSizeAreReplacedByTheirDefaults) {
    const wchar_t text[] = L"98500000";
    put(L"Frequency", REG_SZ, text, sizeof text);
    const uint16_t shortValue = 55;
    put(L"Volume", REG_BINARY, &shortValue, sizeof shortValue);
    const DWORD folderAsNumber = 7;
    put(L"Record Folder", REG_DWORD, &folderAsNumber, sizeof folderAsNumber);
    ASSERT_TRUE(app->LoadSettings());
    EXPECT_EQ(100700000u, app->m_dwFrequency);
    EXPECT_EQ(70u, app->m_dwVolume);
    DWORD stored = 0;
    // readDword accepts only REG_DWORD, so this proves that the text in the key was overwritten
    // and not merely ignored.
    ASSERT_TRUE(readDword(L"Frequency", &stored));
    EXPECT_EQ(100700000u, stored);
    EXPECT_NE(std::wstring::npos, app->m_strRecordFolder.find(L"My Music"));
}

TEST_F(TunelySettings, PresetsLoadPaddedTerminatedOrEmpty) {
    uint8_t eight[8] = {};
    const uint32_t hz = 98500000;
    std::memcpy(eight, &hz, 4);
    // The name follows the four frequency bytes as little-endian 16-bit characters: bytes 4 and 6
    // are the low halves, and 5 and 7 stay zero.
    eight[4] = 'A', eight[6] = 'B';  // two name characters, no terminator
    put(L"Preset 00", REG_BINARY, eight, sizeof eight);
    // A whole record whose name fills all 100 characters.
    TUNELY_PRESET full{};
    full.dwFrequency = 101100000;
    for (auto& c : full.szName) c = u'x';
    put(L"Preset 01", REG_BINARY, &full, sizeof full);
    // Longer than a whole record: a four-byte frequency and 100 two-byte characters take 204
    // bytes.
    std::vector<uint8_t> tooLong(300, 0x41);
    put(L"Preset 02", REG_BINARY, tooLong.data(), static_cast<DWORD>(tooLong.size()));
    ASSERT_TRUE(app->LoadSettings());

    EXPECT_EQ(98500000u, app->m_Presets[0].dwFrequency);
    EXPECT_EQ(u'A', app->m_Presets[0].szName[0]);
    EXPECT_EQ(u'B', app->m_Presets[0].szName[1]);
    for (int i = 2; i < 100; ++i) EXPECT_EQ(0, app->m_Presets[0].szName[i]);
    EXPECT_EQ(101100000u, app->m_Presets[1].dwFrequency);
    // The last of the 100 characters gives way to a terminator.
    EXPECT_EQ(0, app->m_Presets[1].szName[99]);
    EXPECT_TRUE(IsPresetEmpty(app->m_Presets[2]));
    EXPECT_EQ(1, app->FindPreset(101100000));
    // Only 50 kHz beside the stored 101.1 MHz: a close frequency is no match.
    EXPECT_EQ(-1, app->FindPreset(101150000));
}

TEST_F(TunelySettings, ALongDeviceNameIsReadWhole) {
    std::wstring path = L"\\\\?\\pci#ven_4444&dev_0016&subsys_00004444&rev_01#4&3a1f0b2&0&0010#";
    while (path.size() < 200) path += L'a';
    // The size is in bytes and counts the terminator: 201 characters for a path of 200.
    put(L"Device Name", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    ASSERT_TRUE(app->LoadSettings());
    EXPECT_EQ(path, std::wstring(app->m_szDeviceName));
}

TEST_F(TunelySettings, SavingKeepsTheSignalLimitsAndStoresTheRest) {
    ASSERT_TRUE(app->LoadSettings());
    const DWORD limit = 40;
    // Put after the load, so the key says 40 while the object is given 90 below; a save that wrote
    // the limit would make the second object read 90.
    put(L"MaxSignalStrength", REG_DWORD, &limit, sizeof limit);
    app->m_dwFrequency = 95500000;
    app->m_dwMaxSignalStrength = 90;
    app->m_strLastFile = L"c:\\last.wav";
    app->m_Presets[3].dwFrequency = 88500000;
    app->SaveSettings();

    auto again = std::make_unique<CTunelyApp>();
    ASSERT_TRUE(again->LoadSettings());
    EXPECT_EQ(95500000u, again->m_dwFrequency);
    EXPECT_EQ(40u, again->m_dwMaxSignalStrength);
    EXPECT_EQ(L"c:\\last.wav", again->m_strLastFile);
    EXPECT_EQ(3, again->FindPreset(88500000));
}

}  // namespace
}  // namespace tunely_test
