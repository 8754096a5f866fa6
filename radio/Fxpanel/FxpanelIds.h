// The sound-effect control's identity: its type library, classes and interfaces.
#pragma once

#include "com/guid.h"

// {50B2B5A8-2140-43E5-BCE2-A425B0B903E9}
inline constexpr GUID LIBID_FxpanelLib = {
    0x50B2B5A8, 0x2140, 0x43E5, {0xBC, 0xE2, 0xA4, 0x25, 0xB0, 0xB9, 0x03, 0xE9}};
// {87B72EE0-1B42-4713-8A2C-8679D531F7AA}
inline constexpr GUID CLSID_Fxpanel = {
    0x87B72EE0, 0x1B42, 0x4713, {0x8A, 0x2C, 0x86, 0x79, 0xD5, 0x31, 0xF7, 0xAA}};
// {62CECA0A-0B9C-4DA4-87B9-26F0CD2F8089}
inline constexpr GUID DIID__DFxpanel = {
    0x62CECA0A, 0x0B9C, 0x4DA4, {0x87, 0xB9, 0x26, 0xF0, 0xCD, 0x2F, 0x80, 0x89}};
// {63096D9D-E00C-4357-965C-E86045F99F8C}
inline constexpr GUID DIID__DFxpanelEvents = {
    0x63096D9D, 0xE00C, 0x4357, {0x96, 0x5C, 0xE8, 0x60, 0x45, 0xF9, 0x9F, 0x8C}};
// {87CDB557-2F5A-4370-AF03-B0F75577CC9F}
inline constexpr GUID CLSID_FxpanelPropPage = {
    0x87CDB557, 0x2F5A, 0x4370, {0xAF, 0x03, 0xB0, 0xF7, 0x55, 0x77, 0xCC, 0x9F}};

// The sound effects as the dispatch interface's Fxpanel property declares them.
enum FXPANEL_TYPE : ULONG {
    FXPANEL_OFF = 0,
    FXPANEL_INCREDIBLE_MONO = 1,
    FXPANEL_INCREDIBLE_STEREO = 2,
    FXPANEL_VIRTUALSURROUND = 3,
    FXPANEL_SURROUND = 4,
    FXPANEL_PHANTOMCENTER = 5,
    FXPANEL_3STEREO = 6,
};
