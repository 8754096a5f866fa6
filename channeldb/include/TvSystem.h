// Analog TV system codes shared by the country table, the tuner modules and the video properties.
#pragma once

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
// Pseudo codes handed to a tuner device for the digital and radio sources.
inline constexpr int TV_SYS_DVBT = 0x22222222;
inline constexpr int TV_SYS_FM = 0x22223333;
