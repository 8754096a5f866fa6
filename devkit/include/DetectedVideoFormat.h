// The engine-side bookkeeping of a detected video format that the device controls share: the decoder
// colour type, the encoder record's line flag and resolution code, and the hardware's signal mask.
#pragma once

class IKivoProp;
class ISetting;
class IVideoProp;

// The detected format into the engine's settings: the decoder colour type and the encoder record's
// line flag (when locked), the signal mask, and the record's resolution code moved to the line count's
// partner (720x480 <-> 720x576 …).
void storeDetectedVideoFormat(IKivoProp* property, int source, int locked, int is625Lines, int videoStandard);
// The source's bit of the hardware's video signal mask set (locked) or cleared; other sources: nothing.
void updateVideoSignalMaskOf(IKivoProp* property, int source, bool locked);
// The configured country's 50 Hz flag and air tuner system (the format the cards report detected).
void currentCountryFormat(int* is625Lines, int* standard);
// The selected input's setting of the video settings (null without them) and its value (def without it).
ISetting* selectedVideoSetting(IKivoProp* property, ISetting* (IVideoProp::*get)(int));
int settingValueOr(ISetting* setting, int def);
// A resolution code (width * 1000 + lines) for the other line count; unknown codes stay.
int resolutionForLines(int resolution, bool to625);
