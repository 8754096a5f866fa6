// The PC sound card's mixer control that the engine lends to the strategies, and its level record.
#pragma once

// One per process, handed to the viewer by address: the layout is part of the contract.
struct SoundCardLevel {
    int volume;  // 0 to 100
    int mute;    // 0 or 1
    int reserved2;
    int reserved3;
    int balance;  // -100 left only, 0 centred, 100 right only
    int reserved5;
    int reserved6;
    int reserved7;
    int reserved8;
};

// Level codes of ISoundCardCtl::setVolume.
inline constexpr int SOUND_LEVEL_VOLUME_UP = -2;
inline constexpr int SOUND_LEVEL_VOLUME_DOWN = -3;
inline constexpr int SOUND_LEVEL_MUTE = -6;
inline constexpr int SOUND_LEVEL_UNMUTE = -7;
inline constexpr int SOUND_LEVEL_REFRESH = -8;

// Slot order is the contract between the deliverables.
class ISoundCardCtl {
  public:
    // Mutes or unmutes the live playback of the board's input line in the sound card's mix.
    virtual void selectCaptureLine(bool mute) = 0;
    // Null when there is no sound card.
    virtual SoundCardLevel* setVolume(int code) = 0;
    virtual SoundCardLevel* getVolume() = 0;
    virtual bool setMute(bool mute) = 0;
    virtual bool getMute() = 0;
    virtual ~ISoundCardCtl() = default;
};
