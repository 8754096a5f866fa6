// Picture controls in percent through IAMVideoProcAmp, and the analog TV standard, lock and status of a
// video decoder through IAMAnalogVideoDecoder, in the system's TV-system codes.
#pragma once

#include <dshow.h>

// The TV-system codes the decoder functions know.
#include "TvSystem.h"

// value = (max - min) * percent / 100 + min, set manually; nothing without the interface or its range.
void setProcAmpPercent(const kivo::com::ComPtr<IBaseFilter>& filter, VideoProcAmpProperty property,
                       int percent);
void setBrightness(const kivo::com::ComPtr<IBaseFilter>& filter, int percent);
void setContrast(const kivo::com::ComPtr<IBaseFilter>& filter, int percent);
void setHue(const kivo::com::ComPtr<IBaseFilter>& filter, int percent);
void setSaturation(const kivo::com::ComPtr<IBaseFilter>& filter, int percent);
void setSharpness(const kivo::com::ComPtr<IBaseFilter>& filter, int percent);
// The default value in percent of the range; 50 when it cannot be read or the range is empty.
int getProcAmpDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter, VideoProcAmpProperty property);
int getBrightnessDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter);
int getContrastDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter);
int getHueDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter);
int getSaturationDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter);
int getSharpnessDefaultPercent(const kivo::com::ComPtr<IBaseFilter>& filter);

// Puts the first format of the code that the decoder offers; codes without one change nothing.
void setTvFormat(const kivo::com::ComPtr<IBaseFilter>& filter, int unused, int tvSystemCode);
// The decoder reports horizontal lock.
bool isVideoLocked(const kivo::com::ComPtr<IBaseFilter>& filter);
// Lock, the current standard as a TV-system code, and whether it is not NTSC; false only without a filter.
bool getVideoDecoderStatus(const kivo::com::ComPtr<IBaseFilter>& filter, int* notNtsc, int* tvSystemCode,
                           int* locked);
