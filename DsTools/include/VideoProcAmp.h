// Picture controls in percent through IAMVideoProcAmp, and the analog TV standard, lock and status of a
// video decoder through IAMAnalogVideoDecoder, in the system's TV-system codes.
#pragma once

#include <dshow.h>

// The TV-system codes the decoder functions know.
inline constexpr int TV_SYS_SECAM_L = 0x1241;
inline constexpr int TV_SYS_SECAM_L1 = 0x2241;
inline constexpr int TV_SYS_PAL_BG = 0x4211;
inline constexpr int TV_SYS_SECAM_BG = 0x4241;
inline constexpr int TV_SYS_PAL_BH = 0x8211;
inline constexpr int TV_SYS_SECAM_BH = 0x8241;
inline constexpr int TV_SYS_PAL_DK = 0x9211;
inline constexpr int TV_SYS_SECAM_DK = 0x9241;
inline constexpr int TV_SYS_PAL_I = 0xA211;
inline constexpr int TV_SYS_PAL_N_COMBO = 0xC111;
inline constexpr int TV_SYS_PAL_M = 0xC112;
inline constexpr int TV_SYS_NTSC_N = 0xC121;
inline constexpr int TV_SYS_NTSC_M = 0xC122;
inline constexpr int TV_SYS_PAL_N = 0xC211;
inline constexpr int TV_SYS_PAL_443_60 = 0xC212;
inline constexpr int TV_SYS_NTSC_443_50 = 0xC221;
inline constexpr int TV_SYS_NTSC_443_60 = 0xC222;
inline constexpr int TV_SYS_NTSC_M_J = 0xC522;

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
