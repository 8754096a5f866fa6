// The player's application object: settings and presets, device tables and selection, recorder list,
// line-in mixer and the graph object of the selected device.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <mfc.h>

#include "LineInMixer.h"
#include "TunelyCommon.h"

// Keeps the state that the device, recorder and settings code share through one application
// object. EnumVideoDevices and EnumAudioDevices fill the two device tables, which must happen
// before SelectDevice, since a lookup in an empty video table fails. SelectDevice then copies the
// chosen record, makes the CMovie and calls SetupRecorders, which turns the audio table and the
// device record into m_Recorders. Code without a pointer to the object reaches it through
// GetTunelyApp.
class CMovie;

enum : int { PLAY_FILE = 0, PLAY_RECORDING = 1, PLAY_RADIO = 2 };
// The seek modes are the step modes plus 0x1000, so the low digit still tells the direction: 2 and
// 0x1002 go up, 3 and 0x1003 go down.
enum : int {
    SEARCH_IDLE = 1,
    SEARCH_STEP_UP = 2,
    SEARCH_STEP_DOWN = 3,
    SEARCH_SEEK_UP = 0x1002,
    SEARCH_SEEK_DOWN = 0x1003,
};

// One recording format the player offers.
struct RECORDER_ENTRY {
    DWORD dwIndex;
    WCHAR szFilterName[100];
    WCHAR szDisplayName[100];
    // Room for four characters and the terminator, stored without the dot.
    WCHAR szExtension[5];
    MediaTypeList OutputFormats;
    WmaProfileList WmaProfiles;
    // Provisionally 1 from BuildRecorderList; SetupRecorders then replaces it with the result of
    // its probe.
    BYTE bAvailable;
    BYTE bWma;
};

using DeviceTable = std::map<std::wstring, DEVICE_INFO>;

// Registry access with defaults and traces.
DWORD RegGetDword(HKEY key, const WCHAR* name, DWORD def);
bool RegGetString(WCHAR* buffer, DWORD chars, HKEY key, const WCHAR* name, const WCHAR* def);

class CTunelyApp : public CWinApp {
  public:
    CTunelyApp();
    ~CTunelyApp() override;

    // Runs the whole program: checks, single instance, line-in mute, device, the player window loop.
    BOOL InitInstance() override;

    bool LoadSettings();
    bool SaveSettings();

    int EnumVideoDevices();
    int EnumAudioDevices();
    // The path is in and out: an unknown one is replaced by that of the device taken instead.
    bool SelectDevice(std::wstring& path);
    bool FindDevice(std::wstring& path, DEVICE_INFO* out);
    bool FindSiblingAudioDevice(IMoniker** out);
    bool FindAudioDeviceByVendor(const std::wstring& path, DEVICE_INFO* out);
    bool ClearVideoDevices();
    bool ClearAudioDevices();

    bool SetupRecorders(const std::wstring& path, const DEVICE_INFO& device);
    void BuildRecorderList();

    bool SetFrequency(DWORD hz);
    int FindPreset(DWORD hz) const;
    bool DeleteMovie();

    DEVICE_INFO& GetDeviceInfo() { return m_DeviceInfo; }
    DEVICE_INFO& GetDeviceInfoAud() { return m_DeviceInfoAud; }
    DWORD GetInputType() const { return m_dwInputType; }
    DWORD GetFrequency() const { return m_dwFrequency; }
    const std::wstring& GetSelectedPath() const { return m_strSelectedPath; }

    CMovie* m_pMovie = nullptr;
    // Keyed by device path. A record owns one reference to its moniker, given back by the matching
    // Clear method.
    DeviceTable m_VideoDevices;
    DeviceTable m_AudioDevices;
    MediaTypeList m_DeviceAudioFormats;
    std::vector<std::unique_ptr<RECORDER_ENTRY>> m_Recorders;
    DWORD m_dwRecordAudioAttribue = 0;
    DWORD m_dwRecordAudioFormat = 0;
    DWORD m_dwRecordThird = 0;
    // A plain copy of a table record without a moniker reference of its own, so its pointer relies
    // on the table entry staying in place.
    DEVICE_INFO m_DeviceInfo{};
    DEVICE_INFO m_DeviceInfoAud{};
    int m_nPlayState = PLAY_RADIO;
    int m_nSearchMode = SEARCH_IDLE;
    DWORD m_dwInputType = 2;
    DWORD m_dwFrequency = 0;
    DWORD m_dwStepFreq = 50000;
    DWORD m_dwBandMin = 76000000, m_dwBandMax = 108000000;
    DWORD m_dwDeEmphasis = 1;
    DWORD m_dwSoundEffect = 0, m_dwVolume = 70, m_dwBass = 50, m_dwTreble = 50, m_dwBalance = 0;
    bool m_bRepeat = false;
    DWORD m_dwMinSignalStrength = 0, m_dwMaxSignalStrength = 100;
    WCHAR m_szVideoCaptureName[100]{};
    WCHAR m_szTunerName[100]{};
    WCHAR m_szCrossbarName[100]{};
    WCHAR m_szTvAudioName[100]{};
    std::wstring m_strRecordFolder;
    TUNELY_PRESET m_Presets[10]{};
    CLineInMixer m_LineInMixer;
    std::wstring m_strLastFile;
    WCHAR m_szDeviceName[260]{};
    bool m_bHasAudioDevice = false;
    bool m_bUseFirstAudioDevice = false;

  private:
    std::wstring m_strSelectedPath;
};

// The application object of the process (null before one is made).
CTunelyApp* GetTunelyApp();
