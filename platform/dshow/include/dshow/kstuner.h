// Kernel-streaming tuner property blocks (PROPSETID_TUNER) and the pin medium interface (IKsPin).
#pragma once

#include <cstddef>

#include "dshow/analog.h"
#include "dshow/interfaces.h"
#include "dshow/types.h"
#include "dshow/uuids.h"

// Tuner property requests as fixed binary blocks, plus the query for a kernel pin's mediums. A
// request starts with a KSPROPERTY header that names the set and one of the KSPROPERTY_TUNER ids,
// and the fields after it carry the values. Size checks keep the layouts from drifting.
KIVO_DS_GUID(PROPSETID_TUNER, "{6A2E0605-28E4-11D0-A18C-00A0C9118956}");
KIVO_DS_GUID(KSMEDIUMSETID_Standard, "{4747B320-62CE-11CF-A5D6-28DB04C10000}");

enum {
    KSPROPERTY_TUNER_CAPS = 0,
    KSPROPERTY_TUNER_MODE_CAPS = 1,
    KSPROPERTY_TUNER_MODE = 2,
    KSPROPERTY_TUNER_STANDARD = 3,
    KSPROPERTY_TUNER_FREQUENCY = 4,
    KSPROPERTY_TUNER_INPUT = 5,
    KSPROPERTY_TUNER_STATUS = 6,
};

#define KSPROPERTY_TUNER_MODE_TV 0x0001
#define KSPROPERTY_TUNER_MODE_FM_RADIO 0x0002
// Tuning values are alternatives, one per request in TuningFlags, while the strategy values below
// are bits that can be combined.
#define KS_TUNER_TUNING_EXACT 1
#define KS_TUNER_TUNING_FINE 2
#define KS_TUNER_TUNING_COARSE 3
#define KS_TUNER_STRATEGY_PLL 0x01
#define KS_TUNER_STRATEGY_SIGNAL_STRENGTH 0x02
#define KS_TUNER_STRATEGY_DRIVER_TUNES 0x04

typedef struct {
    KSPROPERTY Property;
    ULONG Frequency;
    ULONG LastFrequency;
    ULONG TuningFlags;
    ULONG VideoSubChannel;
    ULONG AudioSubChannel;
    ULONG Channel;
    ULONG Country;
    ULONG Reserved;
} KSPROPERTY_TUNER_FREQUENCY_S;
// Eight ULONGs take 32 bytes after the 24-byte header, giving 56; an added or reordered field
// breaks callers that pass raw blocks.
static_assert(sizeof(KSPROPERTY_TUNER_FREQUENCY_S) == 56);

typedef struct {
    KSPROPERTY Property;
    // Filled in by the caller to choose the mode; the fields after it are the answer for that
    // mode.
    ULONG Mode;
    ULONG StandardsSupported;
    ULONG MinFrequency;
    ULONG MaxFrequency;
    ULONG TuningGranularity;
    ULONG NumberOfInputs;
    ULONG SettlingTime;
    ULONG Strategy;
} KSPROPERTY_TUNER_MODE_CAPS_S;
static_assert(sizeof(KSPROPERTY_TUNER_MODE_CAPS_S) == 56);

typedef struct {
    KSPROPERTY Property;
    ULONG CurrentFrequency;
    // Which of PLLOffset and SignalStrength means anything depends on the Strategy bits in the
    // mode capabilities.
    ULONG PLLOffset;
    ULONG SignalStrength;
    ULONG Busy;
} KSPROPERTY_TUNER_STATUS_S;
static_assert(sizeof(KSPROPERTY_TUNER_STATUS_S) == 40);

// A list answer: its header, then Count items (the caller frees it with CoTaskMemFree).
typedef struct {
    // Total bytes including this header, so two 24-byte mediums give 8 + 48 = 56.
    ULONG Size;
    ULONG Count;
} KSMULTIPLE_ITEM, *PKSMULTIPLE_ITEM;

typedef REGPINMEDIUM KSPIN_MEDIUM;

// A kernel pin's own requests; only the medium query is offered here.
struct IKsPin : IUnknown {
    STDMETHOD(KsQueryMediums)(PKSMULTIPLE_ITEM* MediumList) = 0;
    STDMETHOD(KsQueryInterfaces)(PKSMULTIPLE_ITEM* InterfaceList) = 0;
};
KIVO_DS_IID(IKsPin, "{B61178D1-A2D9-11CF-9E53-00AA00A216A1}")
