// Mixer lines over the multimedia mixer functions.
#include "Soundsdkwrap.h"

#include <algorithm>
#include <cstring>

namespace {

// Every call on the open mixer names it as a handle.
HMIXEROBJ object(HMIXER mixer) {
    // The cast changes only the type: the mixer functions take an HMIXEROBJ, and BY_HANDLE in the
    // flags tells them that it is an open mixer handle and not a device id.
    return reinterpret_cast<HMIXEROBJ>(mixer);
}
// Each mixer call here must combine this flag with its own, since without it the API would read
// the handle as a device identifier.
constexpr DWORD BY_HANDLE = MIXER_OBJECTF_HMIXER;

// Headroom of the volume scale: volume 100 asks for 66189.
constexpr int64_t VOLUME_SCALE = 66189;

}  // namespace

// Takes a private copy of the line and loads its controls once. The later volume and mute calls
// search that loaded array and go to the mixer only for the values.
MyMIXERLINE::MyMIXERLINE(HMIXER mixer, const MIXERLINE& line) : line_(line), mixer_(mixer) {
    // controls_ has room for 20 entries, so the count is capped before it reaches the header; a
    // larger one would let the API write past the array.
    line_.cControls = std::min<DWORD>(line_.cControls, MIXER_LINE_CONTROLS);
    controlsHeader_.cbStruct = sizeof controlsHeader_;
    controlsHeader_.dwLineID = line_.dwLineID;
    controlsHeader_.cControls = line_.cControls;
    controlsHeader_.cbmxctrl = sizeof(MIXERCONTROL);
    controlsHeader_.pamxctrl = controls_;
    // A line without controls skips the query, and a failed query leaves a count of 0. Either way
    // findControl finds nothing, and the get and set calls return false instead of using unfilled
    // entries.
    if (line_.cControls == 0 ||
        mixerGetLineControls(object(mixer_), &controlsHeader_, BY_HANDLE | MIXER_GETLINECONTROLSF_ALL) !=
            MMSYSERR_NOERROR)
        controlsHeader_.cControls = 0;
}

// The first control of the type wins. The pointer leads into controls_, so it is valid as long as
// this object is.
const MIXERCONTROL* MyMIXERLINE::findControl(DWORD type) const {
    for (DWORD i = 0; i < controlsHeader_.cControls; ++i)
        if (controls_[i].dwControlType == type) return &controls_[i];
    return nullptr;
}

