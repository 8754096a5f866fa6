// The line-in mixer: mixer 0's line-in mute switch and speaker volume.
#include "LineInMixer.h"

#include <cstring>

// Finds and switches controls on the first mixer device through the Windows mixer functions. Open
// takes the handle and resets what was found before, the two Find methods look up control ids by
// line and control type, and GetMute and SetMute then use the stored mute id. So the order is
// Open, FindLineInMute, then the mute calls. The handle is owned here and closed on reopening or
// destruction.
CLineInMixer::~CLineInMixer() {
    if (m_hMixer) mixerClose(m_hMixer);
}

// Can be called again: the old handle is closed and ids, names and bounds are cleared first. No
// mixer device counts as success, but the handle stays null and the other calls then return
// without effect.
bool CLineInMixer::Open() {
    m_nDevices = mixerGetNumDevs();
    if (m_hMixer) mixerClose(m_hMixer);
    m_hMixer = nullptr;
    std::memset(&m_Caps, 0, sizeof m_Caps);
    m_strLineName.clear();
    m_strVolumeName.clear();
    m_strMuteName.clear();
    m_dwVolumeMin = m_dwVolumeMax = m_dwVolumeId = m_dwLineInMuteId = 0;
    m_bMuteFound = false;
    if (m_nDevices == 0) return true;
    if (mixerOpen(&m_hMixer, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
        m_hMixer = nullptr;
        return false;
    }
    return mixerGetDevCapsA(0, &m_Caps, sizeof m_Caps) == MMSYSERR_NOERROR;
}

// Takes two lookups: the component type gives the line id, then that line and the control type
// give the control. The caller's structure receives the result.
bool CLineInMixer::findControl(DWORD componentType, DWORD controlType, MIXERCONTROLA* control) {
    if (!m_hMixer) return false;
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = componentType;
    auto object = reinterpret_cast<HMIXEROBJ>(m_hMixer);
    if (mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
        MMSYSERR_NOERROR)
        return false;
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = controlType;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof *control;
    controls.pamxctrl = control;
    control->cbStruct = sizeof *control;
    if (mixerGetLineControlsA(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
        return false;
    // Set after both lookups succeed, so it names the line of the latest control found.
    m_strLineName = line.szName;
    return true;
}

void CLineInMixer::FindLineInMute() {
    MIXERCONTROLA control{};
    if (!findControl(MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_MUTE, &control)) return;
    m_strMuteName = control.szName;
    m_dwLineInMuteId = control.dwControlID;
    // A separate flag, since an id of 0 alone would not tell whether a control was found.
    m_bMuteFound = true;
}

void CLineInMixer::FindSpeakerVolume() {
    MIXERCONTROLA control{};
    if (!findControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME, &control)) return;
    m_strVolumeName = control.szName;
    m_dwVolumeId = control.dwControlID;
    m_dwVolumeMin = control.Bounds.dwMinimum;
    m_dwVolumeMax = control.Bounds.dwMaximum;
}

namespace {

// One channel's 4-byte value of a control.
MIXERCONTROLDETAILS detailsOf(DWORD control, MIXERCONTROLDETAILS_BOOLEAN* value) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control;
    // One channel means the value applies to the line as a whole. The structure keeps a pointer to
    // value, which must live until the mixer call is done.
    details.cChannels = 1;
    details.cbDetails = sizeof *value;
    details.paDetails = value;
    return details;
}

}  // namespace

// Checks the handle but not whether a mute control was found; HasLineInMute tells that. On failure
// out is left unchanged, and it may be null.
bool CLineInMixer::GetMute(bool* out) {
    if (!m_hMixer) return false;
    MIXERCONTROLDETAILS_BOOLEAN value{};
    MIXERCONTROLDETAILS details = detailsOf(m_dwLineInMuteId, &value);
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(m_hMixer), &details,
                                MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR)
        return false;
    if (out) *out = value.fValue != 0;
    return true;
}

bool CLineInMixer::SetMute(BYTE on) {
    if (!m_hMixer) return false;
    MIXERCONTROLDETAILS_BOOLEAN value{static_cast<LONG>(on)};
    MIXERCONTROLDETAILS details = detailsOf(m_dwLineInMuteId, &value);
    return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(m_hMixer), &details,
                                  MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
}
