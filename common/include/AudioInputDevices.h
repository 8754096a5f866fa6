// The PC's audio capture devices and the names of their input pins, in fixed-size records.
#pragma once

#include "com/guid.h"

inline constexpr int AUDIO_DEVICE_NAME_SIZE = 128;
inline constexpr int AUDIO_PIN_NAME_SIZE = 132;
inline constexpr int AUDIO_MAX_INPUT_PINS = 10;

struct AudioInputPin {
    char name[AUDIO_PIN_NAME_SIZE];
    int index;  // position among the device's input pins
};

struct AudioInputDevice {
    char name[AUDIO_DEVICE_NAME_SIZE];
    AudioInputPin pins[AUDIO_MAX_INPUT_PINS];
    int pinCount;
    int kind;  // left to the caller
};

// Fills devices[0] … at most devices[lastIndex] with the category's devices; the number filled.
int enumAudioInputPins(const GUID* category, AudioInputDevice* devices, int lastIndex);