bool MyMIXERLINE::readValues(const MIXERCONTROL& control, DWORD channels, std::vector<DWORD>& values) {
    // The buffer has at least 20 zeroed entries however few channels are asked for, so callers may
    // index v[0] and, with two channels, v[1].
    values.assign(std::max<DWORD>(channels, MIXER_LINE_CONTROLS), 0);
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = channels;
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    details.paDetails = values.data();
    return mixerGetControlDetails(object(mixer_), &details, BY_HANDLE | MIXER_GETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

// The size of `values` is the channel count sent to the mixer. One value is applied to the whole
// control, as setMute does; otherwise there must be one for each channel of the line.
bool MyMIXERLINE::writeValues(const MIXERCONTROL& control, const std::vector<DWORD>& values) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = static_cast<DWORD>(values.size());
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    // The API struct has a non-const pointer for both directions; a set call only reads through
    // it.
    details.paDetails = const_cast<DWORD*>(values.data());
    return mixerSetControlDetails(object(mixer_), &details, BY_HANDLE | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

// The louder side gives the volume as a percentage of the control's maximum, and the balance is
// how far the quieter side lies below it, negative towards the left. Left 33094 and right 19856 of
// 65535 read back as volume 50, balance -40.
bool MyMIXERLINE::getVolume(int* volume, int* balance) {
    const MIXERCONTROL* control = findControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
    if (control == nullptr) return false;
    DWORD channels = std::max<DWORD>(line_.cChannels, 1);
    std::vector<DWORD> v;
    if (!readValues(*control, channels, v)) return false;
    int64_t left = v[0];
    // A mono line has one value for both sides: it reads back centred.
    int64_t right = channels >= 2 ? v[1] : v[0];
    // At least 1, so that a control with a maximum of 0 does not divide by zero.
    int64_t top = std::max<int64_t>(control->Bounds.dwMaximum, 1);
    *volume = static_cast<int>(std::max(left, right) * 100 / top);
    // This test has to come first: with both sides at 0 the last branch would divide by zero.
    if (*volume == 0)
        *balance = 0;
    else if (left > right)
        *balance = static_cast<int>(-(left - right) * 100 / left);
    else
        *balance = static_cast<int>((right - left) * 100 / right);
    return true;
}

// Lowers only the side the balance points away from. Volume 50 gives x = 33094; balance -40 keeps
// the left there and sets the right to 60 % of it, 19856. Scaling above 65535 offsets the
// truncation in getVolume: on a 0 to 65535 control, volume 50 reads back as 50, where a scale of
// 65535 would give 49.
bool MyMIXERLINE::setVolume(int volume, int balance) {
    const MIXERCONTROL* control = findControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
    if (control == nullptr) return false;
    int64_t x = int64_t{volume} * VOLUME_SCALE / 100;
    int64_t left, right;
    if (balance < 0) {
        left = x;
        right = (balance + 100) * x / 100;
    } else {
        left = x * (100 - balance) / 100;
        right = x;
    }
    // Values stay within the control's range, so a mixer without headroom takes them.
    auto clamp = [control](int64_t value) {
        return static_cast<DWORD>(
            std::clamp<int64_t>(value, control->Bounds.dwMinimum, control->Bounds.dwMaximum));
    };
    DWORD channels = std::max<DWORD>(line_.cChannels, 1);
    std::vector<DWORD> values;
    if (channels == 1) {
        // With a single channel the balance has no effect: the larger side equals x.
        values.push_back(clamp(std::max(left, right)));
    } else {
        // Left and right, then every further channel at the level before the balance.
        values.assign(channels, clamp(x));
        values[0] = clamp(left);
        values[1] = clamp(right);
    }
    return writeValues(*control, values);
}

bool MyMIXERLINE::getMute(bool* mute) {
    const MIXERCONTROL* control = findControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    if (control == nullptr) return false;
    std::vector<DWORD> v;
    if (!readValues(*control, 1, v)) return false;
    *mute = v[0] == 1;
    return true;
}

bool MyMIXERLINE::setMute(bool mute) {
    const MIXERCONTROL* control = findControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    if (control == nullptr) return false;
    return writeValues(*control, {mute ? 1u : 0u});
}

MyDestMIXERLINE::MyDestMIXERLINE(HMIXER mixer, const MIXERLINE& line, DWORD destination)
    : MyMIXERLINE(mixer, line) {
    // Sources are numbered from 0 up to the destination's connection count, and each is asked for
    // by the pair of destination and source index.
    for (DWORD s = 0; s < line.cConnections; ++s) {
        MIXERLINE source{};
        source.cbStruct = sizeof source;
        source.dwDestination = destination;
        source.dwSource = s;
        // A source that cannot be read is kept without controls.
        if (mixerGetLineInfo(object(mixer), &source, BY_HANDLE | MIXER_GETLINEINFOF_SOURCE) !=
            MMSYSERR_NOERROR)
            source.cControls = 0;
        sources_.push_back(std::make_unique<MyMIXERLINE>(mixer, source));
    }
}

bool MyDestMIXERLINE::setSourceMute(const char* name, bool mute) {
    if (name == nullptr) return false;
    for (auto& source : sources_) {
        // The comparison is limited to the field size but includes the terminator, so "Mic" does
        // not match "Microphone". The first match ends the search, even when it has no mute
        // control and the call returns false.
        const MIXERLINE& l = source->line();
        if (std::strncmp(l.szShortName, name, sizeof l.szShortName) == 0 ||
            std::strncmp(l.szName, name, sizeof l.szName) == 0)
            return source->setMute(mute);
    }
    return false;
}
