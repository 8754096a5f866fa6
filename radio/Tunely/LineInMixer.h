// The sound card mixer's line-in mute and speaker volume, which the player mutes while it runs.
#pragma once

#include <windows.h>

#include <string>

#include "win/mmsystem.h"

// Holds the mixer handle with the ids, names and bounds found through it; Open resets them and the
// Find methods fill them in.
class CLineInMixer {
  public:
    CLineInMixer() = default;
    ~CLineInMixer();
    // Not copyable, because two objects would close the same handle.
    CLineInMixer(const CLineInMixer&) = delete;
    CLineInMixer& operator=(const CLineInMixer&) = delete;

    bool Open();
    void FindLineInMute();
    void FindSpeakerVolume();
    bool GetMute(bool* out);
    bool SetMute(BYTE on);
    bool HasLineInMute() const { return m_bMuteFound; }

    UINT m_nDevices = 0;
    HMIXER m_hMixer = nullptr;
    MIXERCAPSA m_Caps{};
    std::string m_strLineName, m_strVolumeName, m_strMuteName;
    DWORD m_dwVolumeMin = 0, m_dwVolumeMax = 0;
    DWORD m_dwVolumeId = 0;
    // Meaningful once HasLineInMute returns true.
    DWORD m_dwLineInMuteId = 0;

  private:
    bool findControl(DWORD componentType, DWORD controlType, MIXERCONTROLA* control);
    bool m_bMuteFound = false;
};
