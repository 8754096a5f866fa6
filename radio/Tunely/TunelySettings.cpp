// The player's settings and presets in the current user's registry, and the driver names of the machine key.
#include <cstring>

#include "TunelyApp.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

// Keeps the player's state in one per-user registry key, with a table that drives both loading and
// saving of the numeric values. LoadSettings first reads driver names from the machine key, then
// fills the members from the user key; RegGetDword, and RegGetString when given a default, write
// that default back when a value can't be used. SaveSettings writes the members back but leaves
// out the device name and the table rows not marked as saved. Both functions also reset the play
// state and search mode.
const WCHAR* const kUserKey = L"SOFTWARE\\KIVO Devices Co. Ltd.\\TUNELY";
const WCHAR* const kMachineKey = L"SOFTWARE\\KIVO Devices Co. Ltd.\\KELX00\\DRIVERS";

// Creates the path when it is missing, so null means the open itself failed. The caller closes the
// key with RegCloseKey.
HKEY openKey(HKEY root, const WCHAR* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void setDword(HKEY key, const WCHAR* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    TracePrint(J_REG_V, L"Reg [%10s] Set(0x%08x)", name, value);
}

void setString(HKEY key, const WCHAR* name, const std::wstring& value) {
    // The byte count includes the terminating zero: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    TracePrint(J_REG_V, L"Reg [%10s] Set(%s)", name, value.c_str());
}

// The DWORD values of the user key in the order of loading; the signal limits are never saved.
struct DwordSetting {
    const WCHAR* name;
    DWORD def;
    // A pointer to member lets one loop reach every field through this->*.
    DWORD CTunelyApp::*member;
    // False only keeps SaveSettings from writing the value; loading still stores the default when
    // none is there.
    bool saved;
};
// The names are the stored value names, so changing a spelling here would leave a user's existing
// setting unread.
const DwordSetting kDwordSettings[] = {
    {L"InputType", 2, &CTunelyApp::m_dwInputType, true},
    {L"Frequency", 100700000, &CTunelyApp::m_dwFrequency, true},
    {L"DeEmphasis", 1, &CTunelyApp::m_dwDeEmphasis, true},
    {L"Step Freq", 50000, &CTunelyApp::m_dwStepFreq, true},
    {L"Sound Effect", 0, &CTunelyApp::m_dwSoundEffect, true},
    {L"Volume", 70, &CTunelyApp::m_dwVolume, true},
    {L"Bass", 50, &CTunelyApp::m_dwBass, true},
    {L"Treble", 50, &CTunelyApp::m_dwTreble, true},
    {L"Balance", 0, &CTunelyApp::m_dwBalance, true},
    {L"RecordAudioFormat", 0, &CTunelyApp::m_dwRecordAudioFormat, true},
    {L"RecordAudioAttribue", 0, &CTunelyApp::m_dwRecordAudioAttribue, true},
    {L"MinSignalStrength", 0, &CTunelyApp::m_dwMinSignalStrength, false},
    {L"MaxSignalStrength", 100, &CTunelyApp::m_dwMaxSignalStrength, false},
};

}  // namespace

// Accepts only a REG_DWORD of exactly four bytes. The number's range is not checked.
DWORD RegGetDword(HKEY key, const WCHAR* name, DWORD def) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
        TracePrint(J_REG_V, L"Reg [%30s] Get(0x%08x)", name, value);
        return value;
    }
    // A missing value or one of another type is replaced by the default, so the next load finds
    // it.
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&def), sizeof def);
    TracePrint(J_REG_V, L"Reg [%30s] def(0x%08x)", name, def);
    return def;
}

// chars counts WCHARs including the terminating zero and must be at least 1. Without a default,
// failure leaves buffer and registry untouched; with one, false means that buffer now holds the
// default.
bool RegGetString(WCHAR* buffer, DWORD chars, HKEY key, const WCHAR* name, const WCHAR* def) {
    std::vector<WCHAR> read(chars + 1, 0);
    // A stored text longer than this fails with ERROR_MORE_DATA and is treated like a missing
    // value.
    DWORD type = 0, size = chars * sizeof(WCHAR);
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(read.data()),
                                     &size) == ERROR_SUCCESS;
    if (!def) {
        if (!ok || type != REG_SZ) return false;
        // A value filling the whole buffer ends within it.
        read[chars - 1] = 0;
        CopyWide(buffer, chars, read.data());
        TracePrint(J_REG_V, L"Reg [%30s] Get(%s)", name, buffer);
        return true;
    }
    if (ok && type == REG_SZ) {
        read[chars - 1] = 0;
        CopyWide(buffer, chars, read.data());
        TracePrint(J_REG_V, L"Reg [%s] Get(%s)", name, buffer);
        return true;
    }
    CopyWide(buffer, chars, def);
    // The text is written from buffer, not def, so the registry gets exactly what the caller
    // received.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer),
                   static_cast<DWORD>((std::wcslen(buffer) + 1) * sizeof(WCHAR)));
    TracePrint(J_REG_V, L"Reg [%30s] Def(%s)", name, buffer);
    return false;
}

