// Output formats of capture pins: frame size and rate of video pins, sampling rate of audio pins.
#pragma once

#include <dshow.h>

// Writes the size of one of the eleven known resolution codes (width x 1000 + height); for any
// other code writes nothing.
void resolutionCodeToSize(int code, int* width, int* height);
// resolutionCodeToSize, then applyVideoCaptureFormat; an unknown code leaves the pin as it is.
void setVideoCaptureFormat(const kivo::com::ComPtr<IPin>& pin, int pal, int resolutionCode);
// Changes the pin's current FORMAT_VideoInfo format to that size and to 25 fps (pal nonzero) or 29.97 fps.
void applyVideoCaptureFormat(const kivo::com::ComPtr<IPin>& pin, int pal, int width, int height);
// Selects the pin's first 16-bit or stereo PCM capability of the rate of the code (0 44100 Hz,
// 1 48000 Hz, 2 32000 Hz); true when it was set.
bool setAudioCaptureFormat(const kivo::com::ComPtr<IPin>& pin, int samplingCode);
