// The PC sound card: one open mixer device, its destination lines and the process's level record.
#pragma once

#include <memory>
#include <vector>

#include "ISoundCardCtl.h"
#include "Soundsdkwrap.h"

// One mixer device's destination lines.
class OneSoundCard {
  public:
    OneSoundCard(HMIXER mixer, UINT index, const MIXERCAPS& caps);
    // The first destination of the speakers kind, or null.
    MyDestMIXERLINE* speakers();

  private:
    std::vector<std::unique_ptr<MyDestMIXERLINE>> destinations_;
    MIXERCAPS caps_;
    UINT index_;
    HMIXER mixer_;
};

class SoundCard {
  public:
    // Clears the level record, opens the first mixer with speakers and reads its level.
    explicit SoundCard(HWND window);
    virtual ~SoundCard();
    SoundCard(const SoundCard&) = delete;
    SoundCard& operator=(const SoundCard&) = delete;

    // SOUND_LEVEL_* codes; the record's address in every case.
    SoundCardLevel* handleLevelCode(int code);
    SoundCardLevel* refreshLevel();
    bool getMute();
    bool setMute(bool mute);
    bool getVolume(int* volume, int* balance);
    bool setVolume(int volume, int balance);
    bool setSourceMute(const char* name, bool mute);
    HWND window() const { return window_; }

    // The process's one level record, which the viewer reads by address.
    static SoundCardLevel* level();

  private:
    void openMixer();
    void closeMixer();
    MyDestMIXERLINE* speakers() { return card_ != nullptr ? card_->speakers() : nullptr; }

    HWND window_;
    HMIXER mixer_ = nullptr;
    std::unique_ptr<OneSoundCard> card_;
};