bool CTunelyApp::LoadSettings() {
    // The band limits are fixed here and not read from the registry.
    m_dwBandMin = 76000000;
    m_dwBandMax = 108000000;
    if (HKEY machine = openKey(HKEY_LOCAL_MACHINE, kMachineKey)) {
        struct {
            const WCHAR* value;
            WCHAR* member;
            const WCHAR* trace;
        } names[] = {
            {L"VideoCapture FriendlyName", m_szVideoCaptureName, L"REG: Capture    [%s]"},
            {L"Tuner FriendlyName", m_szTunerName, L"REG: Tuner      [%s]"},
            {L"Crossbar FriendlyName", m_szCrossbarName, L"REG: Crossbar   [%s]"},
            {L"TV Audio FriendlyName", m_szTvAudioName, L"REG: Tv Audio   [%s]"},
        };
        for (auto& n : names) {
            // The first missing name ends the loop: without the tuner name, the crossbar and TV
            // audio names are not read either. Each member must have room for 100 WCHARs.
            if (!RegGetString(n.member, 100, machine, n.value, nullptr)) break;
            TracePrint(J_DEVICE, n.trace, n.member);
        }
        RegCloseKey(machine);
    }
    HKEY key = openKey(HKEY_CURRENT_USER, kUserKey);
    // Clearing before the branch leaves zeros in each preset that is not stored, and in all ten
    // when the key can't be opened.
    std::memset(m_Presets, 0, sizeof m_Presets);
    if (!key) {
        for (const DwordSetting& d : kDwordSettings) this->*d.member = d.def;
        m_strRecordFolder = L"c:\\";
        m_strLastFile.clear();
        m_szDeviceName[0] = 0;
    } else {
        for (const DwordSetting& d : kDwordSettings) this->*d.member = RegGetDword(key, d.name, d.def);

        char expanded[260] = {};
        std::wstring folderDefault = L"c:\\";
        DWORD n = ExpandEnvironmentStringsA("%USERPROFILE%\\My Documents\\My Music", expanded, 260);
        // The count includes the terminating zero; 0 means failure and more than 260 a buffer too
        // small. An undefined variable stays in the text as %NAME%, so a remaining percent sign
        // also keeps the plain default.
        if (n > 0 && n <= 260 && std::strchr(expanded, '%') == nullptr) {
            folderDefault = kivo::win::toWide(expanded);
            // Creates missing parent folders too. This happens on each load, even when the
            // registry names another record folder.
            SHCreateDirectoryExA(nullptr, expanded, nullptr);
        }
        WCHAR folder[260] = {};
        RegGetString(folder, 260, key, L"Record Folder", folderDefault.c_str());
        m_strRecordFolder = folder;

        for (int i = 0; i < 10; ++i) {
            WCHAR name[16];
            swprintf(name, 16, L"Preset %02d", i);
            // A stored preset larger than the structure fails the query and leaves the slot zero;
            // a shorter one fills the start and the rest stays zero.
            BYTE data[sizeof(TUNELY_PRESET)] = {};
            DWORD type = 0, size = sizeof data;
            if (RegQueryValueExW(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS &&
                size <= sizeof data)
                std::memcpy(&m_Presets[i], data, size);
            // The name ends within its 100 characters, whatever was stored.
            m_Presets[i].szName[99] = 0;
        }

        WCHAR last[260] = {};
        RegGetString(last, 260, key, L"TheLastFilter", L"");
        m_strLastFile = last;
        // Device paths are longer than the 99 characters once allowed.
        m_szDeviceName[0] = 0;
        // With no default a missing value leaves the buffer alone, which is why its first
        // character is zeroed beforehand.
        RegGetString(m_szDeviceName, 260, key, L"Device Name", nullptr);
        RegCloseKey(key);
    }
    m_nPlayState = PLAY_RADIO;
    m_nSearchMode = SEARCH_IDLE;
    return true;
}

// Stores nothing when the key can't be opened.
bool CTunelyApp::SaveSettings() {
    if (HKEY key = openKey(HKEY_CURRENT_USER, kUserKey)) {
        for (const DwordSetting& d : kDwordSettings)
            if (d.saved) setDword(key, d.name, this->*d.member);
        setString(key, L"Record Folder", m_strRecordFolder);
        for (int i = 0; i < 10; ++i) {
            WCHAR name[16];
            swprintf(name, 16, L"Preset %02d", i);
            // The structure is stored as raw bytes, so changing the layout of TUNELY_PRESET would
            // make presets already stored load into the wrong fields.
            RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&m_Presets[i]),
                           sizeof(TUNELY_PRESET));
        }
        setString(key, L"TheLastFilter", m_strLastFile);
        RegCloseKey(key);
    }
    m_nPlayState = PLAY_RADIO;
    m_nSearchMode = SEARCH_IDLE;
    return false;
}
