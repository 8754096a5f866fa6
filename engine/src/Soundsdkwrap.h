// One mixer line with its controls, and a destination line with its source lines.
#pragma once

#include <memory>
#include <vector>

#include "win/mmsystem.h"

inline constexpr int MIXER_LINE_CONTROLS = 20;

class MyMIXERLINE {
  public:
    // Copies the line and reads its first MIXER_LINE_CONTROLS controls.
    MyMIXERLINE(HMIXER mixer, const MIXERLINE& line);
    virtual ~MyMIXERLINE() = default;

    bool getVolume(int* volume, int* balance);
    bool setVolume(int volume, int balance);
    bool getMute(bool* mute);
    bool setMute(bool mute);
    const MIXERLINE& line() const { return line_; }

  private:
    const MIXERCONTROL* findControl(DWORD type) const;
    bool readValues(const MIXERCONTROL& control, DWORD channels, std::vector<DWORD>& values);
    bool writeValues(const MIXERCONTROL& control, const std::vector<DWORD>& values);

    MIXERLINE line_;
    MIXERLINECONTROLS controlsHeader_{};
    MIXERCONTROL controls_[MIXER_LINE_CONTROLS]{};
    HMIXER mixer_;
};

class MyDestMIXERLINE : public MyMIXERLINE {
  public:
    // The destination line and each of its source lines.
    MyDestMIXERLINE(HMIXER mixer, const MIXERLINE& line, DWORD destination);
    // The first source whose short or full name is exactly `name`.
    bool setSourceMute(const char* name, bool mute);

  private:
    std::vector<std::unique_ptr<MyMIXERLINE>> sources_;
};
