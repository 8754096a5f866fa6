// The reference clock whose speed can change while it runs: its class and its private interface.
#pragma once

#include <dshow.h>

KIVO_DEFINE_GUID_TEXT(CLSID_KivoRefClock, "{FE672F7D-F9D2-4B3C-8F94-6764A25E1229}");
KIVO_DEFINE_GUID_TEXT(IID_IKivoRefClock, "{6D4945B6-EF0E-4BA9-B489-57A3F0E920BC}");

struct IKivoRefClock : IUnknown {
    // percent of real time; the reported time goes on from its last value without a jump.
    STDMETHOD(setRate)(int percent) = 0;
    STDMETHOD(getRate)(int* percent) = 0;
};
KIVO_INTERFACE_IID(IKivoRefClock, IID_IKivoRefClock)
