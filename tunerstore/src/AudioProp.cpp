// The audio and MTS property objects.
#include "AudioProp.h"

// Holds five sound values and the TV sound mode word behind two property objects. The audio values
// start at 50, mute at 0, and pass through a registry key that the caller has opened; a null or
// closed key answers 0 and changes nothing. The MTS object lives in memory, so its three
// persistence calls just report success.
AudioProp::AudioProp()
    : treble_("TREBLE", 50),
      bass_("BASS", 50),
      balance_("BALANCE", 50),
      volume_("VOLUME", 50),
      mute_("bMute", 0) {}

AudioProp::~AudioProp() = default;

// The hardware table persists the values with its own key.
int AudioProp::save() {
    return 1;
}

int AudioProp::readRegistry(I_HKLM_RegDataRW* key) {
    if (key == nullptr || !key->isOpened()) return 0;
    for (IntRegData* value : {&mute_, &treble_, &bass_, &balance_, &volume_}) value->load(key);
    return 1;
}

int AudioProp::writeRegistry(I_HKLM_RegDataRW* key) {
    if (key == nullptr || !key->isOpened()) return 0;
    bool written = true;
    // `&=` does not short-circuit, so one failed write still lets the remaining values be saved.
    for (IntRegData* value : {&mute_, &treble_, &bass_, &balance_, &volume_}) written &= value->save(key);
    return written ? 1 : 0;
}

ISetting* AudioProp::getTrebleSetting() {
    return &treble_;
}
ISetting* AudioProp::getBassSetting() {
    return &bass_;
}
ISetting* AudioProp::getBalanceSetting() {
    return &balance_;
}
ISetting* AudioProp::getVolumeSetting() {
    return &volume_;
}
ISetting* AudioProp::getMuteSetting() {
    return &mute_;
}

int MtsProp::save() {
    return 1;
}
int MtsProp::readRegistry(I_HKLM_RegDataRW*) {
    return 1;
}
int MtsProp::writeRegistry(I_HKLM_RegDataRW*) {
    return 1;
}
int MtsProp::getMtsMode() {
    return mtsMode_;
}

int MtsProp::setMtsMode(int mode) {
    mtsMode_ = mode;
    return mode;
}
