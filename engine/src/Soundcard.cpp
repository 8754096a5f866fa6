// The PC sound card's level operations over its speakers destination.
#include "Soundcard.h"

#include <algorithm>
#include <cstring>

namespace {

// The record lives outside any SoundCard object, so its address stays valid when a card is
// destroyed and remade, and a window handed that pointer can keep it.
SoundCardLevel g_level{};

HMIXEROBJ object(HMIXER mixer) {
    return reinterpret_cast<HMIXEROBJ>(mixer);
}

// Fills line for destination j and returns false if the mixer refuses. The API needs cbStruct set
// beforehand, and the destination flag makes it look the line up by dwDestination.
bool readDestination(HMIXER mixer, DWORD j, MIXERLINE& line) {
    std::memset(&line, 0, sizeof line);
    line.cbStruct = sizeof line;
    line.dwDestination = j;
    return mixerGetLineInfo(object(mixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) ==
           MMSYSERR_NOERROR;
}

}  // namespace

OneSoundCard::OneSoundCard(HMIXER mixer, UINT index, const MIXERCAPS& caps)
    : caps_(caps), index_(index), mixer_(mixer) {
    // An unreadable destination is skipped, so a position in the list need not equal j: if 0
    // fails, destination 1 sits at position 0. That is why j is passed along.
    for (DWORD j = 0; j < caps_.cDestinations; ++j) {
        MIXERLINE line;
        if (readDestination(mixer_, j, line))
            destinations_.push_back(std::make_unique<MyDestMIXERLINE>(mixer_, line, j));
    }
}

MyDestMIXERLINE* OneSoundCard::speakers() {
    for (auto& d : destinations_)
        if (d->line().dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return d.get();
    return nullptr;
}

SoundCardLevel* SoundCard::level() {
    return &g_level;
}

SoundCard::SoundCard(HWND window) : window_(window) {
    // The record is shared by the whole process, so values left by an earlier card are cleared
    // before this one is read.
    g_level = SoundCardLevel{};
    openMixer();
    refreshLevel();
}

SoundCard::~SoundCard() {
    closeMixer();
}

// Tries the devices in order and keeps the first with a speakers destination. Each round first
// closes the mixer left open by the round before.
void SoundCard::openMixer() {
    UINT devices = mixerGetNumDevs();
    for (UINT i = 0; i < devices; ++i) {
        closeMixer();
        // CALLBACK_WINDOW sends the mixer's change messages to window_, which ties the open mixer
        // to that window.
        if (mixerOpen(&mixer_, i, reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW) !=
            MMSYSERR_NOERROR) {
            // A null handle keeps closeMixer from closing a device that never opened.
            mixer_ = nullptr;
            continue;
        }
        MIXERCAPS caps{};
        if (mixerGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
            for (DWORD j = 0; j < caps.cDestinations; ++j) {
                MIXERLINE line;
                if (readDestination(mixer_, j, line) &&
                    line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
                    card_ = std::make_unique<OneSoundCard>(mixer_, i, caps);
                    break;
                }
            }
        }
        if (card_ != nullptr) return;
    }
}

void SoundCard::closeMixer() {
    // The card's lines were built on this mixer handle, so they go before it is closed.
    card_.reset();
    if (mixer_ != nullptr) mixerClose(mixer_);
    mixer_ = nullptr;
}

SoundCardLevel* SoundCard::refreshLevel() {
    if (mixer_ == nullptr) return nullptr;
    g_level.mute = getMute() ? 1 : 0;
    getVolume(&g_level.volume, &g_level.balance);
    return &g_level;
}

// A code without a case changes nothing and still gets the record.
SoundCardLevel* SoundCard::handleLevelCode(int code) {
    switch (code) {
        case SOUND_LEVEL_REFRESH:
            refreshLevel();
            break;
        case SOUND_LEVEL_UNMUTE:
            setMute(false);
            break;
        case SOUND_LEVEL_MUTE:
            setMute(true);
            break;
        case SOUND_LEVEL_VOLUME_UP:
        case SOUND_LEVEL_VOLUME_DOWN: {
            int volume = 0, balance = 0;
            // An unreadable level counts as 0, so one step up then asks for 5.
            if (!getVolume(&volume, &balance)) volume = balance = 0;
            // Steps are 5 within 0 to 100: 98 goes up to 100, not 103, and 3 goes down to 0.
            volume = std::clamp(volume + (code == SOUND_LEVEL_VOLUME_UP ? 5 : -5), 0, 100);
            setVolume(volume, balance);
            break;
        }
        default:
            break;
    }
    return &g_level;
}

// False means either not muted or not readable.
bool SoundCard::getMute() {
    bool mute = false;
    MyDestMIXERLINE* line = speakers();
    return mixer_ != nullptr && line != nullptr && line->getMute(&mute) && mute;
}

bool SoundCard::setMute(bool mute) {
    // The record takes the requested state before the mixer is asked, whereas setVolume records
    // its values only after the line accepts them.
    g_level.mute = mute ? 1 : 0;
    MyDestMIXERLINE* line = speakers();
    return mixer_ != nullptr && line != nullptr && line->setMute(mute);
}

bool SoundCard::getVolume(int* volume, int* balance) {
    MyDestMIXERLINE* line = speakers();
    return mixer_ != nullptr && line != nullptr && line->getVolume(volume, balance);
}

bool SoundCard::setVolume(int volume, int balance) {
    MyDestMIXERLINE* line = speakers();
    if (mixer_ == nullptr || line == nullptr || !line->setVolume(volume, balance)) return false;
    g_level.volume = volume;
    g_level.balance = balance;
    return true;
}

bool SoundCard::setSourceMute(const char* name, bool mute) {
    MyDestMIXERLINE* line = speakers();
    return line != nullptr && line->setSourceMute(name, mute);
}
