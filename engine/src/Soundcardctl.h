// The engine's sound-card control: a SoundCard bound to the window the viewer registered.
#pragma once

#include <memory>

#include "ISoundCardCtl.h"
#include "Soundcard.h"

class SoundCardCtl : public ISoundCardCtl {
  public:
    SoundCardCtl();
    ~SoundCardCtl() override;

    void selectCaptureLine(bool mute) override;
    SoundCardLevel* setVolume(int code) override;
    SoundCardLevel* getVolume() override;
    bool setMute(bool mute) override;
    bool getMute() override;

    // The sound card for the registered window (made, or remade for a new window), or null.
    SoundCard* ensureSoundCard();

  private:
    void postNotify(WPARAM wParam, LPARAM lParam);
    std::unique_ptr<SoundCard> card_;
};
